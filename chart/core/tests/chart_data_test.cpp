/*
 * Pins down how chart sources map values to pixels, narrow index ranges to a value window, find
 * the nearest sample or position, and compute ranges and statistics. Index ranges are half-open,
 * search distances are squared pixels, and a walk that can be aborted reports the abort through
 * its result or ScanState. Faster paths, such as the halving search, block skipping and kept block
 * summaries, are held to the answers of a plain walk over the samples. Those summaries outlive a
 * call, so a test that changes samples also has to call SamplesChanged.
 */
#include "chart/core/chart_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "chart/core/tests/chart_test_sources.h"

namespace qv::chart {
namespace {

using test::FunctionSource;
using test::VectorSource;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(ChartMapping, SwappedPairsAndDegenerateRanges) {
  TQvChartMapping forward, swapped, same_pixel, same_value;
  TQvChartData::SetMapping(forward, 100, 500, 0, 10);
  TQvChartData::SetMapping(swapped, 500, 100, 10, 0);
  // 400 pixels over 10 values give 40 per value. The offset 100.5 holds an extra half so that
  // truncating to int rounds to the nearest pixel; the inverse has no such half: -100 / 40 = -2.5.
  EXPECT_EQ(forward.Factor, 40);
  EXPECT_EQ(forward.Offset, 100.5);
  EXPECT_EQ(forward.InverseOffset, -2.5);
  EXPECT_EQ(swapped.Factor, forward.Factor);
  EXPECT_EQ(swapped.Offset, forward.Offset);
  EXPECT_EQ(swapped.LowValuePixel, 100);
  // Equal pixels or equal values leave no usable slope, so both fall back to factor 1 and offset 0
  // in each direction instead of dividing by zero.
  TQvChartData::SetMapping(same_pixel, 7, 7, 0, 10);
  TQvChartData::SetMapping(same_value, 0, 100, 3, 3);
  for (const TQvChartMapping& m : {same_pixel, same_value}) {
    EXPECT_EQ(m.Factor, 1);
    EXPECT_EQ(m.Offset, 0);
    EXPECT_EQ(m.InverseFactor, 1);
    EXPECT_EQ(m.InverseOffset, 0);
  }
}

// A range from the lowest double to the highest is wider than a double holds: it still spreads over
// the pixels, its middle in the middle.
TEST(ChartMapping, ARangeAsWideAsTheDoublesSpreadsOverThePixels) {
  const double max = std::numeric_limits<double>::max();
  TQvChartMapping m;
  TQvChartData::SetMapping(m, 100, 500, -max, max);
  // max - (-max) overflows to infinity, which would make the factor 0 and put each value on one
  // pixel. With a finite factor, max contributes 200 to the offset 300.5, and truncation gives
  // 500, 300 and 100.
  EXPECT_EQ(static_cast<int>(m.Factor * 0 + m.Offset), 300);
  EXPECT_EQ(static_cast<int>(m.Factor * max + m.Offset), 500);
  EXPECT_EQ(static_cast<int>(m.Factor * -max + m.Offset), 100);
}

TEST(ChartData, ClampedPixelsStayInsideTheLimits) {
  VectorSource source({0, 1, 3e9, kNan, -3e9}, {0, 0, 0, 0, 0});
  // With factor 1 and offset 0.5 a pixel equals its value, so 3e9 and -3e9 lie outside int32 and
  // must be clamped before the conversion, which would be undefined for them.
  TQvChartData::SetMapping(source.XMapping, 0, 1, 0, 1);
  EXPECT_EQ(source.GetXPixel(1), 1);
  EXPECT_EQ(source.GetXPixel(2), INT32_MAX);
  EXPECT_EQ(source.GetXPixel(3), INT32_MAX) << "NaN gives the high limit";
  EXPECT_EQ(source.GetXPixel(4), INT32_MIN);
  source.PixelLowLimit = -10;
  source.PixelHighLimit = 10;
  EXPECT_EQ(source.GetXPixel(2), 10);
  EXPECT_EQ(source.GetXPixel(4), -10);
}

TEST(ChartData, InterpolationAtBothEndsAndOfShortSources) {
  VectorSource source(VectorSource::Ramp(10), VectorSource::Ramp(10, 0, 10));
  struct Case {
    double position, x;
  };
  // Position 2.25 is interpolated, but 8.5, between the last two samples, yields sample 8.
  // Positions outside the source take the end sample, and NaN takes the first.
  const Case cases[] = {{9, 9}, {8.5, 8}, {-3, 0}, {2.25, 2.25}, {50, 9}, {kNan, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(source.GetXAt(c.position), c.x) << c.position;
  EXPECT_DOUBLE_EQ(source.GetYAt(2.25), 22.5);

  // A single sample answers for each position asked, and an empty source gives 0 without reading a
  // sample.
  VectorSource one({4}, {7});
  EXPECT_EQ(one.GetXAt(0.5), 4);
  EXPECT_EQ(one.GetYAt(3), 7);
  VectorSource empty({}, {});
  EXPECT_EQ(empty.GetYAt(0), 0);
}

// The window a..b may be given in either order; from and to are the half-open index range expected
// after narrowing.
struct NarrowCase {
  std::vector<double> x;
  double a, b;
  int32_t from, to;
};

TEST(ChartData, NarrowingKeepsOneSampleBeyondEachBound) {
  const std::vector<double> rising = VectorSource::Ramp(10), falling = VectorSource::Ramp(10, 9, -1);
  // For 2.5..6.5 on 0..9 the first sample inside is 3 and the last is 6, so one neighbour on each
  // side gives 2..8 and a curve still reaches the window's edges. A bound hit exactly needs no
  // neighbour: 3..6 gives 3..7. With samples 0, 10, 20 and the window 12..13 nothing lies inside,
  // yet 1..3 keeps the segment that crosses it.
  const NarrowCase cases[] = {
      {rising, 2.5, 6.5, 2, 8}, {rising, 3, 6, 3, 7},     {rising, 20, 30, 0, 0}, {rising, -5, -1, 0, 0},
      {rising, 6.5, 2.5, 2, 8}, {falling, 2.5, 6.5, 2, 8}, {{0, 10, 20}, 12, 13, 1, 3}, {rising, -1, 99, 0, 10},
  };
  for (const NarrowCase& c : cases) {
    for (bool ascending : {false, true}) {
      // A falling series cannot be passed off as ascending, since the halving search relies on
      // that promise.
      if (ascending && c.x.front() > c.x.back()) continue;
      VectorSource source(c.x, c.x, {}, ascending);
      int32_t from = 0, to = kIndexEnd;
      source.LimitIndexRangeToX(from, to, c.a, c.b);
      EXPECT_EQ(from, c.from) << c.a << ".." << c.b << (ascending ? " ascending" : "");
      EXPECT_EQ(to, c.to) << c.a << ".." << c.b << (ascending ? " ascending" : "");
      EXPECT_EQ(source.ScanState, 0);
    }
  }
}

TEST(ChartData, NarrowingLongSeriesSkipsWholeBlocksWithTheSameResult) {
  // A long rising series narrowed through the halving search, and the same series (by y, which the
  // source does not promise to rise) through the block-skipping walk.
  const std::vector<double> ramp = VectorSource::Ramp(100000);
  VectorSource source(ramp, ramp, {}, true);
  // The windows cover the middle, both sides of a block edge, each end of the series, one that
  // lies wholly beyond it, and a single value at a multiple of 256.
  for (auto [a, b] : std::vector<std::pair<double, double>>{{70000.5, 70010.5}, {255, 256}, {-10, 5}, {99990, 1e9},
                                                             {2e5, 3e5}, {512, 512}}) {
    int32_t from_x = 0, to_x = kIndexEnd, from_y = 0, to_y = kIndexEnd;
    source.LimitIndexRangeToX(from_x, to_x, a, b);
    source.LimitIndexRangeToY(from_y, to_y, a, b);
    EXPECT_EQ(from_x, from_y) << a;
    EXPECT_EQ(to_x, to_y) << a;
  }
  int32_t from = 0, to = kIndexEnd;
  source.LimitIndexRangeToY(from, to, 70000.5, 70010.5);
  // Sample 70000 is the neighbour below 70000.5; 70010 is the last one inside, so its neighbour
  // 70011 is kept and the end is 70012.
  EXPECT_EQ(from, 70000);
  EXPECT_EQ(to, 70012);
}

// The narrowing of values that follow no order, sample by sample as the definition has it.
void NarrowByDefinition(const std::vector<double>& v, int32_t& from, int32_t& to, double a, double b) {
  to = std::min(to, static_cast<int32_t>(v.size()));
  if (from >= to) return;
  const double lo = std::min(a, b), hi = std::max(a, b);
  // NaN counts as below the window, so a run of low samples is not interrupted by one.
  auto below = [&](int32_t i) { return v[static_cast<size_t>(i)] < lo || std::isnan(v[static_cast<size_t>(i)]); };
  auto above = [&](int32_t i) { return v[static_cast<size_t>(i)] > hi; };
  auto value = [&](int32_t i) { return v[static_cast<size_t>(i)]; };
  // The first sample decides which side is walked over. The walk stops at the first sample not on
  // that side, even if it lies beyond the opposite bound, because the curve crosses the window
  // there.
  if (below(from) || above(from)) {
    const bool low_side = below(from);
    int32_t i = from + 1;
    while (i < to && (low_side ? below(i) : above(i))) ++i;
    // The samples never leave that side, so nothing crosses the window and the range becomes
    // empty.
    if (i == to) {
      to = from;
      return;
    }
    from = value(i) == (low_side ? lo : hi) ? i : i - 1;
  }
  const int32_t j = to - 1;
  if (below(j) || above(j)) {
    const bool low_side = below(j);
    int32_t k = j - 1;
    while (k >= from && (low_side ? below(k) : above(k))) --k;
    // k + 2 keeps the sample after k, the first one outside; a value exactly on the bound ends the
    // range right after itself. The result cannot pass the old end, as k starts two below it.
    if (k >= from) to = value(k) == (low_side ? lo : hi) ? k + 1 : k + 2;
  }
}

TEST(ChartData, NarrowingValuesWithoutOrderStopsWhereTheDefinitionDoes) {
  // Stretches of low, middle and high values (a few not numbers) that end at, just before and just
  // after multiples of 256, so that the walks from both ends cross whole blocks and stop at the
  // first and last sample of the runs they read as well as inside them.
  const size_t ends[] = {255, 512, 769, 1024, 1280, 1537, 2048, 2303, 2560, 2687, 3000};
  std::vector<double> y(3000);
  // A fixed seed makes the series the same on every run, so a failure can be repeated.
  uint32_t state = 7;
  size_t stretch = 0;
  for (size_t i = 0; i < y.size(); ++i) {
    // The last entry of ends equals the sample count, which i never reaches, so stretch stays a
    // valid index.
    if (i == ends[stretch]) ++stretch;
    state = state * 1664525u + 1013904223u;
    // Stretches cycle through the bands 0..30, 30..60 and 60..90, matching the windows below;
    // every 97th sample, starting at 50, is NaN.
    y[i] = i % 97 == 50 ? kNan : 30.0 * static_cast<double>(stretch % 3) + (state >> 8) % 3000 / 100.0;
  }
  VectorSource source(VectorSource::Ramp(y.size()), y);
  const std::pair<double, double> windows[] = {{30, 60}, {0, 29}, {61, 90}, {45, 45.5}, {-5, -1}, {200, 300}, {60, 30}};
  // The ranges begin and end on block edges, next to them and inside blocks; the last holds a
  // single sample.
  const std::pair<int32_t, int32_t> ranges[] = {{0, kIndexEnd}, {0, 2048}, {300, 1700}, {256, 2560}, {257, 2303}, {1000, 1001}};
  for (auto [a, b] : windows) {
    for (auto [first, end] : ranges) {
      int32_t from = first, to = end, want_from = first, want_to = end;
      source.LimitIndexRangeToY(from, to, a, b);
      NarrowByDefinition(y, want_from, want_to, a, b);
      EXPECT_EQ(from, want_from) << a << ".." << b << " in " << first << ".." << end;
      EXPECT_EQ(to, want_to) << a << ".." << b << " in " << first << ".." << end;
    }
  }
}

TEST(ChartData, EstimatedIndexes) {
  VectorSource source({0, 2, 4, 6, 8}, {0, 0, 0, 0, 0});
  // x = 3 lies halfway between samples 1 and 2, giving 1.5. Values outside are clamped to 0 for -1
  // and 3 for 99, and 7, in the last segment, also gives 3.
  const std::pair<double, double> cases[] = {{3, 1.5}, {-1, 0}, {99, 0}, {6, 3}, {7, 3}, {0, 0}};
  for (auto [x, index] : cases) EXPECT_DOUBLE_EQ(source.EstimateIndexOfX(x), index) << x;
  VectorSource flat({0, 2, 2, 4}, {0, 0, 0, 0});
  EXPECT_EQ(flat.EstimateIndexOfX(2), 1) << "equal x of the enclosing samples gives from";
}

TEST(ChartData, StatisticsOfTheExampleAndOfShortRanges) {
  VectorSource source({0, 1, 2}, {1, 2, 3});
  TQvChartStatistics s;
  source.GetStatistics(0, 3, s);
  EXPECT_EQ(s.Count, 3u);
  EXPECT_DOUBLE_EQ(s.YMean, 2);
  // The standard deviation divides by n - 1 (2 / 2 = 1), while the mean absolute deviation divides
  // by n (2 / 3).
  EXPECT_DOUBLE_EQ(s.YStandardDeviation, 1);
  EXPECT_DOUBLE_EQ(s.YMeanAbsoluteDeviation, 2.0 / 3);
  EXPECT_DOUBLE_EQ(s.Slope, 1);
  EXPECT_DOUBLE_EQ(s.Intercept, 1);
  EXPECT_EQ(s.YFirst, 1);
  EXPECT_EQ(s.YLast, 3);
  EXPECT_EQ(s.XMaximum, 2);

  // One sample has no spread and fixes no line, so the divisors that would be zero must yield 0.
  // Reusing s also shows that old results do not survive a call.
  source.GetStatistics(1, 2, s);
  EXPECT_EQ(s.Count, 1u);
  EXPECT_EQ(s.YStandardDeviation, 0);
  EXPECT_EQ(s.Slope, 0);
  EXPECT_EQ(s.Intercept, 0);
  EXPECT_EQ(s.YMinimum, 2);

  for (auto [from, to] : std::vector<std::pair<int32_t, int32_t>>{{2, 2}, {3, 10}, {5, 1}}) {
    source.GetStatistics(from, to, s);
    EXPECT_EQ(s.Count, 0u);
    EXPECT_EQ(s.YFirst, 0) << "an empty range reads no sample";
  }
}

TEST(ChartData, RegressionSlopeStaysExactForTimeStamps) {
  std::vector<double> x, y;
  for (int i = 0; i < 1000; ++i) {
    // Squares near 1e18 exceed the 2^53 up to which doubles hold every integer, so sums of raw
    // squares would drown the spread of x. The slope comes out exact only if x is taken relative
    // to a nearby origin.
    x.push_back(1e9 + i);
    y.push_back(2.0 * i + 5);
  }
  VectorSource source(x, y);
  TQvChartStatistics s;
  source.GetStatistics(0, 1000, s);
  EXPECT_DOUBLE_EQ(s.Slope, 2);
  EXPECT_NEAR(s.Intercept, 5 - 2e9, 1e-3);
}

TEST(ChartData, RangesFollowTheFirstSampleAndPassOverLaterNaNs) {
  VectorSource source({0, 1, 2, 3}, {kNan, 5, kNan, -1});
  double minimum, maximum;
  // False means the walk was not aborted, not that the range is valid. A NaN in the first sample
  // sets both limits to NaN, as comparisons with it fail; a later NaN changes nothing.
  EXPECT_FALSE(source.GetYRange(0, 4, minimum, maximum));
  EXPECT_TRUE(std::isnan(minimum) && std::isnan(maximum));
  EXPECT_FALSE(source.GetYRange(1, 4, minimum, maximum));
  EXPECT_EQ(minimum, -1);
  EXPECT_EQ(maximum, 5);
  EXPECT_FALSE(source.GetYRange(3, 3, minimum, maximum));
  EXPECT_EQ(minimum, 0);
  TQvValuePair low, high;
  // The end 100 is clamped to the four samples, so x still reaches 3 while y stays NaN from sample
  // 2.
  EXPECT_FALSE(source.GetBounds(2, 100, low, high));
  EXPECT_EQ(high.x, 3);
  EXPECT_TRUE(std::isnan(low.y));
  EXPECT_FALSE(source.GetBounds(-5, 0, low, high));
}

TEST(ChartData, KeptBlockSummariesAnswerUntilTheSamplesChange) {
  VectorSource source(VectorSource::Ramp(10000), std::vector<double>(10000, 1.0));
  double minimum, maximum;
  source.GetYRange(0, 10000, minimum, maximum);
  // Written behind the source's back on purpose: the stale maximum of 1 proves that the summaries
  // were used.
  source.y()[5000] = 9;
  source.GetYRange(0, 10000, minimum, maximum);
  EXPECT_EQ(maximum, 1) << "whole blocks come from the summaries of the first pass";
  source.GetYRange(5000, 5001, minimum, maximum);
  EXPECT_EQ(maximum, 9) << "partial blocks are read";
  // 4000 lies before the changed sample 5000, so the summary that covers it has to be computed
  // again.
  source.SamplesChanged(4000);
  source.GetYRange(0, 10000, minimum, maximum);
  EXPECT_EQ(maximum, 9);
}

TEST(ChartData, SearchTiesKeepTheEarlierSample) {
  VectorSource source({0, 2, 4}, {0, 0, 0});
  TQvChartData::SetMapping(source.XMapping, 0, 4, 0, 4);
  TQvChartData::SetMapping(source.YMapping, 0, 4, 0, 4);
  double distance = 0;
  // Pixel 1 is one away from samples 0 and 1 alike, and the lower index wins. For {3, 1} the
  // distance is 1 + 1 = 2, squared and without a root.
  EXPECT_EQ(source.FindNearestSample(0, 3, {1, 0}, &distance), 0);
  EXPECT_EQ(distance, 1);
  EXPECT_EQ(source.FindNearestSample(0, 3, {3, 1}, &distance), 1);
  EXPECT_EQ(distance, 2);
  EXPECT_DOUBLE_EQ(source.FindNearestPosition(0, 3, {3, 5}, &distance), 1.5);
  EXPECT_EQ(distance, 25);
  // A range of one sample has no segment to measure against, so its index comes back with
  // kNoDistance.
  EXPECT_EQ(source.FindNearestPosition(1, 2, {3, 5}, &distance), 1);
  EXPECT_EQ(distance, kNoDistance);
}

// Long ranges of ascending x are searched run by run from the kept summaries: the answers are those
// of the walk over every sample (the same samples as a source that does not promise ascending x),
// ties, values that are no numbers and points far off the curve included.
TEST(ChartData, SearchesOfLongAscendingRangesAnswerAsTheWalkOverEverySample) {
  constexpr size_t kCount = 300'000;
  std::vector<double> y(kCount);
  uint32_t state = 7;
  for (size_t i = 0; i < kCount; ++i) {
    state = state * 1664525u + 1013904223u;
    y[i] = std::sin(static_cast<double>(i) * 3e-5) + static_cast<double>(state >> 24) / 512.0;
    // NaN lands on 5, 77782, 155559 and 233336; the flat stretch written afterwards overwrites the
    // third.
    if (i % 77777 == 5) y[i] = kNan;
  }
  // A flat stretch, where many samples lie at the same distance.
  for (size_t i = 150'000; i < 160'000; ++i) y[i] = 0.25;
  VectorSource runs(VectorSource::Ramp(kCount), y, {}, true);
  VectorSource walk(VectorSource::Ramp(kCount), y, {}, false);
  for (TQvChartData* source : {static_cast<TQvChartData*>(&runs), static_cast<TQvChartData*>(&walk)}) {
    // 1500 pixels for 300,000 samples put 200 samples in each pixel column, which makes equal
    // distances common.
    TQvChartData::SetMapping(source->XMapping, 10, 1510, 0, static_cast<double>(kCount));
    TQvChartData::SetMapping(source->YMapping, 400, 10, -1.5, 1.5);
  }
  double ignored;
  runs.GetYRange(0, static_cast<int32_t>(kCount), ignored, ignored);  // the summaries a paint keeps
  const TQvPixelPoint points[] = {{700, 200}, {10, 400}, {1510, 5}, {-300, 900}, {760, 206}, {765, 181}, {5000, -7000}};
  const int32_t ranges[][2] = {{0, 300'000}, {12'345, 299'999}, {100'000, 140'000}};
  for (const auto& range : ranges) {
    for (const TQvPixelPoint& point : points) {
      SCOPED_TRACE(::testing::Message() << "range " << range[0] << ".." << range[1] << " point " << point.x << "," << point.y);
      double d_runs = 0, d_walk = 0;
      // Index and distance must match exactly, without a tolerance, so that a tie settled
      // differently by the run search shows up.
      EXPECT_EQ(runs.FindNearestSample(range[0], range[1], point, &d_runs),
                walk.FindNearestSample(range[0], range[1], point, &d_walk));
      EXPECT_EQ(d_runs, d_walk);
      EXPECT_EQ(runs.FindNearestPosition(range[0], range[1], point, &d_runs),
                walk.FindNearestPosition(range[0], range[1], point, &d_walk));
      EXPECT_EQ(d_runs, d_walk);
    }
  }
}

// A source's kept summaries take memory in proportion to the samples they cover, not a fixed table.
TEST(ChartData, KeptSummariesGrowWithTheSamples) {
  // Each call builds its own source, so the bytes measured belong to one pass over count samples.
  auto bytes_after_bounds = [](size_t count) {
    VectorSource source(VectorSource::Ramp(count), VectorSource::Ramp(count));
    double minimum, maximum;
    source.GetYRange(0, static_cast<int32_t>(count), minimum, maximum);
    return source.SummaryBytes();
  };
  EXPECT_LT(bytes_after_bounds(1000), 1024u);
  const size_t tenth = bytes_after_bounds(100'000), whole = bytes_after_bounds(1'000'000);
  // Ten times the samples should take about ten times the memory; the bounds of 8 and 12 leave
  // room for fixed parts and spare capacity.
  EXPECT_GT(whole, 8 * tenth);
  EXPECT_LT(whole, 12 * tenth);
  EXPECT_LT(whole, 1'000'000u / 5) << "well below a byte per sample";
  // Samples added later (a recording that goes on) grow the summaries on, and they answer for them.
  VectorSource growing(VectorSource::Ramp(100'000), VectorSource::Ramp(100'000));
  // The source already holds all its samples; limiting the index range to 1000 stands for a
  // recording that has only got that far.
  growing.SetIndexRange(0, 1000);
  double minimum, maximum;
  growing.GetYRange(0, 1000, minimum, maximum);
  EXPECT_EQ(maximum, 999);
  const size_t before = growing.SummaryBytes();
  growing.SetIndexRange(0, 100'000);
  growing.SamplesChanged(1000);
  growing.GetYRange(0, 100'000, minimum, maximum);
  EXPECT_EQ(maximum, 99'999);
  growing.GetYRange(0, 100'000, minimum, maximum);
  EXPECT_EQ(maximum, 99'999) << "from the grown summaries";
  EXPECT_GT(growing.SummaryBytes(), before);
}

TEST(ChartData, NearestPositionOnABrokenSegmentFallsBackToTheNearestSample) {
  VectorSource source({0, 10, 20}, {0, 0, 0}, {2});
  TQvChartData::SetMapping(source.XMapping, 0, 20, 0, 20);
  TQvChartData::SetMapping(source.YMapping, 0, 20, 0, 20);
  double distance = 0;
  // The break at sample 2 cuts the segment 10..20, which would otherwise give position 1.6. The
  // nearest sample is 2 at pixel 20, with the distance 4 * 4 + 1 = 17.
  EXPECT_EQ(source.FindNearestPosition(0, 3, {16, 1}, &distance), 2);
  EXPECT_EQ(distance, 17);
}

int polls = 0;
int abort_at_poll = 0;
// The count is raised before the comparison, so abort_at_poll = 0 never stops a walk and only
// counts its polls.
bool CountingAbort(void*) { return ++polls == abort_at_poll; }

double Zigzag(int32_t index) { return index % 2 == 0 ? 0 : 10; }
double FirstInside(int32_t index) { return index == 0 ? 25 : 0; }

TEST(ChartData, WalksAskForAbortAtMultiplesOf4096) {
  FunctionSource source(10000, &Zigzag);
  source.AbortCheck = &CountingAbort;
  TQvChartData::SetMapping(source.XMapping, 0, 100, 0, 10000);
  auto run = [&](int abort_poll, auto&& walk) {
    polls = 0;
    abort_at_poll = abort_poll;
    walk();
    return polls;
  };
  double minimum, maximum;
  TQvChartStatistics statistics;
  // Indexes 0, 4096 and 8192 are polled here; starting at 100 drops the first of them. Polls hang
  // on the index itself, not on the number of samples walked.
  EXPECT_EQ(run(0, [&] { source.GetYRange(0, 10000, minimum, maximum); }), 3);
  EXPECT_EQ(run(0, [&] { source.GetYRange(100, 10000, minimum, maximum); }), 2);
  EXPECT_EQ(run(0, [&] { source.FindNearestSample(0, 10000, {5, 5}, nullptr); }), 3);
  EXPECT_EQ(run(0, [&] { source.GetStatistics(4096, 8193, statistics); }), 4) << "two passes, two polls each";
  EXPECT_EQ(run(2, [&] { EXPECT_TRUE(source.GetYRange(0, 10000, minimum, maximum)); }), 2);
  EXPECT_EQ(source.ScanState, 1) << "an aborted walk leaves its state";
  // -1 tells an aborted search apart from a position; the same search left to finish finds 9998.5.
  run(2, [&] { EXPECT_EQ(source.FindPositionOfX(0, 10000, {9998.5, 0}, nullptr), -1); });
  run(0, [&] { EXPECT_DOUBLE_EQ(source.FindPositionOfX(0, 10000, {9998.5, 0}, nullptr), 9998.5); });
  // Narrowing to values that no sample takes walks the whole range: stopped, it ends there and keeps
  // nothing to draw (forward from the start, backward from the end).
  int32_t from = 0, to = 10000;
  // The samples 0 and 10 all lie below 20, so the forward walk passes 4096 and 8192 and leaves an
  // empty range. An abort at the first poll must end with the same empty range.
  EXPECT_EQ(run(0, [&] { source.LimitIndexRangeToY(from, to, 20, 30); }), 2);
  EXPECT_EQ(to, from);
  from = 0, to = 10000;
  EXPECT_EQ(run(1, [&] { source.LimitIndexRangeToY(from, to, 20, 30); }), 1);
  EXPECT_EQ(to, from);
  FunctionSource first_inside(10000, &FirstInside);
  first_inside.AbortCheck = &CountingAbort;
  from = 0, to = 10000;
  // Sample 0 is 25 and inside the window, so only the upper end is walked: back past 8192 and 4096
  // to sample 0, whose neighbour 1 makes the end 2.
  EXPECT_EQ(run(0, [&] { first_inside.LimitIndexRangeToY(from, to, 20, 30); }), 2);
  EXPECT_EQ(to, 2) << "one sample beyond the bound";
  from = 0, to = 10000;
  EXPECT_EQ(run(1, [&] { first_inside.LimitIndexRangeToY(from, to, 20, 30); }), 1) << "the upper end's walk";
}

TEST(ChartData, PositionOfXTakesTheFirstCrossing) {
  VectorSource source({0, 10, 0, 10}, {0, 0, 0, 0});
  double distance = 7;
  // x = 5 is crossed in all three segments, and the first gives 0.5. Starting at sample 1, x falls
  // from 10 to 0, so 2.5 lies three quarters along, at 1.75.
  EXPECT_DOUBLE_EQ(source.FindPositionOfX(0, 4, {5, 0}, &distance), 0.5);
  EXPECT_EQ(distance, 0);
  EXPECT_DOUBLE_EQ(source.FindPositionOfX(1, 4, {2.5, 0}, &distance), 1.75);
  EXPECT_EQ(source.FindPositionOfX(0, 4, {11, 0}, &distance), 3) << "nearer end when nothing encloses x";
  EXPECT_EQ(source.FindPositionOfX(2, 3, {11, 0}, &distance), 2);
  EXPECT_EQ(distance, kNoDistance);
}

TEST(ChartDataBinder, DrawsASignalOverAnotherSignal) {
  VectorSource mapping(VectorSource::Ramp(11, 0, 10), VectorSource::Ramp(11));  // distance over time
  VectorSource speed(VectorSource::Ramp(11), VectorSource::Ramp(11, 100, 1));   // speed over time
  TQvChartDataBinder binder(&mapping, &speed);
  binder.SetIndexRange(0, 11);
  TQvValuePair value;
  // Sample 5 has the time 5 and the speed 105; the time is looked up among the mapping's y values,
  // and the distance found there, 50, becomes x.
  binder.GetPoint(5, value);
  EXPECT_DOUBLE_EQ(value.x, 50);
  EXPECT_DOUBLE_EQ(value.y, 105);
  EXPECT_DOUBLE_EQ(binder.GetKeyAt(5), 5) << "the key stays the sample source's x";
  EXPECT_DOUBLE_EQ(binder.EstimateIndexOfKey(7), 7);
  int32_t from = 0, to = 11;
  // Narrowing works on the mapped x 0, 10, ..., 100: 20 and 50 are the neighbours just outside
  // 25..45, hence 2..6.
  binder.LimitIndexRangeToX(from, to, 25, 45);
  EXPECT_EQ(from, 2);
  EXPECT_EQ(to, 6);
  // Without sources there is no point to give, and GetPoint reports that with false.
  TQvChartDataBinder unbound;
  EXPECT_FALSE(unbound.GetPoint(0, value));
}

}  // namespace
}  // namespace qv::chart
