#include "model/measurement/signal_ranges.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/measurement/meas_signal.h"
#include "testing/scratch_directory.h"

namespace {

using namespace qv;
using qv::testing::ScratchDirectory;

// A measurement of a counter time signal (0.5 s per row) and a 16-bit signal scaled 1:10 with a
// calibration offset of 2, over rows of raw values lying at `offset` in `file`.
void Build(tMeasurement& m, const std::string& file, const std::vector<uint16_t>& raw, uint32_t offset) {
  m.Signals.SetSize(2);
  tMeasSignal& t = m.Signals[0];
  t.DataType = SampleType::Counter, t.SampleSize = 0;
  t.ScalePoints[2] = 0.5, t.ScalePoints[3] = 1.0;
  tMeasSignal& p = m.Signals[1];
  p.ScalePoints[2] = 10.0, p.ScalePoints[3] = 1.0;
  p.Offset = 2.0;
  std::ofstream out(file, std::ios::binary);
  out << std::string(offset, 'x');
  for (uint16_t v : raw) out.put(char(v & 0xFF)).put(char(v >> 8));
  m.Data.DataFileName = file;
  m.Data.DataOffset = offset;
  m.Data.DataSize = static_cast<uint32_t>(2 * raw.size());
}

TEST(SignalRanges, EachSignalSpansItsDecodedValues) {
  ScratchDirectory dir;
  tMeasurement m;
  Build(m, dir.File("data"), {7, 3, 9, 5}, 5);
  ASSERT_TRUE(MeasureSignalRanges(m));
  EXPECT_DOUBLE_EQ(m.Signals[0].Minimum, 0.0);
  EXPECT_DOUBLE_EQ(m.Signals[0].Maximum, 1.5);
  EXPECT_DOUBLE_EQ(m.Signals[1].Minimum, 50.0);  // (3 + 2) x 10
  EXPECT_DOUBLE_EQ(m.Signals[1].Maximum, 110.0);

  m.IgnoreCalibration = true;
  ASSERT_TRUE(MeasureSignalRanges(m));
  EXPECT_DOUBLE_EQ(m.Signals[1].Minimum, 30.0);
  EXPECT_DOUBLE_EQ(m.Signals[1].Maximum, 90.0);
}

TEST(SignalRanges, WithoutRowsOrReadableDataTheRangesStayAsTheyWere) {
  ScratchDirectory dir;
  tMeasurement empty;
  Build(empty, dir.File("empty"), {}, 0);
  EXPECT_TRUE(MeasureSignalRanges(empty));
  EXPECT_FALSE(empty.Signals[1].HasValueRange());

  // The data end past the file's end, or a missing file: nothing is changed.
  for (const std::string& name : {std::string("short"), std::string("missing")}) {
    tMeasurement m;
    Build(m, dir.File(name), {1, 2, 3}, 0);
    m.Data.DataSize += 2;
    if (name == "missing") m.Data.DataFileName = dir.File("none");
    EXPECT_FALSE(MeasureSignalRanges(m)) << name;
    EXPECT_FALSE(m.Signals[1].HasValueRange()) << name;
    EXPECT_FALSE(m.Signals[0].HasValueRange()) << name;
  }
}

}  // namespace
