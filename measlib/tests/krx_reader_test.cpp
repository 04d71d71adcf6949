#include "measlib/krx_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "measlib/tests/krx_test_document.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/document/tests/document_test_support.h"
#include "model/tff/tagged_file_format.h"
#include "platform/byte_order.h"
#include "platform/day_count_date.h"
#include "testing/scratch_directory.h"

namespace {

using measlib::tMeasTimeStamp;

double Day(int y, int m, int d, double hours = 0) { return static_cast<double>(qv::DaysFromCivil(y, m, d)) + hours / 24; }

TEST(NormalizeTimeStamps, SortsAndKeepsTheLastOfOneIndex) {
  const double t0 = Day(2020, 1, 1), t1 = Day(2020, 1, 2), t2 = Day(2020, 1, 3);
  std::vector<tMeasTimeStamp> stamps = {{10, t2}, {10, t1}, {5, t0}, {50, t2}, {20, t0}, {30, 0}};
  measlib::NormalizeTimeStamps(stamps, 40);
  // 50 lies beyond the sample count; (20, t0) goes back in time; a zero time is always kept.
  ASSERT_EQ(stamps.size(), 3u);
  EXPECT_EQ(stamps[0].index, 5u);
  EXPECT_EQ(stamps[0].time, t0);
  EXPECT_EQ(stamps[1].index, 10u);
  EXPECT_EQ(stamps[1].time, t2);
  EXPECT_EQ(stamps[2].index, 30u);
}

TEST(CorrectMeasurementYears, MovesIntoTheYearOfTheReferenceDates) {
  measlib::tMeasurement m;
  m.firstReferenceDate = Day(2003, 5, 1);
  m.secondReferenceDate = Day(2003, 5, 2);
  m.startTime = Day(1999, 7, 14, 6);
  m.timeStamps = {{0, Day(1999, 7, 14, 7)}, {1, 0}, {2, Day(2003, 1, 1)}};
  measlib::CorrectMeasurementYears(m);
  EXPECT_DOUBLE_EQ(m.startTime, Day(2003, 7, 14, 6));
  EXPECT_DOUBLE_EQ(m.timeStamps[0].time, Day(2003, 7, 14, 7));
  EXPECT_EQ(m.timeStamps[1].time, 0);
  EXPECT_EQ(m.timeStamps[2].time, Day(2003, 1, 1));

  m.secondReferenceDate = Day(2004, 1, 1);
  m.startTime = Day(1999, 7, 14);
  measlib::CorrectMeasurementYears(m);
  EXPECT_EQ(m.startTime, Day(1999, 7, 14)) << "reference dates in different years leave it";
}

TEST(tScaledFactor, EvaluatesPlainAndReciprocalForms) {
  EXPECT_DOUBLE_EQ((measlib::tScaledFactor{5, -3}.Get(0)), 0.005);
  EXPECT_DOUBLE_EQ((measlib::tScaledFactor{-3, 0}.Get(0)), 1.0 / 3);
  EXPECT_EQ((measlib::tScaledFactor{0, 4}.Get(0)), 0.0);
}

}  // namespace

// ---- Reading documents -------------------------------------------------------------------------------

namespace {

using measlib::ReaderFlavour;
using measlib::testing::TestDocument;
using measlib::testing::TestMeasurement;

TestMeasurement SampleMeasurement() {
  TestMeasurement t;
  measlib::tMeasurement& m = t.record;
  m.name = "Fahrt";
  m.sampleInterval = {5, -3};
  m.sampleCount = 3;
  m.startTime = 0;
  m.timeStamps = {{2, Day(2020, 1, 3)}, {2, Day(2020, 1, 2)}, {0, Day(2020, 1, 1)}};
  measlib::tMeasSignal a;
  a.name = "a";
  a.unit = "\xB0" "C";
  a.calibration[2] = 10;
  a.dataType = 5;
  a.valueSize = 2;
  a.kind = 5;
  measlib::tMeasSignal b;
  b.name = "b";
  b.dataType = 33;
  b.valueSize = 8;
  b.preScale[0] = 2;
  m.signals = {a, b};
  t.rows = std::string(30, '\x11');
  return t;
}

TEST(ReadKrxMeasurements, ReadsWhatTheWriterStored) {
  qv::testing::ScratchDirectory dir;
  const std::string path = dir.File("doc.krx");
  TestDocument doc;
  doc.measurements = {SampleMeasurement(), SampleMeasurement()};
  doc.measurements[1].record.name = "Zweite";
  ASSERT_TRUE(measlib::testing::WriteTestDocument(path, doc));

  std::vector<measlib::tMeasurement> ms;
  ASSERT_TRUE(measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms));
  ASSERT_EQ(ms.size(), 2u);
  const measlib::tMeasurement& m = ms[0];
  EXPECT_EQ(m.name, "Fahrt");
  EXPECT_EQ(ms[1].name, "Zweite");
  EXPECT_EQ(m.sampleCount, 3u);
  EXPECT_DOUBLE_EQ(m.sampleInterval.Get(0), 0.005);
  ASSERT_EQ(m.signals.size(), 2u);
  EXPECT_EQ(m.signals[0].unit, "\xB0" "C");
  EXPECT_EQ(m.signals[0].calibration[2], 10);
  EXPECT_EQ(m.signals[0].dataType, 5);
  EXPECT_EQ(m.signals[0].kind, 5);
  EXPECT_EQ(m.signals[1].preScale[0], 2);
  EXPECT_EQ(m.rowSize, 10u);
  EXPECT_EQ(m.dataLength, 30u);
  EXPECT_EQ(m.fileName, path);
  const auto bytes = qv::testing::ReadFileBytes(path);
  ASSERT_LE(m.dataOffset + 30, bytes.size());
  EXPECT_EQ(std::memcmp(bytes.data() + m.dataOffset, std::string(30, '\x11').data(), 30), 0);
  EXPECT_LT(m.dataOffset, ms[1].dataOffset);

  // The import library sorts and cleans the stamps and takes the start from the first one ...
  ASSERT_EQ(m.timeStamps.size(), 2u);
  EXPECT_EQ(m.timeStamps[1].time, Day(2020, 1, 3));
  EXPECT_EQ(m.startTime, Day(2020, 1, 1));
  // ... the splitter keeps them as stored.
  ASSERT_TRUE(measlib::ReadKrxMeasurements(path, ReaderFlavour::kSplitter, ms));
  ASSERT_EQ(ms[0].timeStamps.size(), 3u);
  EXPECT_EQ(ms[0].timeStamps[0].time, Day(2020, 1, 3));
  EXPECT_EQ(ms[0].startTime, 0);
}

TEST(ReadKrxMeasurements, ChecksCreatorAndVersion) {
  struct Case {
    const char* creator;
    uint8_t major, minor;
    uint16_t build;
    bool accepted;
  } cases[] = {{"KORAX", 1, 0, 1, true},  {"KORAX", 0, 0, 7, true},  {"KORAX", 2, 0, 1, false},
               {"KORAX", 1, 1, 1, false}, {"KORAX", 1, 0, 0, false}, {"Korax", 1, 0, 1, false}};
  qv::testing::ScratchDirectory dir;
  for (const Case& c : cases) {
    TestDocument doc;
    doc.creator = c.creator;
    doc.major = c.major;
    doc.minor = c.minor;
    doc.build = c.build;
    doc.measurements = {SampleMeasurement()};
    ASSERT_TRUE(measlib::testing::WriteTestDocument(dir.File("v.krx"), doc));
    std::vector<measlib::tMeasurement> ms;
    EXPECT_EQ(measlib::ReadKrxMeasurements(dir.File("v.krx"), ReaderFlavour::kImportLibrary, ms), c.accepted)
        << c.creator << " " << int(c.major) << "." << int(c.minor) << " build " << c.build;
    EXPECT_EQ(ms.size(), c.accepted ? 1u : 0u);
  }
}

TEST(ReadKrxMeasurements, DocumentsWithoutMeasurementsOrWithABrokenOne) {
  qv::testing::ScratchDirectory dir;
  std::vector<measlib::tMeasurement> ms;
  TestDocument none;
  none.writeMeasurements = false;
  ASSERT_TRUE(measlib::testing::WriteTestDocument(dir.File("none.krx"), none));
  EXPECT_TRUE(measlib::ReadKrxMeasurements(dir.File("none.krx"), ReaderFlavour::kImportLibrary, ms));
  EXPECT_TRUE(ms.empty());

  // A measurement without a data block, as the program writes one that holds no samples: the import
  // library reads it as empty; the splitter, which patches data blocks, stops there and keeps the
  // records before it.
  TestDocument blockless;
  blockless.measurements = {SampleMeasurement(), SampleMeasurement(), SampleMeasurement()};
  blockless.measurements[1].writeBlock = false;
  ASSERT_TRUE(measlib::testing::WriteTestDocument(dir.File("blockless.krx"), blockless));
  EXPECT_TRUE(measlib::ReadKrxMeasurements(dir.File("blockless.krx"), ReaderFlavour::kImportLibrary, ms));
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[1].dataLength, 0u);
  EXPECT_EQ(ms[1].signals.size(), ms[0].signals.size());
  EXPECT_GT(ms[2].dataLength, 0u);
  EXPECT_FALSE(measlib::ReadKrxMeasurements(dir.File("blockless.krx"), ReaderFlavour::kSplitter, ms));
  EXPECT_EQ(ms.size(), 1u) << "the records before the broken one are kept";

  EXPECT_FALSE(measlib::ReadKrxMeasurements(dir.File("missing.krx"), ReaderFlavour::kImportLibrary, ms));
  EXPECT_TRUE(ms.empty());
}

// ---- Positions the splitter remembers -------------------------------------------------------------

using qv::testing::Bytes;

std::vector<measlib::tMeasurement> ReadSplitter(const std::string& path) {
  std::vector<measlib::tMeasurement> ms;
  EXPECT_TRUE(measlib::ReadKrxMeasurements(path, ReaderFlavour::kSplitter, ms)) << path;
  return ms;
}

TEST(ReadKrxMeasurements, SplitterNotesWhereHeaderValuesAndTheDataLengthStand) {
  const std::vector<uint32_t> leftOut[] = {{}, {11, 19}, {20, 21}};
  qv::testing::ScratchDirectory dir;
  for (const std::vector<uint32_t>& out : leftOut) {
    SCOPED_TRACE(::testing::PrintToString(out));
    TestDocument doc;
    doc.measurements = {SampleMeasurement(), SampleMeasurement()};
    for (TestMeasurement& t : doc.measurements) t.leftOutHeaderFields = out;
    measlib::tMeasurement& second = doc.measurements[1].record;
    second.sampleCount = 0x01020304;
    second.firstReferenceDate = Day(2003, 5, 1);
    second.secondReferenceDate = Day(2004, 5, 2);
    second.startTime = Day(2003, 5, 1, 9.5);
    doc.measurements[1].rows = std::string(300, '\x22');  // a length number of three bytes
    const std::string path = dir.File("doc.krx");
    ASSERT_TRUE(measlib::testing::WriteTestDocument(path, doc));
    const Bytes bytes = qv::testing::ReadFileBytes(path);
    const std::vector<measlib::tMeasurement> ms = ReadSplitter(path);
    ASSERT_EQ(ms.size(), 2u);

    for (size_t i = 0; i < ms.size(); ++i) {
      SCOPED_TRACE(i);
      const measlib::tMeasurement& written = doc.measurements[i].record;
      const measlib::tMeasPositions& at = ms[i].positions;
      auto leftOutField = [&](uint32_t id) { return std::find(out.begin(), out.end(), id) != out.end(); };
      // Each value is checked with the field id in the byte before it.
      auto valueAt = [&](int64_t position, uint32_t id, size_t size) -> const unsigned char* {
        if (leftOutField(id)) {
          EXPECT_EQ(position, -1) << "field " << id;
          return nullptr;
        }
        EXPECT_TRUE(position >= 1 && size_t(position) + size <= bytes.size()) << "field " << id << " at " << position;
        if (!(position >= 1 && size_t(position) + size <= bytes.size())) return nullptr;
        EXPECT_EQ(bytes[size_t(position) - 1], id);
        return bytes.data() + position;
      };
      if (const unsigned char* p = valueAt(at.sampleCount, 11, 4)) {
        EXPECT_EQ(qv::LoadLE32(p), written.sampleCount);
      }
      const struct {
        int64_t position;
        uint32_t id;
        double value;
      } dates[] = {{at.firstReferenceDate, 19, written.firstReferenceDate},
                   {at.secondReferenceDate, 20, written.secondReferenceDate},
                   {at.startTime, 21, written.startTime}};
      for (const auto& date : dates) {
        if (const unsigned char* p = valueAt(date.position, date.id, 8)) {
          EXPECT_EQ(qv::LoadLEDouble(p), date.value) << "field " << date.id;
        }
      }

      // The data block's length number fills the range up to the first sample byte.
      unsigned char number[7];
      const uint32_t numberSize = qv::EncodeTffNumber(static_cast<uint32_t>(ms[i].dataLength), number);
      ASSERT_GE(at.dataLengthBegin, 0);
      ASSERT_EQ(uint64_t(at.dataLengthBegin) + numberSize, ms[i].dataOffset);
      EXPECT_EQ(std::memcmp(bytes.data() + at.dataLengthBegin, number, numberSize), 0);
      EXPECT_EQ(ms[i].rowSize, 10u);
    }
  }

  // The import library's reader notes no position.
  std::vector<measlib::tMeasurement> ms;
  ASSERT_TRUE(measlib::ReadKrxMeasurements(dir.File("doc.krx"), ReaderFlavour::kImportLibrary, ms));
  ASSERT_FALSE(ms.empty());
  const measlib::tMeasPositions& at = ms[0].positions;
  EXPECT_EQ(at.sampleCount, -1);
  EXPECT_EQ(at.firstReferenceDate, -1);
  EXPECT_EQ(at.startTime, -1);
  EXPECT_EQ(at.timeStampsBegin, -1);
  EXPECT_EQ(at.timeStampsEnd, -1);
  EXPECT_EQ(at.dataLengthBegin, -1);
}

// Cutting the time-stamp ranges out of a document gives, byte for byte, the same document written
// without time stamps, whose empty ranges stand exactly where the cut was made. With a property map
// before the stamps the reader has nothing read ahead at that point; without one it has.
TEST(ReadKrxMeasurements, SplitterTimeStampRangeHoldsExactlyTheStamps) {
  qv::testing::ScratchDirectory dir;
  for (bool withProperties : {false, true}) {
    SCOPED_TRACE(withProperties ? "with a property map" : "without a property map");
    TestDocument withStamps;
    withStamps.measurements = {SampleMeasurement(), SampleMeasurement()};
    withStamps.measurements[1].record.timeStamps = {{0, Day(2021, 6, 1)}};
    if (withProperties) {
      for (TestMeasurement& t : withStamps.measurements) t.record.properties = {{"Info.Asynchronous", 1, ""}};
    }
    TestDocument withoutStamps = withStamps;
    for (TestMeasurement& t : withoutStamps.measurements) t.record.timeStamps.clear();
    ASSERT_TRUE(measlib::testing::WriteTestDocument(dir.File("with.krx"), withStamps));
    ASSERT_TRUE(measlib::testing::WriteTestDocument(dir.File("without.krx"), withoutStamps));
    const std::vector<measlib::tMeasurement> with = ReadSplitter(dir.File("with.krx"));
    const std::vector<measlib::tMeasurement> without = ReadSplitter(dir.File("without.krx"));
    ASSERT_EQ(with.size(), 2u);
    ASSERT_EQ(without.size(), 2u);
    ASSERT_EQ(with[1].timeStamps.size(), 1u);
    EXPECT_EQ(with[0].properties.size(), withProperties ? 1u : 0u);

    Bytes cut = qv::testing::ReadFileBytes(dir.File("with.krx"));
    int64_t removedBefore = 0;
    for (size_t i = 0; i < with.size(); ++i) {
      const measlib::tMeasPositions& at = with[i].positions;
      ASSERT_LT(at.timeStampsBegin, at.timeStampsEnd);
      ASSERT_LE(size_t(at.timeStampsEnd), cut.size());
      EXPECT_EQ(cut[size_t(at.timeStampsBegin)], 23) << "the range begins with the field id";
      EXPECT_EQ(without[i].positions.timeStampsBegin, at.timeStampsBegin - removedBefore);
      EXPECT_EQ(without[i].positions.timeStampsEnd, without[i].positions.timeStampsBegin);
      removedBefore += at.timeStampsEnd - at.timeStampsBegin;
    }
    for (size_t i = with.size(); i-- > 0;) {
      cut.erase(cut.begin() + with[i].positions.timeStampsBegin, cut.begin() + with[i].positions.timeStampsEnd);
    }
    EXPECT_EQ(cut, qv::testing::ReadFileBytes(dir.File("without.krx")));
  }
}

}  // namespace

namespace {

// A document with one measurement whose signal array holds n empty records, then an empty data block.
qv::testing::Bytes EmptySignalsDocument(uint32_t n) {
  qv::testing::KrxBytes k;
  k.Start().Number(3).Number(1).Number(1).End().Number(2).Number(n);
  k.bytes.resize(k.bytes.size() + n, 0);
  k.Number(3).Number(0).End().End();
  return k.bytes;
}

TEST(ReadKrxMeasurements, ArraysOfEmptyRecordsCannotBuildFarMoreThanTheFileHolds) {
  qv::testing::ScratchDirectory dir;
  auto write = [&](const std::string& name, const qv::testing::Bytes& bytes) {
    FILE* f = std::fopen(dir.File(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  };
  std::vector<measlib::tMeasurement> ms;
  write("few.krx", EmptySignalsDocument(1000));
  ASSERT_TRUE(measlib::ReadKrxMeasurements(dir.File("few.krx"), ReaderFlavour::kImportLibrary, ms));
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0].signals.size(), 1000u);

  // A million one-byte records would each become a whole signal in memory.
  write("many.krx", EmptySignalsDocument(1u << 20));
  EXPECT_FALSE(measlib::ReadKrxMeasurements(dir.File("many.krx"), ReaderFlavour::kImportLibrary, ms));
  EXPECT_TRUE(ms.empty());
}

// ---- One rule for both readers ------------------------------------------------------------------------
// The import library and the document model clean time stamps and correct years by the same rule:
// the same stamps, and the same documents read by both, give the same result.

using StampList = std::vector<std::pair<uint32_t, double>>;

bool SameStamps(const StampList& a, const StampList& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool same_time = a[i].second == b[i].second || (std::isnan(a[i].second) && std::isnan(b[i].second));
    if (a[i].first != b[i].first || !same_time) return false;
  }
  return true;
}

std::string Shown(const StampList& stamps) {
  std::string text;
  for (const auto& [index, time] : stamps) text += "(" + std::to_string(index) + ", " + std::to_string(time) + ") ";
  return text;
}

StampList CleanedByTheModel(const StampList& input, uint32_t sample_count) {
  qv::tMeasTimeStampVector v;
  v.SetSize(input.size());
  for (size_t i = 0; i < input.size(); ++i) v[i] = {input[i].first, input[i].second};
  v.Normalize(sample_count);
  StampList out;
  for (const qv::tMeasTimeStamp& s : v) out.emplace_back(s.SampleIndex, s.Time);
  return out;
}

StampList CleanedByTheLibrary(const StampList& input, uint32_t sample_count) {
  std::vector<tMeasTimeStamp> stamps;
  for (const auto& [index, time] : input) stamps.push_back({index, time});
  measlib::NormalizeTimeStamps(stamps, sample_count);
  StampList out;
  for (const tMeasTimeStamp& s : stamps) out.emplace_back(s.index, s.time);
  return out;
}

struct StampCase {
  const char* what;
  StampList stamps;
  uint32_t sample_count;
  StampList expected;
};

std::vector<StampCase> StampCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double t0 = Day(2020, 1, 1), t1 = Day(2020, 1, 2), t2 = Day(2020, 1, 3);
  return {
      {"sorted, the later of one index", {{10, t2}, {10, t1}, {5, t0}}, 40, {{5, t0}, {10, t2}}},
      {"a first stamp with a negative time", {{0, -3.0}, {1, t0}}, 8, {{1, t0}}},
      {"a negative time later on", {{0, t0}, {1, -t1}, {2, t1}}, 8, {{0, t0}, {2, t1}}},
      {"two stamps at one index, one not a number", {{3, nan}, {3, t1}, {1, t0}}, 8, {{1, t0}, {3, nan}}},
      {"the same, stored the other way round", {{3, t1}, {3, nan}, {1, t0}}, 8, {{1, t0}, {3, nan}}},
      {"not a number leaves the latest time", {{1, t1}, {2, nan}, {3, t0}, {4, t2}}, 8, {{1, t1}, {2, nan}, {4, t2}}},
      {"beyond the rows, zero times, going back", {{9, t2}, {2, 0}, {1, t1}, {3, t0}, {4, 0}}, 8,
       {{1, t1}, {2, 0}, {4, 0}}},
  };
}

TEST(SharedTimeStampRules, BothReadersCleanTheSameStampsAlike) {
  for (const StampCase& c : StampCases()) {
    const StampList model = CleanedByTheModel(c.stamps, c.sample_count);
    const StampList library = CleanedByTheLibrary(c.stamps, c.sample_count);
    EXPECT_TRUE(SameStamps(model, c.expected)) << c.what << ": " << Shown(model);
    EXPECT_TRUE(SameStamps(library, c.expected)) << c.what << ": " << Shown(library);
  }
}

TEST(SharedTimeStampRules, BothReadersReadTheSameDocumentsAlike) {
  struct Case {
    const char* what;
    double first_reference, second_reference, start;
    StampList stamps;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"years corrected, stamps cleaned", Day(2003, 5, 1), Day(2003, 5, 2), Day(1999, 7, 14, 6),
       {{2, Day(1999, 7, 14, 8)}, {0, -1.0}, {2, Day(1999, 7, 14, 7)}, {1, Day(1999, 7, 14, 7)}}},
      {"reference dates in two years", Day(2003, 12, 31), Day(2004, 1, 1), Day(1999, 7, 14),
       {{1, Day(1999, 7, 14, 7)}, {0, Day(1999, 7, 14, 6)}}},
      {"a negative reference date", -700.25, -700.5, Day(2001, 2, 3, 12), {{0, Day(2001, 2, 3, 13)}}},
      {"29 February into a year without it", Day(2003, 5, 1), Day(2003, 5, 2), Day(2000, 2, 29, 18),
       {{0, Day(2000, 2, 29, 19)}}},
      {"unusable reference dates", 1e300, 1e300, Day(1999, 1, 1), {{0, Day(1998, 1, 1)}}},
      {"a stamp that is not a number", Day(2003, 5, 1), Day(2003, 5, 2), Day(2003, 1, 1),
       {{1, nan}, {1, Day(2003, 1, 2)}, {0, Day(2003, 1, 1)}}},
      {"the start taken from the first stamp", 0, 0, 0, {{0, Day(2010, 6, 1)}, {1, Day(2010, 6, 2)}}},
  };
  qv::testing::ScratchDirectory dir;
  for (const Case& c : cases) {
    TestMeasurement t = SampleMeasurement();
    t.record.firstReferenceDate = c.first_reference;
    t.record.secondReferenceDate = c.second_reference;
    t.record.startTime = c.start;
    t.record.timeStamps.clear();
    for (const auto& [index, time] : c.stamps) t.record.timeStamps.push_back({index, time});
    TestDocument doc;
    doc.measurements = {t};
    const std::string path = dir.File("shared.krx");
    ASSERT_TRUE(measlib::testing::WriteTestDocument(path, doc)) << c.what;

    std::vector<measlib::tMeasurement> ms;
    ASSERT_TRUE(measlib::ReadKrxMeasurements(path, ReaderFlavour::kImportLibrary, ms)) << c.what;
    ASSERT_EQ(ms.size(), 1u) << c.what;

    qv::Document document;
    std::string error;
    ASSERT_TRUE(qv::LoadKrxFile(document, path, &error)) << c.what << ": " << error;
    qv::tMeasurementNode* m = document.GetFirstMeasurement();
    ASSERT_NE(m, nullptr) << c.what;
    // The document keeps its stamps as stored (years corrected); cleaned as the library does, with
    // the start taken from a first stamp at row 0, they must be the library's.
    m->TimeStamps.Normalize(m->SampleCount);
    double start = m->StartTime;
    if (!m->TimeStamps.empty() && m->TimeStamps[0].SampleIndex == 0 && start == 0) start = m->TimeStamps[0].Time;

    StampList model, library;
    for (const qv::tMeasTimeStamp& s : m->TimeStamps) model.emplace_back(s.SampleIndex, s.Time);
    for (const tMeasTimeStamp& s : ms[0].timeStamps) library.emplace_back(s.index, s.time);
    EXPECT_TRUE(SameStamps(model, library)) << c.what << ": " << Shown(model) << "/ " << Shown(library);
    EXPECT_EQ(start, ms[0].startTime) << c.what;
  }
}

}  // namespace
