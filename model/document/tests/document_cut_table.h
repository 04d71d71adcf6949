// The documents of the cut table, written by the program's own writer, and the places where they
// are cut: shared by the tests of every reader that must open a cut document as the program does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model/document/document_file.h"
#include "model/document/tests/document_test_support.h"
#include "model/measurement/measurement.h"
#include "platform/byte_order.h"
#include "platform/safe_file.h"

namespace qv::testing {

// One document of the table: its measurements' sample type and values, and views as a chart
// leaves them (its font state of 72 mostly-zero bytes, then the pens).
struct Kind {
  const char* what;
  uint32_t measurements;
  bool doubles;  // two double signals, else three 16-bit ones
  bool random;   // else every sample 0
  bool views;
  size_t tail_step = 5;  // of the cuts in the last 110 bytes
};

// What the writer placed where, to compare a cut against.
struct Written {
  struct Block {
    uint32_t start = 0;  // of the rows in the file
    uint32_t size = 0;
    uint32_t row = 0;
  };
  std::vector<Block> blocks;
  std::vector<tViewItem> views;
  Bytes bytes;
};

// The view a chart window stores: a font state laid out as the chart keeps it (height, weight, face
// name, colour, size), the axis and grid pens.
inline tViewItem ChartView(const std::string& name) {
  tViewItem view;
  view.ViewName = name;
  view.Panels.resize(1);
  view.Panels[0].Slots.resize(1);
  view.Panels[0].Slots[0].SignalName = "S1";
  unsigned char* p = view.ChartStateC.Bytes.data();
  std::fill(p, p + tChartStateBytes::kSize, 0);
  StoreLE32(p, static_cast<uint32_t>(-13));
  StoreLE32(p + 16, 400);
  const char face[] = "Sans";
  std::copy(face, face + 4, p + 28);
  view.ChartStateC.SetValidity(9);
  view.ChartStateA = {0x000000, 0, 1, 0};
  view.ChartStateB = {0xC0C0C0, 2, 1, 0};
  return view;
}

// Writes the document of kind through the program's own writer to path, its sample files beside it
// (named by sample_file).
inline Written WriteCutTableDocument(const Kind& kind, const std::string& path,
                                     const std::function<std::string(const std::string&)>& sample_file) {
  Written written;
  Document d;
  std::mt19937 random(7);
  for (uint32_t i = 0; i < kind.measurements; ++i) {
    const uint32_t signals = kind.doubles ? 2 : 3;
    tMeasurementNode& m = *d.GetMeasurement(d.AddMeasurement(signals));
    m.Name = "Run " + std::to_string(i + 1);
    for (tMeasSignal& s : m.Signals) {
      s.DataType = kind.doubles ? SampleType::Double : SampleType::I16;
      s.SampleSize = kind.doubles ? 8 : 2;
    }
    const uint32_t row = signals * (kind.doubles ? 8 : 2);
    m.SampleCount = 150 + 37 * i;
    std::string samples(m.SampleCount * row, '\0');
    if (kind.random) {
      for (char& c : samples) c = static_cast<char>(random() & 0xFF);
    }
    m.Data.DataFileName = sample_file("samples" + std::to_string(i) + ".bin");
    EXPECT_TRUE(ReplaceFileContents(m.Data.DataFileName, samples));
    m.Data.DataSize = static_cast<uint32_t>(samples.size());
    written.blocks.push_back({0, m.Data.DataSize, row});
  }
  if (kind.views) d.Views = {ChartView("first"), ChartView("second")};
  EXPECT_TRUE(SaveToFileDirect(d, path));
  for (uint32_t i = 0; i < kind.measurements; ++i)
    written.blocks[i].start = d.GetMeasurement(d.MeasurementsRoot()->Child(i))->Data.SavedOffset;
  written.views = d.Views;
  written.bytes = ReadFileBytes(path);
  return written;
}


// The cut positions tried: forty spread over the file, the bytes around each block's start, first
// row and end, and every tail_step-th of the file's last 110 bytes (views, settings, end marks).
inline std::set<size_t> CutPositions(const Written& w, size_t tail_step) {
  std::set<size_t> cuts;
  const size_t size = w.bytes.size();
  for (size_t cut = 0; cut < size; cut += size / 40 + 1) cuts.insert(cut);
  for (const Written::Block& b : w.blocks) {
    for (size_t at : {size_t{b.start}, size_t{b.start} + b.row, size_t{b.start} + b.size}) {
      for (size_t d = 0; d <= 3; ++d) {
        if (at >= d) cuts.insert(at - d);
        if (at + d < size) cuts.insert(at + d);
      }
    }
  }
  for (size_t cut = size > 110 ? size - 110 : 0; cut < size; cut += tail_step) cuts.insert(cut);
  return cuts;
}

// The documents of the table: one to three measurements of zero or random samples, with and
// without views.
inline const std::vector<Kind>& CutTableKinds() {
  static const std::vector<Kind> kinds = {
      {"one measurement of 16-bit zeros", 1, false, false, false},
      {"one measurement of random 16-bit samples with views", 1, false, true, true},
      {"two measurements of zero doubles with views", 2, true, false, true},
      {"three measurements of random doubles with views", 3, true, true, true},
      // Every cut inside the views' font states.
      {"three measurements of 16-bit zeros with views", 3, false, false, true, 1},
  };
  return kinds;
}

// A document as a user's recording leaves it: three measurements of three double signals with
// names and units, three views, two properties. Written with the program's own writer.
struct NamedDocument {
  Written written;
  Document document;  // as written: its views and properties
};
inline void WriteNamedDocument(NamedDocument& out, const std::string& path,
                               const std::function<std::string(const std::string&)>& sample_file) {
  Document& d = out.document;
  std::mt19937 random(11);
  const char* units[] = {"V", "km/h", "degC"};
  for (uint32_t i = 0; i < 3; ++i) {
    tMeasurementNode& m = *d.GetMeasurement(d.AddMeasurement(3));
    m.Name = "Run " + std::to_string(i + 1);
    for (uint32_t k = 0; k < 3; ++k) {
      tMeasSignal& s = m.Signals[k];
      s.Name = "S" + std::to_string(k + 1);
      s.Unit = units[k];
      s.DataType = SampleType::Double;
      s.SampleSize = 8;
    }
    m.SampleCount = 150 + 37 * i;
    std::string samples(m.SampleCount * 24, '\0');
    for (char& c : samples) c = static_cast<char>(random() & 0xFF);
    m.Data.DataFileName = sample_file("named" + std::to_string(i) + ".bin");
    EXPECT_TRUE(ReplaceFileContents(m.Data.DataFileName, samples));
    m.Data.DataSize = static_cast<uint32_t>(samples.size());
    out.written.blocks.push_back({0, m.Data.DataSize, 24});
  }
  d.Views = {ChartView("first"), ChartView("second"), ChartView("third")};
  d.Properties[tVariant("Operator")] = tVariant("Ann");
  d.Properties[tVariant("Run")] = tVariant::Number(3.0);
  EXPECT_TRUE(SaveToFileDirect(d, path));
  for (uint32_t i = 0; i < 3; ++i)
    out.written.blocks[i].start = d.GetMeasurement(d.MeasurementsRoot()->Child(i))->Data.SavedOffset;
  out.written.views = d.Views;
  out.written.bytes = ReadFileBytes(path);
}

// One count or length of the named document set to another value its bytes can hold, and the part
// of the sentence that must name it.
struct NumberDamage {
  std::string what;
  Bytes bytes;
  std::string said;
};

// The (n+1)-th place where pattern stands in bytes; npos when it does not.
inline size_t FindBytes(const Bytes& bytes, const Bytes& pattern, size_t n = 0) {
  auto at = bytes.begin();
  for (;; ++at) {
    at = std::search(at, bytes.end(), pattern.begin(), pattern.end());
    if (at == bytes.end()) return std::string::npos;
    if (n-- == 0) return static_cast<size_t>(at - bytes.begin());
  }
}

inline std::string GroupedNumber(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The damages, each found by the bytes around it: a unit text's length raised, the measurement
// count one off, the header's version text one off, the view count one off, a view's panel count
// raised, a slot's text and a view's name one too short.
inline std::vector<NumberDamage> NumberDamages(const Bytes& b) {
  std::vector<NumberDamage> damages;
  const auto set = [&](const std::string& what, size_t at, int delta, const std::string& said) {
    EXPECT_NE(at, std::string::npos) << what;
    if (at == std::string::npos) return;
    Bytes damaged = b;
    damaged[at] = static_cast<unsigned char>(damaged[at] + delta);
    damages.push_back({what, damaged, said});
  };
  const auto text = [](uint8_t id, const std::string& t) {
    Bytes bytes = {id, static_cast<unsigned char>(t.size())};
    bytes.insert(bytes.end(), t.begin(), t.end());
    return bytes;
  };
  const auto at_length = [](size_t at) { return at == std::string::npos ? at : at + 1; };
  const size_t unit = at_length(FindBytes(b, text(4, "V"), 1));
  for (const int delta : {1, 3}) {
    set("unit text of M2 + " + std::to_string(delta), unit, delta,
        "the length of the unit text of signal 1 (\"S1\") of measurement 2 (\"Run 2\"), at byte " +
            GroupedNumber(unit) + ", says " + std::to_string(1 + delta) +
            " bytes where the text takes 1; the 187 rows of 24 bytes of measurement 2 are whole");
  }
  const std::string version = DocumentCreatedByText();
  const size_t header = at_length(FindBytes(b, text(4, version)));
  for (const int delta : {-1, 1}) {
    set("version text " + std::to_string(delta), header, delta,
        "the length of the text naming the writing program's version in its header, at byte " + GroupedNumber(header) +
            ", says " + std::to_string(version.size() + delta) + " bytes where the text takes " +
            std::to_string(version.size()));
  }
  // The measurements' id and count, then the first measurement's header and name.
  const size_t measurements = FindBytes(b, Bytes{0x03, 0x03, 0x01, 0x01, 0x05, 'R', 'u', 'n'});
  const size_t views = FindBytes(b, Bytes{0x05, 0x03, 0x01, 0x05, 'f', 'i', 'r', 's', 't'});
  for (const int delta : {-1, 1}) {
    const std::string n = std::to_string(3 + delta);
    set("measurement count " + std::to_string(delta), at_length(measurements), delta,
        "the document counts " + n + " measurements at byte " + GroupedNumber(at_length(measurements)) +
            ", but holds 3");
    set("view count " + std::to_string(delta), at_length(views), delta,
        "the document counts " + n + " views at byte " + GroupedNumber(at_length(views)) + ", but holds 3");
  }
  const size_t second = FindBytes(b, text(1, "second"));
  const size_t panels = second == std::string::npos ? second : second + 9;
  set("panel count of view 2 + 1", panels, 1,
      "view 2 (\"second\") counts 2 panels at byte " + GroupedNumber(panels) + ", but holds 1");
  set("name of view 2 - 1", at_length(second), -1,
      "the length of the name of view 2 (\"second\"), at byte " + GroupedNumber(at_length(second)) +
          ", says 5 bytes where the text takes 6");
  const size_t slot = at_length(FindBytes(b, text(5, "S1"), 2));
  set("slot text of view 3 - 1", slot, -1,
      "the length of the signal name of slot 1 of panel 1 of view 3 (\"third\"), at byte " + GroupedNumber(slot) +
          ", says 1 byte where the text takes 2");
  return damages;
}

}  // namespace qv::testing
