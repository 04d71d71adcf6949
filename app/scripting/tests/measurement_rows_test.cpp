// Sample rows and the minimum and maximum of a signal, read from a measurement's data file: a
// measurement of ten records whose data block lies inside a larger file.
#include "app/scripting/measurement_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "app/exchange/tests/measurement_fixture.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

using fixture::Records;
using fixture::Signal;
using script::testing::Show;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

class MeasurementRowsTest : public ::testing::Test {
 protected:
  // Signal A counts 0, 10, 20, ... 90; signal B holds 3, 1, 5, 1, 5 and then 2 five times.
  MeasurementRowsTest() {
    Records r;
    const int16_t b[] = {3, 1, 5, 1, 5, 2, 2, 2, 2, 2};
    for (uint16_t i = 0; i < 10; ++i) r.U16(static_cast<uint16_t>(10 * i)).I16(b[i]);
    m = fixture::MakeMeasurement(dir.File("run.dat"), {Signal("A", "V", SampleType::U16, 2), Signal("B", "", SampleType::I16, 2)},
                                 r.bytes());
  }

  std::string Rows(double from, double to) { return Show(ReadMeasurementRows(*m, from, to).get()); }
  std::string MinMax(int32_t s, int32_t from, int32_t to) {
    auto found = FindSignalMinMax(*m, s, from, to);
    if (!found) return "unreadable";
    return "[" + std::to_string(found->first) + ", " + std::to_string(found->second) + "]";
  }

  qv::testing::ScratchDirectory dir;
  std::unique_ptr<tMeasurement> m;
};

TEST_F(MeasurementRowsTest, RowsOfWholeAndFractionalStarts) {
  ASSERT_EQ(m->SampleCount, 10u);
  struct Case {
    double from, to;
    const char* rows;
  } cases[] = {
      {9, 10, "[[90, 2]]"},                          // the last record alone
      {9.5, 10.5, "0"},                              // the end is cut to 10: less than one record
      {8.25, 9.25, "[[82.5, 2]]"},                   // a quarter of the way from record 8 to 9
      {2, 5.9, "[[20, 5], [30, 1], [40, 5]]"},       // the end truncated: records 2, 3 and 4
      {0, 2, "[[0, 3], [10, 1]]"},
      {7, 1e9, "[[70, 2], [80, 2], [90, 2]]"},       // an end past the records stops at them
      {8.5, 9.5, "[[85, 2]]"},
      {3, 3.5, "0"},                                 // less than one record
      {5, 4, "0"},
      {-1, 1, "0"},
      {-0.5, 1, "0"},
      {10, 11, "0"},                                 // past the last record
      {1e300, 1e301, "0"},
      {kNaN, 1, "0"},
      {0, kNaN, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rows(c.from, c.to), c.rows) << c.from << " " << c.to;
}

TEST_F(MeasurementRowsTest, MinimumFirstOfEqualsMaximumLastOfEquals) {
  struct Case {
    int32_t s, from, to;
    const char* found;
  } cases[] = {
      {1, 0, 5, "[1, 4]"},      // 3 1 5 1 5
      {1, 0, kMax, "[1, 4]"},   // the 2s after them change nothing
      {1, 5, kMax, "[5, 9]"},   // all equal: first minimum, last maximum
      {1, 2, 2, "[2, 2]"},      // an empty range gives its start twice
      {1, 9, 3, "[9, 9]"},
      {1, 3, -1, "[3, 4]"},     // a negative end reads as huge and stops at the last record
      {0, 0, kMax, "[0, 9]"},
      {2, 0, kMax, "[-1, -1]"},  // s equal to the signal count
      {-1, 0, kMax, "[-1, -1]"},
      {1, 10, kMax, "[-1, -1]"},  // start past the last record
      {1, -1, kMax, "[-1, -1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(MinMax(c.s, c.from, c.to), c.found) << c.s << " " << c.from << " " << c.to;
}

TEST_F(MeasurementRowsTest, AnEmptyMeasurementHasNoRowsAndNoPositions) {
  m->SampleCount = 0;
  EXPECT_EQ(Rows(0, 1), "0");
  EXPECT_EQ(MinMax(0, 0, kMax), "[-1, -1]");
}

TEST_F(MeasurementRowsTest, RecordsThatAreNotInTheDataBlockAreNeverRead) {
  // A sample count above what the data block holds: the bytes behind the block are not records.
  m->SampleCount = 12;
  EXPECT_EQ(Rows(9, 10), "[[90, 2]]");
  EXPECT_EQ(Rows(9, 11), "0");
  EXPECT_EQ(Rows(10, 11), "0");
  EXPECT_EQ(MinMax(1, 0, 10), "[1, 4]");
  EXPECT_EQ(MinMax(1, 0, kMax), "unreadable");
  // Without its data file nothing can be read.
  m->SampleCount = 10;
  m->Data.DataFileName = dir.File("gone.dat");
  EXPECT_EQ(Rows(0, 1), "0");
  EXPECT_EQ(MinMax(1, 0, kMax), "unreadable");
  EXPECT_EQ(MinMax(1, 3, 3), "[3, 3]");  // an empty range needs no record
}

TEST(RecordFileCacheTest, WindowsFollowTheRequestsInsideTheRange) {
  qv::testing::ScratchDirectory dir;
  std::string bytes;
  for (int i = 0; i < 3000000; ++i) bytes += static_cast<char>(i % 251);
  ASSERT_TRUE(ReplaceFileContents(dir.File("big"), bytes));
  RecordFileCache cache;
  EXPECT_EQ(cache.GetData(0, 1), nullptr);  // nothing open
  ASSERT_TRUE(cache.Open(dir.File("big"), 1000, 2500000));
  EXPECT_EQ(cache.GetData(999, 4), nullptr);
  EXPECT_EQ(cache.GetData(2500998, 4), nullptr);
  for (uint64_t offset : {1000u, 1200000u, 2000000u, 1500u, 2500996u}) {
    const uint8_t* p = cache.GetData(offset, 4);
    ASSERT_NE(p, nullptr) << offset;
    for (uint64_t i = 0; i < 4; ++i) EXPECT_EQ(p[i], (offset + i) % 251) << offset;
  }
  // A request larger than the window is read whole.
  const uint8_t* p = cache.GetData(1000, 2000000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[1999999], (1000 + 1999999) % 251);
  EXPECT_FALSE(cache.Open(dir.File("missing"), 0, 10));
  EXPECT_EQ(cache.GetData(0, 1), nullptr);
}

}  // namespace
}  // namespace qv::app
