// Writes a ".krx" document with the project's tagged-file writer from a line description on standard
// input, so that the outside-program suite can compare documents of both writers. Texts and sample
// rows are given as hex; numbers as decimal text.
//
//   measurement <name> <mantissa> <exponent> <sample count> <first ref.> <second ref.> <start> <ignore>
//   stamp <index> <time>
//   signal <name> <unit> <type> <size> <kind> <p1> <r1> <p2> <r2> <a> <b> <range from> <range to>
//   rows <hex>
//
// Usage: qil_krx_fixture_tool <output path> < description
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "measlib/tests/krx_test_document.h"

namespace {

std::string FromHex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output path> < description\n", argv[0]);
    return 2;
  }
  qv::measlib::testing::TestDocument doc;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string what, text;
    in >> what;
    if (what == "measurement") {
      qv::measlib::testing::TestMeasurement t;
      qv::measlib::KrxMeasurement& m = t.record;
      int exponent = 0, ignore = 0;
      in >> text >> m.SampleInterval.mantissa >> exponent >> m.SampleCount >> m.SetupTime >>
          m.SavedTime >> m.StartTime >> ignore;
      m.Name = FromHex(text);
      m.SampleInterval.exponent = static_cast<int16_t>(exponent);
      m.IgnoreCalibration = ignore != 0;
      doc.measurements.push_back(std::move(t));
    } else if (!doc.measurements.empty()) {
      qv::measlib::testing::TestMeasurement& t = doc.measurements.back();
      if (what == "stamp") {
        qv::tMeasTimeStamp s;
        in >> s.SampleIndex >> s.Time;
        t.record.TimeStamps.push_back(s);
      } else if (what == "signal") {
        qv::measlib::KrxSignal s;
        std::string unit;
        int type = 0, size = 0, kind = 0;
        in >> text >> unit >> type >> size >> kind >> s.ScalePoints[0] >> s.ScalePoints[1] >> s.ScalePoints[2] >>
            s.ScalePoints[3] >> s.Factor >> s.Offset >> s.Range[0] >> s.Range[1];
        s.Name = FromHex(text);
        s.Unit = FromHex(unit);
        s.DataType = static_cast<uint8_t>(type);
        s.SampleSize = static_cast<uint8_t>(size);
        s.Kind = static_cast<uint8_t>(kind);
        t.record.Signals.push_back(s);
      } else if (what == "rows") {
        in >> text;
        t.rows = FromHex(text);
      }
    }
    if (in.fail()) {
      std::fprintf(stderr, "cannot read: %s\n", line.c_str());
      return 2;
    }
  }
  return qv::measlib::testing::WriteTestDocument(argv[1], doc) ? 0 : 1;
}
