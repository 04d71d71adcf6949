// Reader and writer of whole sample rows: lays a row out from a measurement's signal list and turns
// one raw row into one double per signal (Decode) and back (Encode), through per-type converters,
// the channel's calibration factor and offset and the signal's two-point scaling.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Frees a block that tDoubleSample allocated on a cache line of its own, or on the allocator's own
// 16-byte alignment for a block of up to 16 bytes, which no line boundary can split there either.
struct tCacheLineFree {
  std::align_val_t Alignment{64};
  void operator()(void* p) const noexcept { ::operator delete[](p, Alignment); }
};
template <typename T>
using tCacheLineArray = std::unique_ptr<T[], tCacheLineFree>;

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
  // Rows of 8-, 16- and 32-bit integers, singles and doubles, whose loops cost little beside a call,
  // are decoded in place.
  void Decode() {
    switch (fast_row_) {
      case 0: return DecodePlan();
      case SampleType::U8: return DecodeRowOf<uint8_t>(Record.get() + row_position_);
      case SampleType::I8: return DecodeRowOf<int8_t>(Record.get() + row_position_);
      case SampleType::U16: return DecodeRowOf<uint16_t>(Record.get() + row_position_);
      case SampleType::I16: return DecodeRowOf<int16_t>(Record.get() + row_position_);
      case SampleType::I32: return DecodeRowOf<int32_t>(Record.get() + row_position_);
      case SampleType::Single: return DecodeRowOf<float>(Record.get() + row_position_);
      case SampleType::Double: return DecodeRowOf<double>(Record.get() + row_position_);
      default: return row_op_(Record.get() + row_position_, Values.get(), scale_.get(), ChannelCount, SampleNumber);
    }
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
  // Both start on a cache line: a row copied into Record and read back splits no line that it could
  // fit in, so the reads are served from the copy's stores, and the values a row gives share the least lines.
  tCacheLineArray<double> Values;
  tCacheLineArray<unsigned char> Record;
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
  void Replan() {  // the channels changed: the plan is made again at the next Decode
    plan_valid_ = false;
    fast_row_ = 0;
  }
  void DecodePlan();
  // The common row of channels of type T (little-endian), as the row operation computes it. Where
  // SSE2 is there, four or eight values are widened together: the conversions are exact and the multiply and
  // the add are rounded apart, as in the loop for the rest, so the doubles are the same bit for bit.
  // The explicit steps leave out the overlap checks and the remainder handling that a loop the
  // compiler vectorises puts around a row's few values.
  template <typename T>
  void DecodeRowOf(const unsigned char* __restrict raw) {
    double* __restrict const values = Values.get();
    const double* __restrict const factor = scale_.get();
    const double* __restrict const offset = factor + ChannelCount;
    const uint32_t channels = ChannelCount;
    values[0] = double(SampleNumber) * factor[0] + offset[0];
    uint32_t j = 1;
#if defined(__SSE2__)
    // Scales four values held as two pairs of doubles into values[k..k+3].
    auto store4 = [&](uint32_t k, __m128d lo, __m128d hi) {
      _mm_storeu_pd(values + k, _mm_add_pd(_mm_mul_pd(lo, _mm_loadu_pd(factor + k)), _mm_loadu_pd(offset + k)));
      _mm_storeu_pd(values + k + 2,
                    _mm_add_pd(_mm_mul_pd(hi, _mm_loadu_pd(factor + k + 2)), _mm_loadu_pd(offset + k + 2)));
    };
    auto store4_int = [&](uint32_t k, __m128i x) {  // four 32-bit integers
      store4(k, _mm_cvtepi32_pd(x), _mm_cvtepi32_pd(_mm_shuffle_epi32(x, 0xEE)));
    };
    // Eight 16-bit integers as two quads of 32-bit ones.
    auto store8_int16 = [&](uint32_t k, __m128i x) {
      if constexpr (std::is_signed_v<T>) {
        store4_int(k, _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        store4_int(k + 4, _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
      } else {
        store4_int(k, _mm_unpacklo_epi16(x, _mm_setzero_si128()));
        store4_int(k + 4, _mm_unpackhi_epi16(x, _mm_setzero_si128()));
      }
    };
    if constexpr (sizeof(T) == 1) {
      // Sixteen bytes a step, one load.
      for (; j + 16 <= channels; j += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + (j - 1)));
        if constexpr (std::is_signed_v<T>) {
          store8_int16(j, _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8));
          store8_int16(j + 8, _mm_srai_epi16(_mm_unpackhi_epi8(x, x), 8));
        } else {
          store8_int16(j, _mm_unpacklo_epi8(x, _mm_setzero_si128()));
          store8_int16(j + 8, _mm_unpackhi_epi8(x, _mm_setzero_si128()));
        }
      }
    }
    if constexpr (sizeof(T) <= 2) {
      // Eight values a step: one load, widened to 16 and then 32 bits.
      for (; j + 8 <= channels; j += 8) {
        const unsigned char* const v = raw + size_t{j - 1} * sizeof(T);
        __m128i x;  // eight 16-bit integers
        if constexpr (sizeof(T) == 2) {
          x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
        } else {
          const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v));
          x = std::is_signed_v<T> ? _mm_srai_epi16(_mm_unpacklo_epi8(w, w), 8) : _mm_unpacklo_epi8(w, _mm_setzero_si128());
        }
        store8_int16(j, x);
      }
    } else {
      for (; j + 4 <= channels; j += 4) {
        const unsigned char* const v = raw + size_t{j - 1} * sizeof(T);
        if constexpr (std::is_same_v<T, double>) {
          store4(j, _mm_loadu_pd(reinterpret_cast<const double*>(v)), _mm_loadu_pd(reinterpret_cast<const double*>(v) + 2));
        } else if constexpr (std::is_same_v<T, float>) {
          const __m128 x = _mm_loadu_ps(reinterpret_cast<const float*>(v));
          store4(j, _mm_cvtps_pd(x), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
        } else {
          store4_int(j, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
        }
      }
    }
#endif
    for (; j < channels; ++j) {
      const unsigned char* const v = raw + size_t{j - 1} * sizeof(T);
      double x;
      if constexpr (std::is_same_v<T, double>) {
        x = LoadLEDouble(v);
      } else if constexpr (std::is_same_v<T, float>) {
        x = LoadLEFloat(v);
      } else if constexpr (sizeof(T) == 4) {
        x = static_cast<T>(LoadLE32(v));
      } else if constexpr (sizeof(T) == 2) {
        x = static_cast<T>(LoadLE16(v));
      } else {
        x = static_cast<T>(v[0]);
      }
      values[j] = x * factor[j] + offset[j];
    }
  }
  void Release();
  void LayOut(std::span<const tMeasSignal> signals, bool ignore_calibration, uint32_t extra);

  std::unique_ptr<PlanRun[]> plan_;
  uint32_t plan_runs_ = 0;
  std::unique_ptr<double[]> scale_;  // the channels' factors, then their offsets
  bool plan_valid_ = false;
  uint32_t fast_row_ = 0;  // while the plan holds and has a row operation, the row's type; else 0
  RowOp row_op_ = nullptr;  // set by BuildPlan for the common row
  uint32_t row_type_ = 0;   // the type of its channels
  uint32_t row_position_ = 0;
};

// Factor and offset that map the integer range of a type onto the physical range [lo, hi].
void GetTypeScaling(uint32_t type, double lo, double hi, double& factor, double& offset);

}  // namespace qv
