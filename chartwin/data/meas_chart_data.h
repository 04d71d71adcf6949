// The curve data source over one signal of a measurement (y) against another signal of the same
// measurement (x), read record by record from the measurement's data file through the measurement's
// read window. Three scalings stack on the stored values: the signal's own (stored), the user's per
// axis, and a view scaling applied when x is shown as time. Drawing gets ready pixels (one
// multiply-add per axis on the raw value); index ranges are narrowed to the visible values in
// constant time when x follows from the sample index, by halving when the signal is known to be
// ordered, and otherwise by the chart's own linear walk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart/core/chart_data.h"
#include "chartwin/data/chart_file_access.h"
#include "model/measurement/double_sample.h"
#include "model/measurement/measurement.h"

namespace qv::chartwin {

// How the values of an axis run with the sample index.
namespace ValueOrder {
constexpr uint32_t Ascending = 1;
constexpr uint32_t Descending = 2;
constexpr uint32_t Direct = 4;          // a linear function of the sample index
constexpr uint32_t OrderedByFlags = 8;  // the signal says it is ordered
}  // namespace ValueOrder

// The access mode of searches that read at random: records are read around the read window, so that
// a search does not flush the window that drawing relies on.
constexpr int32_t kRandomAccessMode = 3;

// Where each signal's bytes lie in a record of a measurement, where the first time-stamp channel lies
// (-1: none with bytes) and how long a record is: worked out once per measurement for the sources of
// all its signals.
struct tRowLayout {
  std::vector<uint32_t> Positions;
  int64_t TimeStampPosition = -1;
  uint64_t RecordSize = 0;
  static tRowLayout Of(const tMeasurement& measurement);
};

class tMeasChartData : public chart::TQvChartData {
 public:
  struct Scaling {
    double factor = 1, offset = 0;
  };

  tMeasChartData() = default;

  // Lays the source out over a measurement: y and x are signal indexes; reference, when given, maps
  // sample positions to time (the measurement's time-base source). The index range becomes the whole
  // measurement, all user and view scalings the identity. The source decodes only its two channels,
  // so it costs the same whatever the number of signals; layout, when given, is the measurement's
  // (`tRowLayout::Of`), which spares working it out again.
  void Bind(const tMeasurement* measurement, tMeasChartData* reference, tInputFileCache* cache, uint32_t y_index,
            uint32_t x_index, const tRowLayout* layout = nullptr);

  // A factor of 0 or NaN is ignored; setting the scaling in force does nothing.
  void SetXScaling(double factor, double offset);
  void SetYScaling(double factor, double offset);
  void SetViewScaling(double factor, double offset);

  // Time at a fractional sample position, and back.
  double TimeAtIndex(double position);
  double IndexAtTime(double value);

  void UpdateTransform() override;
  bool HasLineBreaks() override;
  bool IsSameSource(const chart::TQvChartData* other) override;
  bool GetPoint(int32_t index, chart::TQvValuePair& value) override;
  bool GetPixel(int32_t index, chart::TQvPixelPoint& pixel) override;
  double GetX(int32_t index) override;
  double GetY(int32_t index) override;
  double GetKeyAt(double position) override { return TimeAtIndex(position); }
  double EstimateIndexOfKey(double key) override { return IndexAtTime(key); }
  double TransformX(double stored_x) override;
  double TransformY(double displayed_x) override;
  void LimitIndexRange(int32_t& first, int32_t& last, double x_from, double x_to, double y_from,
                       double y_to) override;
  void LimitIndexRangeToX(int32_t& first, int32_t& last, double from, double to) override;
  void LimitIndexRangeToY(int32_t& first, int32_t& last, double from, double to) override;
  double EstimateIndexOfX(double value) override;
  double EstimateIndexOfY(double value) override;
  bool HasAscendingX() override;
  // A source of its own reading the same values: the same measurement, read window, channels,
  // scalings, mappings and index range, with a copy of its own of the time reference. Work that grows
  // with the samples reads it on another thread while this source goes on serving the chart there;
  // the measurement and its read window must stay meanwhile.
  std::unique_ptr<tMeasChartData> ReaderCopy() const;

  // Reads the rest of the measurement's read window (a large one is read after the chart opened).
  bool LoadSamples(const std::atomic<bool>& stop) override;
  // The records before the first byte the data file could not give (none without a file).
  int32_t ReadableEnd() override;
  const double* ReadValues(chart::SampleAxis axis, int32_t from, int32_t count, double* buffer) override;

  const tMeasurement* Measurement() const { return measurement_; }
  tInputFileCache* Cache() const { return cache_; }
  tMeasChartData* Reference() const { return reference_; }
  uint32_t XChannelIndex() const { return x_channel_; }
  uint32_t YChannelIndex() const { return y_channel_; }
  uint32_t YSignalIndex() const { return y_signal_; }
  uint32_t XOrder() const { return x_order_; }
  uint32_t YOrder() const { return y_order_; }
  const tSampleChannel& XChannel() const { return decoder_.Channels[x_channel_]; }
  const tSampleChannel& YChannel() const { return decoder_.Channels[y_channel_]; }
  const Scaling& XUserScaling() const { return x_user_; }
  const Scaling& YUserScaling() const { return y_user_; }
  const Scaling& ViewScaling() const { return view_; }
  // Straight from the raw channel value to the pixel, per axis.
  const Scaling& XPixelTransform() const { return x_pixel_; }
  const Scaling& YPixelTransform() const { return y_pixel_; }
  bool IsBound() const { return measurement_ != nullptr && decoder_.ChannelCount > 0; }
  // False once a record could not be read whole (its missing bytes read as 0).
  bool ReadsComplete() const { return reads_complete_; }

 private:
  // The bytes of record i: inside a window that holds the whole range, else copied into scratch (of
  // the record size).
  const uint8_t* RecordAt(int32_t index, uint8_t* scratch);
  // Raw converter output of a channel in record i.
  double Raw(uint32_t channel, const uint8_t* record, int32_t index) const {
    return decoder_.RawValue(channel, record, static_cast<uint32_t>(index));
  }
  bool NewSegment(const uint8_t* record) const;
  void SetChannelScaling(uint32_t channel, const Scaling& stored, const Scaling& user);
  void LimitBy(chart::SampleAxis axis, int32_t& first, int32_t& last, double from, double to);
  double Value(chart::SampleAxis axis, int32_t index) {
    return axis == chart::SampleAxis::X ? GetX(index) : GetY(index);
  }

  const tMeasurement* measurement_ = nullptr;
  tMeasChartData* reference_ = nullptr;
  tInputFileCache* cache_ = nullptr;
  tDoubleSample decoder_;
  uint32_t x_channel_ = 0, x_signal_ = 0, y_signal_ = 0, y_channel_ = 0;
  uint32_t x_order_ = 0, y_order_ = 0;
  Scaling x_stored_, y_stored_, x_user_, y_user_, view_;
  Scaling x_pixel_, y_pixel_;
  int64_t first_record_ = 0;
  uint32_t record_size_ = 0;
  int32_t time_stamp_position_ = -1;
  std::atomic<bool> reads_complete_{true};
  // A copy's own time reference (ReaderCopy).
  std::unique_ptr<tMeasChartData> own_reference_;
};

// A curve's source copied for another thread: a `tMeasChartData` (ReaderCopy), or a binder of two
// such sources with copies of both. Null for a source of any other kind, which only the thread of
// the chart may read.
std::unique_ptr<chart::TQvChartData> CopyCurveSource(const chart::TQvChartData* data);

}  // namespace qv::chartwin
