// Curve data sources. A curve never holds samples: it asks a source what sample i is, where it lies
// on the screen, which samples lie in a window of values, which sample is nearest to a pixel, and for
// a few statistics. A concrete source supplies `GetPoint`, `GetKeyAt` and `EstimateIndexOfKey`; every
// other operation has a working base implementation and may be overridden where a source can answer
// faster.
//
// Beyond those operations a source offers the chart's speed interface: bulk reads of x and y, scans of
// the value range of an index range, and the promise that x never falls (`HasAscendingX`). The base
// keeps the minimum and maximum of every block of samples it has scanned once, so that repaints and
// repeated bounds of the same source cost per block instead of per sample. That summary assumes that
// sample i stays the same: a source whose samples change calls `SamplesChanged`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv::chart {

struct TQvValuePair {
  double x = 0, y = 0;
};

struct TQvPixelPoint {
  int32_t x = 0, y = 0;
  bool operator==(const TQvPixelPoint&) const = default;
};

struct TQvChartMapping {
  double LowValue = 0, HighValue = 0;
  int32_t LowValuePixel = 0, HighValuePixel = 0;
  int32_t SmallerPixel = 0, LargerPixel = 0;
  double Factor = 1, Offset = 0;  // pixel = trunc(Factor * v + Offset); Offset holds the +0.5
  double InverseFactor = 1, InverseOffset = 0;
};

struct TQvChartStatistics {
  uint32_t Count = 0;
  double YFirst = 0, YLast = 0, YMinimum = 0, YMaximum = 0, YMean = 0, YStandardDeviation = 0, YMeanAbsoluteDeviation = 0;
  double XFirst = 0, XLast = 0, XMinimum = 0, XMaximum = 0, XMean = 0, XStandardDeviation = 0, XMeanAbsoluteDeviation = 0;
  double Slope = 0, Intercept = 0;
};

using TQvAbortCheck = bool (*)(void* argument);

// Long walks ask the abort check before every index that is a multiple of this.
constexpr int32_t kAbortCadence = 4096;
constexpr int32_t kIndexEnd = 2147483647;
constexpr double kNoDistance = 1e99;

enum class SampleAxis { X, Y };

// The value range of an index range, NaN samples left out.
struct ValueRange {
  double minimum = 0, maximum = 0;
  bool any_value = false;  // at least one sample that is a number
  bool any_nan = false;
};

namespace detail {
class BlockSummaries;
}

class TQvChartData {
 public:
  TQvChartData();
  TQvChartData(const TQvChartData&) = delete;
  TQvChartData& operator=(const TQvChartData&) = delete;
  virtual ~TQvChartData();

  // Sets first, end, last and last interpolation index together.
  void SetIndexRange(int32_t first, int32_t end);

  static void SetMapping(TQvChartMapping& mapping, int32_t pixel_a, int32_t pixel_b, double value_a, double value_b);
  // Value to pixel: clamped to the pixel limits (NaN gives the high limit), or truncated directly.
  int32_t ClampedPixel(const TQvChartMapping& mapping, double value) const;
  static int32_t UnclampedPixel(const TQvChartMapping& mapping, double value);

  // Operations in the order the chart knows them.
  virtual void UpdateTransform();
  virtual bool HasLineBreaks();
  virtual bool IsSameSource(const TQvChartData* other);
  virtual bool GetPoint(int32_t index, TQvValuePair& value) = 0;
  virtual bool GetPointAt(double position, TQvValuePair& value);
  virtual bool GetPixel(int32_t index, TQvPixelPoint& pixel);
  virtual bool GetPixelAt(double position, TQvPixelPoint& pixel);
  virtual double GetX(int32_t index);
  virtual double GetXAt(double position);
  virtual int32_t GetXPixel(int32_t index);
  virtual int32_t GetXPixelAt(double position);
  virtual double GetY(int32_t index);
  virtual double GetYAt(double position);
  virtual int32_t GetYPixel(int32_t index);
  virtual int32_t GetYPixelAt(double position);
  virtual double GetKeyAt(double position) = 0;
  virtual double EstimateIndexOfKey(double key) = 0;
  virtual double TransformX(double stored_x);
  virtual double TransformY(double displayed_x);
  // The walks return true when the abort check stopped them.
  virtual bool GetBounds(int32_t from, int32_t to, TQvValuePair& minimum, TQvValuePair& maximum);
  virtual bool GetXRange(int32_t from, int32_t to, double& minimum, double& maximum);
  virtual bool GetYRange(int32_t from, int32_t to, double& minimum, double& maximum);
  virtual void GetStatistics(int32_t from, int32_t to, TQvChartStatistics& statistics);
  virtual void LimitIndexRange(int32_t& from, int32_t& to, double x_bound_a, double x_bound_b, double y_bound_a,
                               double y_bound_b);
  virtual void LimitIndexRangeToX(int32_t& from, int32_t& to, double bound_a, double bound_b);
  virtual void LimitIndexRangeToY(int32_t& from, int32_t& to, double bound_a, double bound_b);
  virtual double EstimateIndexOfX(double x);
  virtual double EstimateIndexOfY(double y);
  virtual int32_t FindNearestSample(int32_t from, int32_t to, TQvPixelPoint point, double* distance);
  virtual double FindNearestPosition(int32_t from, int32_t to, TQvPixelPoint point, double* distance);
  virtual double FindPositionOfX(int32_t from, int32_t to, TQvValuePair value, double* distance);

  // The speed interface.
  // Brings the samples into memory where the source reads them from a file: the drawing thread calls it
  // before it draws the curve, so that the read does not hold the window. False when `stop` was set
  // before all of them were in (then the source still answers, reading what it lacks directly).
  virtual bool LoadSamples(const std::atomic<bool>& stop);
  // The end of the samples the source can give: from this index on its samples could not be read (a
  // file moved away, cut or failing) and are not drawn; it only falls, as reads fail. kIndexEnd while
  // every read succeeded. Any thread.
  virtual int32_t ReadableEnd();
  // True when x never falls with the index and is never NaN: narrowing by x searches by halving and
  // dense curves are drawn column by column.
  virtual bool HasAscendingX();
  // The x or y values of [from, from + count), count at most kAbortCadence: a pointer into the
  // source's own storage, or `buffer` filled.
  virtual const double* ReadValues(SampleAxis axis, int32_t from, int32_t count, double* buffer);
  // The value range of [from, to), no abort check; sources with a compact sample type override it.
  virtual ValueRange ScanValues(SampleAxis axis, int32_t from, int32_t to);
  // The value range of [from, to) through the kept block summaries, asking the abort check before each
  // multiple of kAbortCadence; true when aborted (the range then covers what was walked).
  bool SummarisedRange(SampleAxis axis, int32_t from, int32_t to, ValueRange& range);
  // Forgets the kept summaries of the samples from this index on.
  void SamplesChanged(int32_t from = 0);
  // The bytes the kept summaries take: they grow with the samples summarised.
  size_t SummaryBytes() const;
  // Changes with every `SamplesChanged`: what was drawn from older samples is not drawn again.
  uint64_t SamplesGeneration() const { return generation_.load(std::memory_order_acquire); }

  int32_t FirstIndex = 0;
  int32_t EndIndex = 0;
  int32_t LastIndex = -1;
  int32_t LastInterpolationIndex = -2;
  int32_t PixelLowLimit;
  int32_t PixelHighLimit;
  int32_t ScanState = 0;
  TQvChartMapping XMapping;
  TQvChartMapping YMapping;
  TQvAbortCheck AbortCheck;
  void* AbortArgument = nullptr;

 protected:
  double Value(SampleAxis axis, int32_t index) { return axis == SampleAxis::X ? GetX(index) : GetY(index); }
  bool PollAbort(int32_t index) { return index % kAbortCadence == 0 && AbortCheck(AbortArgument); }

 private:
  bool WalkRange(SampleAxis axis, int32_t from, int32_t to, double& minimum, double& maximum);
  void LimitIndexRangeBy(SampleAxis axis, int32_t& from, int32_t& to, double bound_a, double bound_b);
  double EstimateIndexBy(SampleAxis axis, double value);
  // First index in [from, to) (forward) or last in [to, from] (backward) whose value does not satisfy
  // the walk's condition; -1 when all do.
  int32_t WalkWhile(SampleAxis axis, int32_t from, int32_t to, bool below_or_nan, double bound, bool forward);
  ValueRange BlockRange(SampleAxis axis, int32_t block);
  ValueRange CadenceRange(SampleAxis axis, int32_t run);
  int32_t BlocksHeld(int32_t per_block) const;
  // The searches' walk run by run (ascending x); true when aborted.
  bool SearchRuns(int32_t start, int32_t to, TQvPixelPoint point, bool segments, int32_t& best, double& best_distance);
  double BoxBound(TQvPixelPoint point, int32_t x_a, int32_t x_b, const ValueRange& y) const;

  // Made at the first summary kept (most sources of a chart of many short signals never keep one);
  // owned. A drawing thread and the GUI thread may make it at the same time: one of them wins.
  detail::BlockSummaries* Summaries();
  std::atomic<detail::BlockSummaries*> summaries_{nullptr};
  std::atomic<uint64_t> generation_{0};
};

// Shows the samples of a source over another source's x: sample i of the sample source keeps its y,
// and its x is looked up among the mapping source's y values and replaced by the mapping source's x
// there (distance for time, for instance).
class TQvChartDataBinder : public TQvChartData {
 public:
  TQvChartDataBinder(TQvChartData* mapping_source = nullptr, TQvChartData* sample_source = nullptr)
      : MappingSource(mapping_source), SampleSource(sample_source) {}

  void UpdateTransform() override;
  bool HasLineBreaks() override;
  bool GetPoint(int32_t index, TQvValuePair& value) override;
  bool GetPointAt(double position, TQvValuePair& value) override;
  double GetKeyAt(double position) override;
  double EstimateIndexOfKey(double key) override;
  // The sample source's.
  int32_t ReadableEnd() override;
  void LimitIndexRangeToX(int32_t& from, int32_t& to, double bound_a, double bound_b) override;
  void LimitIndexRangeToY(int32_t& from, int32_t& to, double bound_a, double bound_b) override;

  TQvChartData* MappingSource;
  TQvChartData* SampleSource;

 private:
  double TranslateX(double x);
};

}  // namespace qv::chart
