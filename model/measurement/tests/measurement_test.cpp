/*
 * Checks the measurement model in memory and on disk: cleaning and copying time stamp lists,
 * resetting a signal, owning a data file, copying a header, finding markers and deriving row
 * counts. Each test builds its own objects, so they can run in any order. The data file test works
 * with real files in a scratch directory, because its subject is which calls remove a file and
 * which only forget it.
 */
#include "model/measurement/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "testing/scratch_directory.h"

namespace {

using namespace qv;

using Stamps = std::vector<std::pair<uint32_t, double>>;

// Passes the pairs through a tMeasTimeStampVector and back, so that whole lists can be compared
// with ==.
Stamps Normalized(const Stamps& input, uint32_t sample_count) {
  tMeasTimeStampVector v;
  v.SetSize(input.size());
  for (size_t i = 0; i < input.size(); ++i) v[i] = {input[i].first, input[i].second};
  v.Normalize(sample_count);
  Stamps out;
  for (const tMeasTimeStamp& s : v) out.emplace_back(s.SampleIndex, s.Time);
  return out;
}

TEST(MeasTimeStamps, NormalizeSortsAndDropsWhatCannotApply) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Stamps input;
    uint32_t sample_count;
    Stamps expected;
  };
  // The sample count is exclusive: index 7 with a count of 7 is dropped. The third case shows that
  // a negative time goes even when it comes first.
  const Case cases[] = {
      // Of equal indices only the latest stays; indices at or beyond the count go.
      {{{5, 100.1}, {5, 100.2}, {3, 0.0}, {9, 99.0}}, 8, {{3, 0.0}, {5, 100.2}}},
      // A time behind the latest kept non-zero time goes; zero times always stay.
      {{{1, 10.0}, {2, 0.0}, {3, 9.0}, {4, 0.0}, {5, 11.0}}, 8, {{1, 10.0}, {2, 0.0}, {4, 0.0}, {5, 11.0}}},
      {{{0, -3.0}, {1, 1.0}}, 8, {{1, 1.0}}},
      {{{7, 1.0}}, 7, {}},
      {{}, 7, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Normalized(c.input, c.sample_count), c.expected);

  // Times that are not numbers do not upset the sort.
  Stamps with_nan = Normalized({{2, nan}, {1, 5.0}, {2, 3.0}, {1, nan}, {0, 1.0}}, 8);
  // Indices 1 and 2 each come with a number and a NaN, so five stamps become three. The NaN sorts
  // last within its index and is the one kept; the checks below look only at the index there, as a
  // NaN never compares equal to itself.
  ASSERT_EQ(with_nan.size(), 3u);
  EXPECT_EQ(with_nan[0], (std::pair<uint32_t, double>{0, 1.0}));
  EXPECT_EQ(with_nan[1].first, 1u);
  EXPECT_EQ(with_nan[2].first, 2u);
}

TEST(MeasTimeStamps, AssignCopiesAndIgnoresItself) {
  tMeasTimeStampVector a, b;
  a.SetSize(2);
  a[0] = {1, 2.0};
  a[1] = {3, 4.0};
  // Starts longer than the source, so the size check also shows that Assign shrinks the target.
  b.SetSize(5);
  b.Assign(a);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1].SampleIndex, 3u);
  EXPECT_EQ(b[1].Time, 4.0);
  b.Assign(b);
  EXPECT_EQ(b.size(), 2u);
}

TEST(MeasSignal, ClearRestoresDefaultsButKeepsPropertiesAndNumber) {
  tMeasSignal s;
  EXPECT_FALSE(s.HasValueRange());  // Minimum 1 above Maximum 0
  s.Name = "T";
  s.ScalePoints[2] = 7;
  s.DataType = 33;
  s.SampleSize = 8;
  s.Factor = 3;
  s.Minimum = -1;
  s.Number = 4;
  s.Properties[tVariant("k")] = tVariant("v");
  EXPECT_TRUE(s.HasValueRange());
  // Number and Properties survive the reset, while type and size go back to 4 and 2, not to zero.
  s.Clear();
  EXPECT_EQ(s.Name, "");
  EXPECT_EQ(s.ScalePoints[2], 1);
  EXPECT_EQ(s.DataType, 4u);
  EXPECT_EQ(s.SampleSize, 2u);
  EXPECT_EQ(s.Factor, 1.0);
  EXPECT_EQ(s.Minimum, 1.0);
  EXPECT_EQ(s.Number, 4u);
  EXPECT_EQ(s.Properties.size(), 1u);
}

// The temporary stream closes at the end of its statement, so the file is complete on disk before
// its path is returned. Only its existence matters to the test.
std::string MakeFile(const qv::testing::ScratchDirectory& dir, const char* name) {
  std::string path = dir.File(name);
  std::ofstream(path) << "rows";
  return path;
}

TEST(Measurement, OwnedDataFileGoesOnlyWithDeleteDataFileOrTheMeasurement) {
  qv::testing::ScratchDirectory dir;
  std::string owned = MakeFile(dir, "owned.tmp");
  std::string foreign = MakeFile(dir, "document.krx");
  {
    tMeasurement m;
    m.Properties[tVariant("k")] = tVariant::Number(1);
    m.Data.DataFileName = owned;
    m.Data.OwnsDataFile = true;
    // Clear gives up ownership without touching the file, which is why name and flag are set again
    // before DeleteDataFile.
    m.Clear();
    EXPECT_TRUE(std::filesystem::exists(owned));
    EXPECT_EQ(m.Properties.size(), 1u);
    EXPECT_FALSE(m.Data.OwnsDataFile);

    m.Data.DataFileName = owned;
    m.Data.OwnsDataFile = true;
    m.DeleteDataFile();
    EXPECT_FALSE(std::filesystem::exists(owned));
    EXPECT_EQ(m.Data.DataFileName, "");

    // The flag is not set again here, so the file surviving also shows that the deletion above
    // ended ownership.
    m.Data.DataFileName = foreign;
    m.DeleteDataFile();  // not owned: stays
    EXPECT_EQ(m.Data.DataFileName, foreign);
  }
  EXPECT_TRUE(std::filesystem::exists(foreign));
  {
    // The inner block makes the destructor run before the check that follows; an owned file goes
    // with its node.
    tMeasurementNode node;
    node.Data.DataFileName = foreign;
    node.Data.OwnsDataFile = true;
  }
  EXPECT_FALSE(std::filesystem::exists(foreign));
}

TEST(Measurement, CopyHeaderTakesHeaderAndStampsOnly) {
  tMeasurement a;
  a.Name = "run";
  a.HeaderText15 = "h15";
  a.DeviceWord = 3;
  a.IgnoreCalibration = true;
  a.SampleInterval.Set(-3, 5);
  a.SampleCount = 100;
  a.HeaderByte18 = 2;
  a.StartTime = 45000.5;
  a.TimeStamps.SetSize(1);
  a.TimeStamps[0] = {7, 45000.6};
  a.Signals.SetSize(2);
  a.Markers.push_back({});
  a.Data.DataSize = 400;
  a.Properties[tVariant("k")] = tVariant::Number(1);

  tMeasurement b;
  // The target starts with a signal and a property of its own, to show that CopyHeader empties the
  // signals but leaves the target's properties alone.
  b.Signals.SetSize(1);
  b.Properties[tVariant("mine")] = tVariant::Number(2);
  b.CopyHeader(a);
  EXPECT_EQ(b.Name, "run");
  EXPECT_EQ(b.HeaderText15, "h15");
  EXPECT_EQ(b.DeviceWord, 3);
  EXPECT_TRUE(b.IgnoreCalibration);
  EXPECT_EQ(b.SampleInterval, a.SampleInterval);
  EXPECT_EQ(b.SampleCount, 100u);
  EXPECT_EQ(b.HeaderByte18, 2u);
  EXPECT_EQ(b.StartTime, 45000.5);
  ASSERT_EQ(b.TimeStamps.size(), 1u);
  EXPECT_EQ(b.TimeStamps[0].SampleIndex, 7u);
  EXPECT_TRUE(b.Signals.empty());
  EXPECT_TRUE(b.Markers.empty());
  EXPECT_EQ(b.Data.DataSize, 0u);
  EXPECT_EQ(b.Properties.size(), 1u);
  EXPECT_EQ(b.Properties.begin()->first.text, "mine");
}

TEST(Measurement, FindSignalMarkerCountsPerSignal) {
  tMeasurement m;
  // Ids follow the overall position: signal 1 gets m0, m2 and m3, signal 2 gets m1. The second
  // argument counts from zero within one signal, so (1, 1) is m2 and (1, 3) is past the end.
  for (uint32_t signal : {1u, 2u, 1u, 1u}) {
    tSignalMarker marker;
    marker.Signal = signal;
    marker.Id = "m" + std::to_string(m.Markers.size());
    m.Markers.push_back(marker);
  }
  ASSERT_NE(m.FindSignalMarker(1, 1), nullptr);
  EXPECT_EQ(m.FindSignalMarker(1, 1)->Id, "m2");
  EXPECT_EQ(m.FindSignalMarker(2, 0)->Id, "m1");
  EXPECT_EQ(m.FindSignalMarker(1, 3), nullptr);
  EXPECT_EQ(m.FindSignalMarker(0, 0), nullptr);
}

TEST(Measurement, RowsFromSignalSizes) {
  tMeasurement m;
  EXPECT_EQ(m.RowCount(), 0u);
  m.Signals.SetSize(3);
  m.Signals[0].SampleSize = 0;  // counter
  m.Signals[2].SampleSize = 8;
  m.Data.DataSize = 105;
  // The untouched middle signal keeps its default size of 2, so a row takes 0 + 2 + 8 bytes. Of
  // the 105 data bytes the last 5 are no full row and are not counted.
  EXPECT_EQ(m.RowSize(), 10u);
  EXPECT_EQ(m.RowCount(), 10u);
}

}  // namespace
