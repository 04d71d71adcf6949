/*
 * Turns the fixed-size records of a measurement into values, pixels and index ranges for a curve.
 * Bind comes first: it sets up the decoder's two channels, the place of the records in the file
 * and the order of each axis; the scaling setters then rebuild the channels from the stored
 * factors. Single records come through RecordAt, which tries held bytes, then the window, then the
 * file, while ReadValues decodes whole runs where it can. Searches by value use the axis order to
 * avoid a linear walk. Copies for other threads have their own decoder and scalings but share the
 * cache and its lock.
 */
#include "chartwin/data/meas_chart_data.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <span>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace qv::chartwin {

namespace {

using chart::SampleAxis;

// A fractional index as a whole index, floor or ceiling, kept inside what 32 bits hold (NaN: 0).
int32_t WholeIndex(double position) {
  // The comparisons are negated so that NaN, which fails every comparison, is caught here too. The
  // limits are needed because converting a double outside the 32-bit range is undefined; 3e9
  // becomes 2147483647.
  if (!(position > -2147483648.0)) return std::isnan(position) ? 0 : std::numeric_limits<int32_t>::min();
  if (!(position < 2147483647.0)) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(position);
}

// A record's bytes for the calling thread (curves may be drawn by a worker thread).
std::vector<uint8_t>& Scratch(size_t size) {
  // One buffer per thread, shared by all sources read on it: a record in it lasts until the
  // thread's next read, and a larger size may move it.
  thread_local std::vector<uint8_t> scratch;
  if (scratch.size() < size) scratch.resize(size);
  return scratch;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high) { return value < low ? low : (value > high ? high : value); }

// Scalings are also undone by division, in TimeAtIndex and LimitBy for example, which a factor of
// 0 or NaN would spoil.
bool UsableFactor(double factor) { return factor != 0 && !std::isnan(factor); }

// Order of one axis from its signal and the channel's stored factor.
uint32_t OrderOf(const tMeasSignal& signal, double stored_factor) {
  // A counter's value follows from the index as index * factor + offset, so the sign of the factor
  // gives its direction and an index can be computed without reading records.
  if ((signal.DataType & 0xFF) == SampleType::Counter) {
    return ValueOrder::Direct | (stored_factor >= 0 ? ValueOrder::Ascending : ValueOrder::Descending);
  }
  // Without bit 0 the two direction flags are not looked at; the axis then has no order, and
  // LimitBy leaves it to the base class.
  if ((signal.Flags & 1) == 0) return 0;
  if ((signal.Flags & tMeasSignal::kNeverDecreasing) != 0) return ValueOrder::OrderedByFlags | ValueOrder::Ascending;
  if ((signal.Flags & tMeasSignal::kNeverIncreasing) != 0) return ValueOrder::OrderedByFlags | ValueOrder::Descending;
  return 0;
}

}  // namespace

// The fields of a row follow each other without gaps: sizes 8, 4 and 2 give positions 0, 8 and 12
// and a record size of 14. Of several time-stamp channels the first one counts.
tRowLayout tRowLayout::Of(const tMeasurement& measurement) {
  tRowLayout layout;
  const uint32_t signals = measurement.Signals.size();
  layout.Positions.resize(signals);
  uint64_t offset = 0;
  int64_t time_stamp = -1;
  for (uint32_t i = 0; i < signals; ++i) {
    const tMeasSignal& s = measurement.Signals[i];
    // The sum runs in 64 bits and a position is capped, so it cannot wrap round to a small,
    // plausible value; Bind refuses rows of that size.
    layout.Positions[i] = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX));
    if (s.Kind == tMeasSignal::kTimeStampKind && time_stamp < 0) time_stamp = static_cast<int64_t>(offset);
    offset += s.SampleSize;
  }
  layout.RecordSize = offset;
  // A time-stamp channel of size 0 at the row's end has no bytes to point at.
  layout.TimeStampPosition = time_stamp >= 0 && static_cast<uint64_t>(time_stamp) < offset ? time_stamp : -1;
  return layout;
}

// The measurement, reference and cache are kept as plain pointers and must outlive their use here.
// User and view scalings go back to their defaults, so a caller sets them again after binding.
void tMeasChartData::Bind(const tMeasurement* measurement, tMeasChartData* reference, tInputFileCache* cache,
                          uint32_t y_index, uint32_t x_index, const tRowLayout* layout) {
  cache_ = cache;
  measurement_ = measurement;
  reference_ = reference;
  x_channel_ = x_index;
  x_signal_ = x_index;
  y_signal_ = y_index;
  reads_complete_ = true;
  const uint32_t signals = measurement != nullptr ? measurement->Signals.size() : 0;
  const uint32_t count = measurement != nullptr ? measurement->SampleCount : 0;
  SetIndexRange(0, static_cast<int32_t>(std::min<uint32_t>(count, chart::kIndexEnd)));
  // A null measurement has 0 signals and so ends here as well, with an empty decoder and an empty
  // index range.
  if (x_index >= signals || y_index >= signals) {
    decoder_.Allocate(0, 0);
    SetIndexRange(0, 0);
    return;
  }
  tRowLayout own;
  // A layout passed in saves adding up the signal sizes again for each source; one whose number of
  // positions differs from the number of signals is not used.
  if (layout == nullptr || layout->Positions.size() != signals) {
    own = tRowLayout::Of(*measurement);
    layout = &own;
  }
  // Checked before the size is narrowed to the 32 bits of the decoder's RecordSize.
  if (layout->RecordSize > UINT32_MAX) throw std::length_error("sample row too large");
  // Channel 0 reads x, channel 1 y (x and y of one signal too, so that they can be scaled apart), each
  // at its place in the record; the decoder keeps no record of its own: records are read into the
  // window or the scratch row. A source bound again (every assignment of the chart's signals binds
  // them all) keeps its two channels, which are set anew below.
  if (decoder_.ChannelCount != 2) decoder_.Allocate(2, 0);
  decoder_.RecordSize = static_cast<uint32_t>(layout->RecordSize);
  const bool calibrated = !measurement->IgnoreCalibration;
  for (uint32_t channel : {0u, 1u}) {
    const uint32_t index = channel == 0 ? x_index : y_index;
    const tMeasSignal& s = measurement->Signals[index];
    decoder_.SetScaling(channel, s.DataType, s.SampleSize, s.ScalePoints[1], s.ScalePoints[0], s.ScalePoints[3],
                        s.ScalePoints[2], calibrated ? s.Factor : 1.0, calibrated ? s.Offset : 0.0);
    decoder_.Channels[channel].Position = layout->Positions[index];
  }
  x_channel_ = 0;
  y_channel_ = 1;
  x_user_ = y_user_ = view_ = Scaling{};
  // Taken before any user scaling is applied. SetChannelScaling starts from these each time, so
  // that repeated changes replace each other and do not pile up.
  x_stored_ = {decoder_.Channels[x_channel_].Factor, decoder_.Channels[x_channel_].Offset};
  y_stored_ = {decoder_.Channels[y_channel_].Factor, decoder_.Channels[y_channel_].Offset};
  x_order_ = OrderOf(measurement->Signals[x_index], x_stored_.factor);
  y_order_ = OrderOf(measurement->Signals[y_index], y_stored_.factor);
  first_record_ = measurement->Data.DataOffset;
  record_size_ = decoder_.RecordSize;
  time_stamp_position_ = static_cast<int32_t>(layout->TimeStampPosition);
  UpdateTransform();
}

// Makes a second reader with its own decoder, scalings and ScanState, so that a worker can use it
// while this one is in use. The cache is shared, hence the locking in RecordAt and ReadValues.
std::unique_ptr<tMeasChartData> tMeasChartData::ReaderCopy() const {
  auto copy = std::make_unique<tMeasChartData>();
  // A time base is its own reference.
  tMeasChartData* reference = nullptr;
  // Calling ReaderCopy for it would recurse without end; the copy refers to itself instead.
  if (reference_ == this) {
    reference = copy.get();
  } else if (reference_ != nullptr) {
    // The copy owns its reference's copy, which therefore lives as long as the pointer handed to
    // Bind.
    copy->own_reference_ = reference_->ReaderCopy();
    reference = copy->own_reference_.get();
  }
  if (measurement_ == nullptr) return copy;
  // Bind resets the scalings and the index range, so everything copied below has to come after it.
  copy->Bind(measurement_, reference, cache_, y_signal_, x_signal_);
  copy->SetXScaling(x_user_.factor, x_user_.offset);
  copy->SetYScaling(y_user_.factor, y_user_.offset);
  copy->SetViewScaling(view_.factor, view_.offset);
  copy->FirstIndex = FirstIndex;
  copy->EndIndex = EndIndex;
  copy->LastIndex = LastIndex;
  copy->LastInterpolationIndex = LastInterpolationIndex;
  copy->PixelLowLimit = PixelLowLimit;
  copy->PixelHighLimit = PixelHighLimit;
  copy->XMapping = XMapping;
  copy->YMapping = YMapping;
  // The setters above worked with the mappings the copy had before; the pixel factors have to be
  // worked out again from the ones just assigned.
  copy->UpdateTransform();
  return copy;
}

namespace {

// A binder that owns the copies it binds.
class OwningBinder : public chart::TQvChartDataBinder {
 public:
  // The base is initialized before the members, so get() runs while the parameters still own the
  // objects; the moves afterwards do not change the addresses.
  OwningBinder(std::unique_ptr<chart::TQvChartData> mapping, std::unique_ptr<chart::TQvChartData> sample)
      : TQvChartDataBinder(mapping.get(), sample.get()), mapping_(std::move(mapping)), sample_(std::move(sample)) {}

 private:
  std::unique_ptr<chart::TQvChartData> mapping_, sample_;
};

}  // namespace

// The exact type is compared, not the base: a class derived from tMeasChartData would lose its
// additions in ReaderCopy, so it gives null. An OwningBinder is such another type too, so a copied
// binder cannot be copied again.
std::unique_ptr<chart::TQvChartData> CopyCurveSource(const chart::TQvChartData* data) {
  if (data == nullptr) return nullptr;
  if (typeid(*data) == typeid(tMeasChartData)) return static_cast<const tMeasChartData*>(data)->ReaderCopy();
  if (typeid(*data) != typeid(chart::TQvChartDataBinder)) return nullptr;
  const auto* binder = static_cast<const chart::TQvChartDataBinder*>(data);
  std::unique_ptr<chart::TQvChartData> mapping = CopyCurveSource(binder->MappingSource);
  std::unique_ptr<chart::TQvChartData> sample = CopyCurveSource(binder->SampleSource);
  // A binder needs both parts; when one cannot be copied, the other copy is freed and the caller
  // gets null.
  if (mapping == nullptr || sample == nullptr) return nullptr;
  auto copy = std::make_unique<OwningBinder>(std::move(mapping), std::move(sample));
  copy->FirstIndex = binder->FirstIndex;
  copy->EndIndex = binder->EndIndex;
  copy->LastIndex = binder->LastIndex;
  copy->LastInterpolationIndex = binder->LastInterpolationIndex;
  copy->PixelLowLimit = binder->PixelLowLimit;
  copy->PixelHighLimit = binder->PixelHighLimit;
  copy->XMapping = binder->XMapping;
  copy->YMapping = binder->YMapping;
  return copy;
}

// Folds two scalings into one: user.factor * (stored.factor * raw + stored.offset) + user.offset.
// Stored 0.5 and 10 with user 2 and 1 give factor 1 and offset 21; raw 4 is 12 stored and 25
// scaled by either way.
void tMeasChartData::SetChannelScaling(uint32_t channel, const Scaling& stored, const Scaling& user) {
  tSampleChannel& c = decoder_.Channels[channel];
  decoder_.SetChannel(channel, c.Type, c.Size, stored.factor * user.factor, user.factor * stored.offset + user.offset);
}

void tMeasChartData::SetXScaling(double factor, double offset) {
  // A refused factor leaves the scaling in force as it was.
  if (!UsableFactor(factor) || !IsBound()) return;
  if (factor == x_user_.factor && offset == x_user_.offset) return;
  x_user_ = {factor, offset};
  SetChannelScaling(x_channel_, x_stored_, x_user_);
  UpdateTransform();
}

// Sources that have this one as their reference read y_user_ as well: TimeAtIndex takes it out of
// the values and IndexAtTime puts it in.
void tMeasChartData::SetYScaling(double factor, double offset) {
  if (!UsableFactor(factor) || !IsBound()) return;
  if (factor == y_user_.factor && offset == y_user_.offset) return;
  y_user_ = {factor, offset};
  SetChannelScaling(y_channel_, y_stored_, y_user_);
  UpdateTransform();
}

// The view scaling is applied by TransformX and undone by TransformY. It does not enter the
// decoder, so GetX and GetPixel give the same results with any view scaling.
void tMeasChartData::SetViewScaling(double factor, double offset) {
  if (!UsableFactor(factor)) return;
  if (factor == view_.factor && offset == view_.offset) return;
  view_ = {factor, offset};
  UpdateTransform();
}

// Joins channel scaling and pixel mapping, so that GetPixel needs one multiplication and one
// addition per axis. Channel 0.5 and 10 with mapping 20 and 100 give factor 10 and offset 300: raw
// 4 is 12 as a value and 340 as a pixel. It has to run again after a change of either.
void tMeasChartData::UpdateTransform() {
  if (!IsBound()) return;
  const tSampleChannel& x = XChannel();
  const tSampleChannel& y = YChannel();
  x_pixel_ = {x.Factor * XMapping.Factor, x.Offset * XMapping.Factor + XMapping.Offset};
  y_pixel_ = {y.Factor * YMapping.Factor, y.Offset * YMapping.Factor + YMapping.Offset};
}

// Says that breaks can occur, not that there are some; NewSegment decides for each record.
bool tMeasChartData::HasLineBreaks() { return time_stamp_position_ >= 0; }

bool tMeasChartData::IsSameSource(const chart::TQvChartData* other) {
  const auto* data = dynamic_cast<const tMeasChartData*>(other);
  return data != nullptr && data->cache_ == cache_;
}

bool tMeasChartData::HasAscendingX() { return (x_order_ & ValueOrder::Ascending) != 0; }

// Without a cache there is nothing to load, which counts as loaded; otherwise false means that
// stop was set before the window was whole.
bool tMeasChartData::LoadSamples(const std::atomic<bool>& stop) { return cache_ == nullptr || cache_->FillWindow(stop); }

// The index of the first record not wholly readable. With records of 14 bytes from offset 1000 and
// a readable end of 1100, 100 / 14 gives 7: records 0 to 6 are whole and 7 is cut.
int32_t tMeasChartData::ReadableEnd() {
  if (!IsBound() || record_size_ == 0) return chart::kIndexEnd;
  const int64_t end = cache_ != nullptr ? cache_->ReadableEnd() : 0;
  if (end == INT64_MAX) return chart::kIndexEnd;
  if (end <= first_record_) return 0;
  return static_cast<int32_t>(std::min<int64_t>((end - first_record_) / record_size_, chart::kIndexEnd));
}

// The scratch buffer must hold record_size_ bytes. The result points either into it or into the
// window, so callers use the returned address and not the buffer they passed.
const uint8_t* tMeasChartData::RecordAt(int32_t index, uint8_t* scratch) {
  if (record_size_ == 0) return scratch;
  const int64_t offset = first_record_ + static_cast<int64_t>(index) * record_size_;
  if (cache_ == nullptr) {
    std::fill(scratch, scratch + record_size_, 0);
    reads_complete_ = false;
    return scratch;
  }
  if (const uint8_t* held = cache_->HeldBytes(offset, record_size_)) return held;
  // Held until the bytes are copied, because another thread's GetData may move the window and
  // overwrite them.
  std::lock_guard<std::mutex> lock(cache_->Mutex());
  // In random access a search jumps far between records, and GetData would re-centre and reread
  // the window for each jump; such reads go to Read, which leaves the window in place.
  if (ScanState != kRandomAccessMode) {
    if (const uint8_t* bytes = cache_->GetData(offset, record_size_)) {
      std::copy(bytes, bytes + record_size_, scratch);
      return scratch;
    }
  }
  // Around the window, or a record the window cannot give: straight from the file.
  if (!cache_->Read(offset, scratch, record_size_)) reads_complete_ = false;
  return scratch;
}

// The lowest bit of the time stamp's first byte marks a record that starts a new segment. A record
// set to zeros for want of data therefore starts none.
bool tMeasChartData::NewSegment(const uint8_t* record) const {
  return time_stamp_position_ >= 0 && (record[time_stamp_position_] & 1) != 0;
}

bool tMeasChartData::GetPoint(int32_t index, chart::TQvValuePair& value) {
  if (!IsBound()) {
    value = {};
    return false;
  }
  std::vector<uint8_t>& scratch = Scratch(record_size_);
  const uint8_t* record = RecordAt(index, scratch.data());
  const tSampleChannel& x = XChannel();
  const tSampleChannel& y = YChannel();
  // Both values come from one read of the record, so x and y always belong together and the file
  // is asked once.
  value.x = Raw(x_channel_, record, index) * x.Factor + x.Offset;
  value.y = Raw(y_channel_, record, index) * y.Factor + y.Offset;
  return NewSegment(record);
}

double tMeasChartData::GetX(int32_t index) {
  if (!IsBound()) return 0;
  const tSampleChannel& x = XChannel();
  return Raw(x_channel_, RecordAt(index, Scratch(record_size_).data()), index) * x.Factor + x.Offset;
}

double tMeasChartData::GetY(int32_t index) {
  if (!IsBound()) return 0;
  const tSampleChannel& y = YChannel();
  return Raw(y_channel_, RecordAt(index, Scratch(record_size_).data()), index) * y.Factor + y.Offset;
}

bool tMeasChartData::GetPixel(int32_t index, chart::TQvPixelPoint& pixel) {
  if (!IsBound()) {
    pixel = {};
    return false;
  }
  const uint8_t* record = RecordAt(index, Scratch(record_size_).data());
  // The limits are compared as doubles before the conversion, which would be undefined for a value
  // too large for 32 bits. NaN fails both comparisons and ends at PixelHighLimit; values in
  // between lose their fraction, 12.9 becoming 12.
  auto clamp = [this](double p) {
    if (static_cast<double>(PixelLowLimit) > p) return PixelLowLimit;
    if (!(static_cast<double>(PixelHighLimit) >= p)) return PixelHighLimit;
    return static_cast<int32_t>(p);
  };
  pixel.x = clamp(Raw(x_channel_, record, index) * x_pixel_.factor + x_pixel_.offset);
  pixel.y = clamp(Raw(y_channel_, record, index) * y_pixel_.factor + y_pixel_.offset);
  return NewSegment(record);
}

// Tries the run as one piece, first from held bytes without the lock, then from the window, and
// falls back to single records. The results are the scaled values that GetX or GetY give, without
// the view scaling.
const double* tMeasChartData::ReadValues(SampleAxis axis, int32_t from, int32_t count, double* buffer) {
  if (!IsBound()) {
    std::fill(buffer, buffer + count, 0.0);
    return buffer;
  }
  const uint32_t channel = axis == SampleAxis::X ? x_channel_ : y_channel_;
  const tSampleChannel& c = decoder_.Channels[channel];
  // A run of records that the window holds in one piece is decoded column-wise.
  const int64_t offset = first_record_ + static_cast<int64_t>(from) * record_size_;
  const size_t bytes = static_cast<size_t>(count) * record_size_;
  if (cache_ != nullptr && record_size_ > 0 && count > 0) {
    if (const uint8_t* held = cache_->HeldBytes(offset, static_cast<int64_t>(bytes))) {
      decoder_.DecodeColumn(channel, held, record_size_, static_cast<uint32_t>(count), static_cast<uint32_t>(from),
                            c.Factor, c.Offset, buffer);
      return buffer;
    }
    if (ScanState != kRandomAccessMode) {
      // The lock covers the decoding too, since the address from GetData holds only until the next
      // call on the cache.
      std::lock_guard<std::mutex> lock(cache_->Mutex());
      if (const uint8_t* rows = cache_->GetData(offset, bytes)) {
        decoder_.DecodeColumn(channel, rows, record_size_, static_cast<uint32_t>(count), static_cast<uint32_t>(from),
                              c.Factor, c.Offset, buffer);
        return buffer;
      }
    }
  }
  // Reached in random access, without a cache, or when the window cannot give the run in one
  // piece. RecordAt then fetches each record and notes reads that came out short.
  uint8_t* scratch = Scratch(record_size_).data();
  for (int32_t k = 0; k < count; ++k) buffer[k] = Raw(channel, RecordAt(from + k, scratch), from + k) * c.Factor + c.Offset;
  return buffer;
}

double tMeasChartData::TransformX(double stored_x) { return stored_x * view_.factor + view_.offset; }
// The inverse of TransformX, from displayed x back to stored x: with factor 2 and offset 1, 3
// becomes 7 there and 7 becomes 3 here.
double tMeasChartData::TransformY(double displayed_x) { return (displayed_x - view_.offset) / view_.factor; }

// With a reference, time is the reference's y at this index. Its user scaling is taken out before
// the view scaling is applied: a y of 2500 under a user factor of 1000 is 2.5 stored, and a view
// offset of 10 makes it 12.5.
double tMeasChartData::TimeAtIndex(double position) {
  if (reference_ != nullptr) {
    const Scaling& user = reference_->y_user_;
    return TransformX((reference_->GetYAt(position) - user.offset) / user.factor);
  }
  return TransformX(GetXAt(position));
}

// Runs the steps of TimeAtIndex backwards: 12.5 goes back to 2.5, then to 2500 in the reference's
// scaled y, whose index is looked up.
double tMeasChartData::IndexAtTime(double value) {
  const double stored = TransformY(value);
  if (reference_ != nullptr) {
    const Scaling& user = reference_->y_user_;
    return reference_->EstimateIndexOfY(stored * user.factor + user.offset);
  }
  return EstimateIndexOfX(stored);
}

void tMeasChartData::LimitIndexRange(int32_t& first, int32_t& last, double x_from, double x_to, double y_from,
                                     double y_to) {
  // The axis with an order first: the linear walk that may follow then has less to walk.
  if ((x_order_ & ValueOrder::Direct) == 0 && (y_order_ & ValueOrder::Ascending) != 0) {
    // Both calls share first and last, so the second works on what the first has left.
    LimitIndexRangeToY(first, last, y_from, y_to);
    LimitIndexRangeToX(first, last, x_from, x_to);
  } else {
    LimitIndexRangeToX(first, last, x_from, x_to);
    LimitIndexRangeToY(first, last, y_from, y_to);
  }
}

void tMeasChartData::LimitIndexRangeToX(int32_t& first, int32_t& last, double from, double to) {
  LimitBy(SampleAxis::X, first, last, from, to);
}

void tMeasChartData::LimitIndexRangeToY(int32_t& first, int32_t& last, double from, double to) {
  LimitBy(SampleAxis::Y, first, last, from, to);
}

// Narrows [first, last), last being exclusive, by one of three ways: the base class for an axis
// without a known order, arithmetic for a counter, and halving for an axis whose flags promise an
// order.
void tMeasChartData::LimitBy(SampleAxis axis, int32_t& first, int32_t& last, double from, double to) {
  const bool is_x = axis == SampleAxis::X;
  const uint32_t order = is_x ? x_order_ : y_order_;
  if (!IsBound() || (order & (ValueOrder::Direct | ValueOrder::OrderedByFlags)) == 0 ||
      (order & (ValueOrder::Ascending | ValueOrder::Descending)) == 0) {
    is_x ? TQvChartData::LimitIndexRangeToX(first, last, from, to)
         : TQvChartData::LimitIndexRangeToY(first, last, from, to);
    return;
  }
  if (first >= last) return;
  const bool ascending = (order & ValueOrder::Ascending) != 0;
  if ((order & ValueOrder::Direct) != 0) {
    const tSampleChannel& c = is_x ? XChannel() : YChannel();
    if (!UsableFactor(c.Factor)) {
      is_x ? TQvChartData::LimitIndexRangeToX(first, last, from, to)
           : TQvChartData::LimitIndexRangeToY(first, last, from, to);
      return;
    }
    auto k = [&c](double v) { return (v - c.Offset) / c.Factor; };
    // On a descending axis the larger value has the lower index, so the two limits change places.
    const double low = ascending ? k(from) : k(to);
    const double high = ascending ? k(to) : k(from);
    // Rounds outwards to keep a neighbour on each side. With factor 0.5, offset 10 and limits 12.2
    // to 14.2, low is 4.4 and high 8.4: first becomes 4 and last 10, so records 4 to 9 stay, with
    // values 12 to 14.5.
    const int32_t new_first = Clamp(WholeIndex(std::floor(low)), first, last - 1);
    const double end = std::ceil(high) + 1;
    const int32_t new_last = Clamp(WholeIndex(end), first, last);
    first = std::max(new_first, FirstIndex);
    last = std::min(new_last, EndIndex);
    return;
  }
  // Makes RecordAt read the probes without moving the window. It has to be set back to 0 on each
  // way out, or later sequential reads would bypass the window as well.
  ScanState = kRandomAccessMode;
  first = std::max(first, FirstIndex);
  last = std::min(last, EndIndex);
  if (first >= last) {
    ScanState = 0;
    return;
  }
  // Halving over [low, high] for the value v: equality stops at once; otherwise low ends where v
  // would go. above(a, b) says that a lies beyond b in the direction the values run.
  auto search = [&](int32_t low, int32_t high, double v, bool rising) {
    // For the values 1, 3, 5, 7 and v = 4 the probes are 3 and 5, and low ends at 2, the first
    // value above v. A v beyond all values ends one past high, which the callers cut back to last
    // - 1.
    while (low <= high) {
      const int32_t mid = low + (high - low) / 2;
      const double m = Value(axis, mid);
      if (rising ? m > v : m < v) {
        high = mid - 1;
      } else if (rising ? m < v : m > v) {
        low = mid + 1;
      } else {
        return mid;
      }
    }
    return low;
  };
  if (ascending) {
    // Keeps the nearest record below from, so that a line entering the range keeps its starting
    // point. With 1, 3, 5, 7 and from = 4 the search gives 5 and the walk steps back to 3. The
    // search may stop at any of several equal values; the walk passes the rest.
    if (Value(axis, first) < from) {
      int32_t low = std::min(search(first, last - 1, from, true), last - 1);
      while (low > first && Value(axis, low) >= from) --low;
      first = low;
    }
    // The mirror of the step above: the walk goes forward to the first record beyond to, and last
    // is set one behind it so that this record stays in.
    if (Value(axis, last - 1) > to) {
      int32_t low = std::min(search(first, last - 1, to, true), last - 1);
      while (low < last - 1 && Value(axis, low) <= to) ++low;
      last = low + 1;
    }
  } else {
    // Values fall here, so to cuts the front and from the end. With 7, 5, 3, 1 and limits 2 to 4,
    // first becomes 1 and last 4: 5 and 1 stay as neighbours of 3.
    if (Value(axis, first) > to) {
      int32_t low = std::min(search(first, last - 1, to, false), last - 1);
      while (low > first && Value(axis, low) <= to) --low;
      first = low;
    }
    if (Value(axis, last - 1) < from) {
      int32_t low = std::min(search(first, last - 1, from, false), last - 1);
      while (low < last - 1 && Value(axis, low) >= from) ++low;
      last = low + 1;
    }
  }
  ScanState = 0;
}

// For a counter the index is computed, with its fraction and without limits, so it may lie before
// the first record or behind the last one. With factor 0.5 and offset 10 the value 12.2 gives 4.4.
double tMeasChartData::EstimateIndexOfX(double value) {
  if ((x_order_ & ValueOrder::Direct) != 0 && IsBound() && UsableFactor(XChannel().Factor)) {
    return (value - XChannel().Offset) / XChannel().Factor;
  }
  return TQvChartData::EstimateIndexOfX(value);
}

// IndexAtTime calls this on the reference, so a time base made of a counter is inverted without
// reading a record. The value is expected with the user scaling applied, as the channel's factor
// contains it.
double tMeasChartData::EstimateIndexOfY(double value) {
  if ((y_order_ & ValueOrder::Direct) != 0 && IsBound() && UsableFactor(YChannel().Factor)) {
    return (value - YChannel().Offset) / YChannel().Factor;
  }
  return TQvChartData::EstimateIndexOfY(value);
}

}  // namespace qv::chartwin
