// Reader and writer of whole sample rows: lays a row out from a measurement's signal list and turns
// one raw row into one double per signal (Decode) and back (Encode), through per-type converters,
// the channel's calibration factor and offset and the signal's two-point scaling.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "model/measurement/meas_signal.h"
#include "platform/byte_order.h"

namespace qv {

struct tSampleChannel {
  uint32_t Type = 0;      // low byte of the data type code
  uint32_t Size = 0;      // bytes of the channel in the row
  uint32_t Position = 0;  // offset of the channel's bytes in the row
  double Factor = 0.0;
  double Offset = 0.0;
};

// Bytes that the raw value of a type code occupies (0 for codes without bytes or without a rule).
uint32_t SampleTypeWidth(uint32_t type);

class tDoubleSample {
 public:
  tDoubleSample() = default;
  tDoubleSample(const tDoubleSample&) = delete;
  tDoubleSample& operator=(const tDoubleSample&) = delete;

  // Releases the old arrays; for n > 0 allocates n zeroed values and channels and a zeroed raw row
  // of record_size bytes (none when 0). Sets no time-stamp channel. On an allocation failure the
  // reader is left empty and the exception propagates.
  void Allocate(uint32_t n, uint32_t record_size);
  // Type (its low byte), size, factor and offset of channel i; nothing for i out of range.
  void SetChannel(uint32_t i, uint32_t type, uint32_t size, double factor, double offset);
  // Channel i maps raw through the calibration (f, o) to the electrical value and through the line
  // by (x1, y1), (x2, y2) to the physical value; a degenerate line is the identity.
  void SetScaling(uint32_t i, uint32_t type, uint32_t size, double x1, double y1, double x2, double y2,
                  double f, double o);
  // One channel per signal, laid out back to back in signal order; the first signal of the
  // time-stamp kind becomes the time-stamp channel. With ignore_calibration the signals' Factor
  // and Offset are not applied.
  void SetLayout(std::span<const tMeasSignal> signals, bool ignore_calibration);
  // As SetLayout, with one extra last channel that copies channel k. Such a layout is read through
  // the channel descriptors, not through Decode or Encode.
  void SetLayoutWithCopy(std::span<const tMeasSignal> signals, bool ignore_calibration, uint32_t k);

  // Record -> Values. Each channel reads its type's width at its position (even where that is wider
  // than its size) and the position advances by its size. A channel whose type would reach past the
  // row converts nothing; its value slot keeps its content and is still scaled. Decode follows the
  // channels as Allocate, SetChannel, SetScaling and the layouts set them: it turns them into a plan
  // of runs once, after each such change, so a channel descriptor written directly is not seen.
  // The common row, a counter followed by channels of one type, is decoded by one call.
  // Rows of 8- and 16-bit channels, whose loops cost little beside a call, are decoded in place.
  void Decode() {
    if (plan_valid_ && row_op_ != nullptr) {
      const unsigned char* const raw = Record.get() + row_position_;
      switch (row_type_) {
        case SampleType::U8: return DecodeNarrowRow<uint8_t>(raw);
        case SampleType::I8: return DecodeNarrowRow<int8_t>(raw);
        case SampleType::U16: return DecodeNarrowRow<uint16_t>(raw);
        case SampleType::I16: return DecodeNarrowRow<int16_t>(raw);
        default: return row_op_(raw, Values.get(), scale_.get(), ChannelCount, SampleNumber);
      }
    }
    DecodePlan();
  }
  // Values -> Record; Values are left holding the unscaled numbers. A value that does not fit an
  // integer type leaves the bytes as they were.
  void Encode();
  // The unscaled value of channel i in a row of RecordSize bytes (Record when none is given): its
  // type's converter applied to its field (the sample number for counters); 0 for a channel out of
  // range, a code without a rule, or a field that would reach past the row. Readers that need one or
  // two channels of a row use it instead of Decode.
  double RawValue(uint32_t i, const unsigned char* row = nullptr) const { return RawValue(i, row, SampleNumber); }
  // The same with the sample number given, for readers shared between threads.
  double RawValue(uint32_t i, const unsigned char* row, uint32_t sample_number) const;
  // Channel i of count rows lying stride bytes apart from rows on, each value times factor plus
  // offset, into out; counters count from first_number. Fields past a row give offset.
  void DecodeColumn(uint32_t i, const unsigned char* rows, size_t stride, uint32_t count, uint32_t first_number,
                    double factor, double offset, double* out) const;

  std::unique_ptr<tSampleChannel[]> Channels;
  uint32_t ChannelCount = 0;
  std::unique_ptr<double[]> Values;
  std::unique_ptr<unsigned char[]> Record;
  uint32_t RecordSize = 0;
  uint32_t ValuesSize = 0;
  uint32_t SampleNumber = 0;  // set by the caller before Decode: the value of counter channels
  int32_t TimeStampChannel = -1;
  unsigned char* TimeStampValue = nullptr;  // the time-stamp channel's bytes inside Record

 private:
  // A run of channels decoded by one operation: count channels from first on, of one type, whose
  // values lie back to back from position on.
  struct PlanRun {
    uint8_t type;
    bool size_matches;  // the channels' sizes equal the type's width, so further ones may join
    uint32_t position;
    uint32_t first;
    uint32_t count;
  };
  // Decodes a row of a counter followed by channels of one type lying back to back from raw on.
  using RowOp = void (*)(const unsigned char* raw, double* values, const double* scale, uint32_t channels,
                         uint32_t sample_number);
  void BuildPlan();
  void DecodePlan();
  // The common row of channels of type T (little-endian), as the row operation computes it.
  template <typename T>
  void DecodeNarrowRow(const unsigned char* __restrict raw) {
    double* __restrict const values = Values.get();
    const double* __restrict const factor = scale_.get();
    const double* __restrict const offset = factor + ChannelCount;
    const uint32_t channels = ChannelCount;
    values[0] = double(SampleNumber) * factor[0] + offset[0];
    for (uint32_t j = 1; j < channels; ++j) {
      const unsigned char* const v = raw + size_t{j - 1} * sizeof(T);
      const T x = sizeof(T) == 1 ? static_cast<T>(v[0]) : static_cast<T>(LoadLE16(v));
      values[j] = double(x) * factor[j] + offset[j];
    }
  }
  void Release();
  void LayOut(std::span<const tMeasSignal> signals, bool ignore_calibration, uint32_t extra);

  std::unique_ptr<PlanRun[]> plan_;
  uint32_t plan_runs_ = 0;
  std::unique_ptr<double[]> scale_;  // the channels' factors, then their offsets
  bool plan_valid_ = false;
  RowOp row_op_ = nullptr;  // set by BuildPlan for the common row
  uint32_t row_type_ = 0;   // the type of its channels
  uint32_t row_position_ = 0;
};

// Factor and offset that map the integer range of a type onto the physical range [lo, hi].
void GetTypeScaling(uint32_t type, double lo, double hi, double& factor, double& offset);

}  // namespace qv
