/*
 * Checks how tMeasChartData turns stored records into values, pixels, index ranges and line
 * breaks. Each test column gives its stored value as a function of the row, so the expected
 * results come from formulas and are compared with what returns through the data file, the cache
 * window and the scalings. Measurement, cache and reference are handed to Bind by pointer, so each
 * test builds and opens them first and keeps them alive longer than the source. Several tests
 * lower the reported free memory before opening a file, which gives a window smaller than the
 * records.
 */
#include "chartwin/data/meas_chart_data.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "chartwin/data/tests/record_file_fixture.h"
#include "platform/memory_status.h"
#include "platform/scoped_override.h"
#include "testing/scratch_directory.h"

namespace qv::chartwin {
namespace {

using chart::TQvChartData;
using chart::TQvPixelPoint;
using chart::TQvValuePair;
using test::Column;
using test::RecordFile;

// 4 GiB unless a test changes it. The value is shared by the whole process and read through the
// fake query below, so a test that lowers it puts the 4 GiB back afterwards.
uint64_t g_cache_free_memory = uint64_t{1} << 32;
uint64_t FakeCacheFreeMemory() { return g_cache_free_memory; }

// Signal indexes of the fixture.
enum : uint32_t { kTime, kU16, kI16, kU32, kF32, kF64, kStamp, kDown };

// 10 Hz time from the sample index, one column of each stored type, a time-stamp byte with a gap at
// rows 5 and 9 (bit 0) and another bit at row 7, and a descending ordered column.
std::vector<Column> FixtureColumns() {
  // One entry for each enum value: RecordFile makes signal i from column i, so the enum values can
  // be passed to Bind as they are. A new signal needs a larger vector as well.
  std::vector<Column> c(8);
  c[kTime] = Column("t", SampleType::Counter, 0, nullptr);
  c[kTime].points[2] = 0.1;  // physical 0.1 at index 1
  c[kTime].unit = "s";
  c[kU16] = Column("u16", SampleType::U16, 2, [](uint32_t r) { return 1000.0 + r; });
  // The stored factor and offset apply to the raw number: row 0 stores 1000 and reads as 0.01 *
  // 1000 + 1 = 11.
  c[kU16].factor = 0.01;
  c[kU16].offset = 1;
  c[kI16] = Column("i16", SampleType::I16, 2, [](uint32_t r) { return -500.0 + 3.0 * r; });
  c[kU32] = Column("u32", SampleType::U32, 4, [](uint32_t r) { return 10.0 * (r / 2); });  // ascending, pairs equal
  c[kU32].flags = 1 | tMeasSignal::kNeverDecreasing;
  c[kF32] = Column("f32", SampleType::Single, 4, [](uint32_t r) { return r * 0.5; });
  c[kF64] = Column("f64", SampleType::Double, 8, [](uint32_t r) { return r * 0.25 - 7; });
  c[kStamp] = Column("ts", SampleType::U8, 1, [](uint32_t r) { return r == 5 || r == 9 ? 1.0 : (r == 7 ? 2.0 : 0.0); });
  c[kStamp].kind = tMeasSignal::kTimeStampKind;
  c[kDown] = Column("down", SampleType::Double, 8, [](uint32_t r) { return 1000.0 - 10.0 * r; });
  c[kDown].flags = 1 | tMeasSignal::kNeverIncreasing;
  return c;
}

class MeasChartData : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(file_.Open()); }
  // The y signal comes before the x signal, as in tMeasChartData::Bind.
  void Bind(tMeasChartData& data, uint32_t y, uint32_t x, tMeasChartData* reference = nullptr) {
    data.Bind(&file_.measurement, reference, &file_.cache, y, x);
  }

  // The order of these members matters. The memory override stands before SetUp opens the file,
  // and file_ takes its path from scratch_, so it is built after scratch_ and destroyed before it.
  ScopedOverride<MemoryStatusQuery> memory_{SetMemoryStatusQuery, &FakeCacheFreeMemory};
  testing::ScratchDirectory scratch_;
  RecordFile file_{scratch_.File("data.bin"), FixtureColumns(), 100};
};

TEST_F(MeasChartData, ReadsEveryStoredTypeThroughTheStackedScalings) {
  struct Case {
    uint32_t signal;
    double (*expected)(uint32_t row);
  } cases[] = {
      {kTime, [](uint32_t r) { return 0.1 * r; }},
      {kU16, [](uint32_t r) { return 0.01 * (1000.0 + r) + 1; }},
      {kI16, [](uint32_t r) { return -500.0 + 3.0 * r; }},
      {kU32, [](uint32_t r) { return 10.0 * (r / 2); }},
      {kF32, [](uint32_t r) { return r * 0.5; }},
      {kF64, [](uint32_t r) { return r * 0.25 - 7; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signal);
    tMeasChartData data;
    Bind(data, c.signal, kTime);
    ASSERT_EQ(data.EndIndex, 100);
    for (uint32_t r : {0u, 1u, 42u, 99u}) {
      TQvValuePair p;
      data.GetPoint(static_cast<int32_t>(r), p);
      EXPECT_NEAR(p.x, 0.1 * r, 1e-12);
      EXPECT_NEAR(p.y, c.expected(r), 1e-9);
    }
    // The user scaling goes on top of the stored one.
    data.SetYScaling(2, 5);
    // For u16, row 42 stores 1042, which the stored scaling makes 11.42 and the user scaling 2 *
    // 11.42 + 5 = 27.84.
    EXPECT_NEAR(data.GetY(42), 2 * c.expected(42) + 5, 1e-9);
    // Bulk reads give the same values as single ones.
    double buffer[60];
    // Rows 37 to 96 are read. The values are taken through the returned pointer, not from buffer,
    // so the check does not depend on where they lie. They must match single reads exactly,
    // without a tolerance.
    const double* values = data.ReadValues(chart::SampleAxis::Y, 37, 60, buffer);
    for (int32_t k = 0; k < 60; ++k) ASSERT_EQ(values[k], data.GetY(37 + k)) << k;
    values = data.ReadValues(chart::SampleAxis::X, 37, 60, buffer);
    for (int32_t k = 0; k < 60; ++k) ASSERT_EQ(values[k], data.GetX(37 + k)) << k;
  }
}

TEST_F(MeasChartData, TwoThreadsReadThroughOneMovingWindow) {
  g_cache_free_memory = tInputFileCache::kMemoryReserve + 1;  // a 64 KiB window over 128 KB of records
  RecordFile large(scratch_.File("shared.bin"),
                   {Column("t", SampleType::Counter, 0, nullptr), Column("y", SampleType::U32, 4, [](uint32_t r) { return 3.0 * r; })},
                   32000);
  ASSERT_TRUE(large.Open());
  g_cache_free_memory = uint64_t{1} << 32;
  // Makes sure of the premise: with all records held, the window would never have to move and the
  // test would prove nothing.
  ASSERT_FALSE(large.cache.WholeRangeHeld());
  // Two sources over one window, as a curve drawn by a worker and the cursor readout are.
  tMeasChartData drawing, readout;
  drawing.Bind(&large.measurement, nullptr, &large.cache, 1, 0);
  readout.Bind(&large.measurement, nullptr, &large.cache, 1, 0);
  // Both threads add to it, so it is atomic; each comparison adds 0 or 1. Counting also keeps test
  // assertions out of the worker.
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    for (int pass = 0; pass < 3; ++pass) {
      for (int32_t i = 0; i < 32000; ++i) wrong += drawing.GetY(i) != 3.0 * i;
    }
  });
  // Runs backwards while the worker runs forwards, so the two sources keep asking for different
  // parts of the file. A window of 65536 bytes holds 16384 of the 32000 four-byte records.
  for (int pass = 0; pass < 3; ++pass) {
    for (int32_t i = 31999; i >= 0; --i) wrong += readout.GetY(i) != 3.0 * i;
  }
  // The worker uses locals by reference, so it has to end before the count is read and before they
  // are destroyed.
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(MeasChartData, BulkReadsThroughAMovingWindowMatchSingleReads) {
  g_cache_free_memory = tInputFileCache::kMemoryReserve + 1;  // a 64 KiB window over 160 KB of records
  RecordFile large(scratch_.File("large.bin"),
                   {Column("t", SampleType::Counter, 0, nullptr).Scale(0.5),
                    Column("x", SampleType::I32, 4, [](uint32_t r) { return 3.0 * r - 7; }),
                    Column("y", SampleType::U8, 1, [](uint32_t r) { return r % 251; })},
                   32000);
  ASSERT_TRUE(large.Open());
  g_cache_free_memory = uint64_t{1} << 32;
  ASSERT_FALSE(large.cache.WholeRangeHeld());
  tMeasChartData data;
  // Only the counter and the I32 column are bound. The one-byte column makes each record 5 bytes
  // long, so most I32 values start at addresses that are not multiples of 4.
  data.Bind(&large.measurement, nullptr, &large.cache, 1, 0);
  std::vector<double> buffer(chart::kAbortCadence);
  int mismatches = 0;
  // The starts do not only rise: after 26904 comes 100, so the reads also have to go back to
  // records far before the previous ones.
  for (int32_t from : {0, 4096, 12000, 31000 - 4096, 100}) {
    // Keeps the block within the 32000 records, whatever the cadence is.
    const int32_t n = std::min<int32_t>(chart::kAbortCadence, 32000 - from);
    const double* values = data.ReadValues(chart::SampleAxis::Y, from, n, buffer.data());
    // An exact comparison is possible because these values are whole numbers, and the times below
    // are multiples of 0.5, which a double holds exactly.
    for (int32_t k = 0; k < n; ++k) mismatches += values[k] != 3.0 * (from + k) - 7;
    values = data.ReadValues(chart::SampleAxis::X, from, n, buffer.data());
    for (int32_t k = 0; k < n; ++k) mismatches += values[k] != 0.5 * (from + k);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(MeasChartData, OneSignalOnBothAxesIsScaledApart) {
  tMeasChartData data;
  Bind(data, kU16, kU16);
  EXPECT_NE(data.XChannelIndex(), data.YChannelIndex()) << "one channel for each axis";
  data.SetXScaling(2, 0);
  data.SetYScaling(3, 1);
  // Row 10 stores 1010, so v is 11.1; x must become 2 * 11.1 = 22.2 and y 3 * 11.1 + 1 = 34.3. A
  // scaling shared by both axes could not give both.
  const double v = 0.01 * 1010 + 1;
  TQvValuePair p;
  data.GetPoint(10, p);
  EXPECT_NEAR(p.x, 2 * v, 1e-12);
  EXPECT_NEAR(p.y, 3 * v + 1, 1e-12);
}

// Counts the recalculations and still passes each one on, so the values stay right while the test
// watches how often they are worked out.
class CountingData : public tMeasChartData {
 public:
  void UpdateTransform() override {
    ++updates;
    tMeasChartData::UpdateTransform();
  }
  int updates = 0;
};

TEST_F(MeasChartData, UnusableOrRepeatedScalingsChangeNothing) {
  CountingData data;
  Bind(data, kF64, kTime);
  // Binding may update the transform itself, so the count starts from here.
  const int after_bind = data.updates;
  // A factor of 0 or NaN cannot be inverted. The whole call is dropped, its offset included: row 4
  // still reads 4 * 0.25 - 7 = -6 below.
  data.SetYScaling(0, 7);
  data.SetYScaling(NAN, 7);
  data.SetXScaling(0, 1);
  data.SetViewScaling(0, 3);
  EXPECT_EQ(data.updates, after_bind);
  EXPECT_DOUBLE_EQ(data.GetY(4), -6);
  data.SetYScaling(2, 1);
  data.SetYScaling(2, 1);
  data.SetViewScaling(4, 1);
  data.SetViewScaling(4, 1);
  // Of the four calls only the first of each pair counts: one for y, one for the view. Row 4 is
  // then 2 * -6 + 1 = -11.
  EXPECT_EQ(data.updates, after_bind + 2);
  EXPECT_DOUBLE_EQ(data.GetY(4), -11);
}

TEST_F(MeasChartData, ViewScalingRoundTripsAndTimeFollowsTheReference) {
  tMeasChartData time_base, data;
  Bind(time_base, kTime, kTime);
  Bind(data, kF32, kU16, &time_base);
  data.SetViewScaling(2.5, -3);
  // TransformX and TransformY undo each other. The tolerance grows with the value, and the small
  // fixed part covers 0.
  for (double v : {-1e6, -3.0, 0.0, 0.1, 12.345, 1e9}) EXPECT_NEAR(data.TransformY(data.TransformX(v)), v, 1e-9 * std::fabs(v) + 1e-12);
  // With a reference, time comes from its y; the user scaling of that y does not change it.
  time_base.SetYScaling(10, 4);
  // The reference gives 2.05 s at index 20.5, and the view scaling makes that 2.5 * 2.05 - 3 =
  // 2.125. Had the reference's user scaling counted, its time would be 24.5 and the result 58.25.
  EXPECT_NEAR(data.TimeAtIndex(20.5), 2.5 * 2.05 - 3, 1e-9);
  EXPECT_NEAR(data.IndexAtTime(2.5 * 2.05 - 3), 20.5, 1e-9);
  // Without one, time is x.
  tMeasChartData alone;
  Bind(alone, kF32, kTime);
  EXPECT_NEAR(alone.TimeAtIndex(7), 0.7, 1e-12);
  EXPECT_NEAR(alone.IndexAtTime(0.7), 7, 1e-9);
}

TEST_F(MeasChartData, PixelsComeStraightFromTheRawValues) {
  tMeasChartData data;
  Bind(data, kU16, kTime);
  data.SetYScaling(1.5, -2);
  TQvChartData::SetMapping(data.XMapping, 50, 950, 0.0, 9.9);
  // The scaled values run from 1.5 * 11 - 2 = 14.5 at row 0 to 1.5 * 11.99 - 2 = 15.985 at row 99,
  // far past 15.0 to 15.2 on both sides, so that some pixels hit the limits set below.
  TQvChartData::SetMapping(data.YMapping, 400, 20, 15.0, 15.2);
  data.PixelLowLimit = -100;
  data.PixelHighLimit = 700;
  // Mappings and limits are written straight into the fields, so the transform is updated by hand
  // before the first GetPixel.
  data.UpdateTransform();
  int clamped = 0;
  for (int32_t i = 0; i < 100; ++i) {
    TQvValuePair v;
    data.GetPoint(i, v);
    TQvPixelPoint p;
    data.GetPixel(i, p);
    // The long way round: physical value first, then the axis mapping with its clamp.
    const TQvPixelPoint expected{data.ClampedPixel(data.XMapping, v.x), data.ClampedPixel(data.YMapping, v.y)};
    EXPECT_LE(std::abs(p.x - expected.x), 1) << i;  // the same line, rounding apart
    EXPECT_LE(std::abs(p.y - expected.y), 1) << i;
    clamped += p.y == -100 || p.y == 700;
  }
  EXPECT_GT(clamped, 0);
}

TEST_F(MeasChartData, DirectSignalsNarrowByArithmetic) {
  tMeasChartData data;
  Bind(data, kF64, kTime);
  EXPECT_EQ(data.XOrder(), ValueOrder::Direct | ValueOrder::Ascending);
  EXPECT_TRUE(data.HasAscendingX());
  // last is one past the final sample kept. For 1.23 to 4.56, 12.3 rounds down to 12, and 45.6
  // rounds up to 46, plus 1 gives 47: samples 12 to 46, from 1.2 s to 4.6 s, so the curve reaches
  // past both ends.
  struct Case {
    double from, to;
    int32_t first, last;
  } cases[] = {
      {1.23, 4.56, 12, 47},   // floor and ceil + 1
      {1.2, 4.5, 11, 46},    // 1.2 / 0.1 lies just below 12
      {-5, 1000, 0, 100},    // clamped to the data
      {20, 30, 99, 100},     // wholly after the data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    int32_t first = 0, last = 100;
    data.LimitIndexRangeToX(first, last, c.from, c.to);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
  }
  // The estimate is not rounded: 3.35 / 0.1 lies halfway between two samples.
  EXPECT_NEAR(data.EstimateIndexOfX(3.35), 33.5, 1e-9);

  // A falling counter.
  RecordFile down(scratch_.File("down.bin"), {Column("t", SampleType::Counter, 0, nullptr).Scale(-0.1),
                                              Column("v", SampleType::U16, 2, [](uint32_t r) { return r; })},
                  100);
  ASSERT_TRUE(down.Open());
  tMeasChartData falling;
  falling.Bind(&down.measurement, nullptr, &down.cache, 1, 0);
  EXPECT_EQ(falling.XOrder(), ValueOrder::Direct | ValueOrder::Descending);
  int32_t first = 0, last = 100;
  // The range is still given from low to high, but the high end comes first in the data: -1.23 /
  // -0.1 = 12.3 gives the first index and 45.6 the last.
  falling.LimitIndexRangeToX(first, last, -4.56, -1.23);
  EXPECT_EQ(first, 12);
  EXPECT_EQ(last, 47);
}

TEST_F(MeasChartData, OrderedSignalsNarrowByHalvingWithoutMovingTheWindow) {
  tMeasChartData up, down;
  Bind(up, kF64, kU32);    // x: 0, 0, 10, 10, 20, 20, ... 490, 490
  Bind(down, kF64, kDown);  // x: 1000, 990, ..., 10
  EXPECT_EQ(up.XOrder(), ValueOrder::OrderedByFlags | ValueOrder::Ascending);
  EXPECT_EQ(down.XOrder(), ValueOrder::OrderedByFlags | ValueOrder::Descending);
  // first is the last sample before the range and last is one past the first sample beyond it. For
  // 0 to 5 on the rising column nothing lies before, so first stays 0; row 2 holds 10, so last is
  // 3.
  struct Case {
    tMeasChartData* data;
    double from, to;
    int32_t first, last;
  } cases[] = {
      {&up, 95, 205, 19, 43},     // 90 at 19 before, 210 at 42 after
      {&up, 100, 200, 19, 43},    // equal values: still one sample beyond each end
      {&up, -10, 1000, 0, 100},   // the first sample already lies beyond from
      {&up, 0, 5, 0, 3},
      {&down, 505, 705, 29, 51},  // 710 at 29 before, 500 at 50 after
      {&down, 0, 2000, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    int32_t first = 0, last = 100;
    c.data->LimitIndexRangeToX(first, last, c.from, c.to);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(c.data->ScanState, 0);
  }

  // Over a range larger than the window, the search reads around it.
  g_cache_free_memory = tInputFileCache::kMemoryReserve + 1;
  RecordFile large(scratch_.File("large.bin"), {Column("x", SampleType::U32, 4, [](uint32_t r) { return r; })}, 40000);
  // The column was made with flags 0, so the ordering is declared on the signal itself, before
  // Bind.
  large.measurement.Signals[0].Flags = 1 | tMeasSignal::kNeverDecreasing;
  ASSERT_TRUE(large.Open());
  ASSERT_FALSE(large.cache.WholeRangeHeld());
  tMeasChartData data;
  data.Bind(&large.measurement, nullptr, &large.cache, 0, 0);
  int32_t first = 0, last = 40000;
  // Row 30000 is the last one before 30000.5, and row 39001 the first one beyond 39000.5, so the
  // end is 39002.
  data.LimitIndexRangeToX(first, last, 30000.5, 39000.5);
  EXPECT_EQ(first, 30000);
  EXPECT_EQ(last, 39002);
  // The records start at byte 100, where the window was opened. Row 30000 lies at byte 120100,
  // past the end of a 64 KiB window, so reading it through the window would have moved it.
  EXPECT_EQ(large.cache.WindowStart(), 100);
  g_cache_free_memory = uint64_t{1} << 32;
}

TEST_F(MeasChartData, TheTimeStampChannelStartsNewSegments) {
  tMeasChartData data;
  Bind(data, kF32, kTime);
  EXPECT_TRUE(data.HasLineBreaks());
  std::vector<int32_t> breaks;
  for (int32_t i = 0; i < 100; ++i) {
    TQvValuePair p;
    if (data.GetPoint(i, p)) breaks.push_back(i);
    TQvPixelPoint q;
    // GetPixel has to report the same breaks as GetPoint: the last entry equals i only if this row
    // was just added.
    EXPECT_EQ(data.GetPixel(i, q), !breaks.empty() && breaks.back() == i);
  }
  // Row 7 holds 2, which leaves bit 0 clear, so it starts no segment.
  EXPECT_EQ(breaks, (std::vector<int32_t>{5, 9}));

  // Each value is odd, so bit 0 is set in every row. If an ordinary signal were taken for time
  // stamps, each row would start a segment.
  RecordFile plain(scratch_.File("plain.bin"), {Column("v", SampleType::U16, 2, [](uint32_t r) { return r | 1; })}, 50);
  ASSERT_TRUE(plain.Open());
  tMeasChartData connected;
  connected.Bind(&plain.measurement, nullptr, &plain.cache, 0, 0);
  EXPECT_FALSE(connected.HasLineBreaks());
  TQvValuePair p;
  for (int32_t i = 0; i < 50; ++i) EXPECT_FALSE(connected.GetPoint(i, p));
}

TEST_F(MeasChartData, ARecordTheWindowCannotGiveIsReadFromTheFile) {
  // The window covers fewer records than the measurement claims; the file holds them all.
  RecordFile file(scratch_.File("more.bin"), {Column("v", SampleType::U32, 4, [](uint32_t r) { return 7.0 * r; })}, 100);
  ASSERT_TRUE(file.file.Open(scratch_.File("more.bin")));
  // The window is opened by hand over 90 records, bytes 100 to 460, since RecordFile::Open would
  // cover all 100. Row 89 is the last one inside; row 95 starts at byte 480.
  ASSERT_TRUE(file.cache.Open(&file.file, 100, 100 + 4 * 90));
  tMeasChartData data;
  data.Bind(&file.measurement, nullptr, &file.cache, 0, 0);
  EXPECT_DOUBLE_EQ(data.GetY(89), 7.0 * 89);
  EXPECT_DOUBLE_EQ(data.GetY(95), 7.0 * 95);
  EXPECT_TRUE(data.ReadsComplete());

  // Records the file does not hold read as 0 and say so, not as the record before.
  RecordFile shorter(scratch_.File("short.bin"), {Column("v", SampleType::U32, 4, [](uint32_t r) { return 7.0 * r + 1; })},
                     100, 100, 60);
  ASSERT_TRUE(shorter.Open());
  tMeasChartData cut;
  cut.Bind(&shorter.measurement, nullptr, &shorter.cache, 0, 0);
  // The stored values are 7 * r + 1 and so never 0: the 0 at row 60 can be neither a real record
  // nor the 414 of row 59.
  EXPECT_DOUBLE_EQ(cut.GetY(59), 7.0 * 59 + 1);
  EXPECT_DOUBLE_EQ(cut.GetY(60), 0);
  EXPECT_FALSE(shorter.cache.ReadsComplete());
  // The curve ends where the file's records end; all of them while every read succeeded; none
  // without a file (moved away before the chart opened).
  EXPECT_EQ(cut.ReadableEnd(), 60);
  // With no failed read the answer is the open end kIndexEnd, not the count of 100, so a caller
  // has to limit it to the sample count itself.
  EXPECT_EQ(data.ReadableEnd(), chart::kIndexEnd);
  tInputFileCache none;
  tMeasChartData gone;
  // The cache was never opened, so not one record can be read, although the measurement still
  // claims 100.
  gone.Bind(&shorter.measurement, nullptr, &none, 0, 0);
  EXPECT_EQ(gone.ReadableEnd(), 0);
}

}  // namespace
}  // namespace qv::chartwin
