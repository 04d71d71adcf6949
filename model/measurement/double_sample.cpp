#include "model/measurement/double_sample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#include <stdexcept>

#include "platform/byte_order.h"
#include "platform/extended_float.h"

namespace qv {

namespace {

// The converters are chosen by indexing two tables of 256 operations with the type byte, so a row
// is decoded without branching on the type.
using DecodeOp = double (*)(const unsigned char* raw, double current, uint32_t sample_number);
using EncodeOp = void (*)(unsigned char* raw, double value);

// A decode operation returns the channel's new unscaled value; codes without a rule return the
// value the slot already held.
double DecodeNothing(const unsigned char*, double v, uint32_t) { return v; }
double DecodeCounter(const unsigned char*, double, uint32_t n) { return n; }
double DecodeU8(const unsigned char* r, double, uint32_t) { return r[0]; }
double DecodeI8(const unsigned char* r, double, uint32_t) { return static_cast<int8_t>(r[0]); }
double DecodeU16(const unsigned char* r, double, uint32_t) { return LoadLE16(r); }
double DecodeI16(const unsigned char* r, double, uint32_t) { return static_cast<int16_t>(LoadLE16(r)); }
double DecodeU32(const unsigned char* r, double, uint32_t) { return LoadLE32(r); }
double DecodeI32(const unsigned char* r, double, uint32_t) { return static_cast<int32_t>(LoadLE32(r)); }
double DecodeU64(const unsigned char* r, double, uint32_t) { return static_cast<double>(LoadLE64(r)); }
double DecodeI64(const unsigned char* r, double, uint32_t) {
  return static_cast<double>(static_cast<int64_t>(LoadLE64(r)));
}
double DecodeSingle(const unsigned char* r, double, uint32_t) { return LoadLEFloat(r); }
double DecodeDouble(const unsigned char* r, double, uint32_t) { return LoadLEDouble(r); }
double DecodeExtended(const unsigned char* r, double, uint32_t) { return DoubleFromExtended(r); }

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Integers: a value outside the type's range [lo, hi] (tested before rounding) or one that does not
// compare writes nothing; others are rounded half away from zero. The 64-bit types take their upper
// bound exclusive: 2^64 or 2^63 is itself a double that the integer cannot hold.
template <typename T>
void EncodeInteger(unsigned char* r, double v) {
  constexpr bool hi_exclusive = sizeof(T) == 8;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = hi_exclusive ? (std::is_signed_v<T> ? kTwo63 : kTwo64)
                                     : static_cast<double>(std::numeric_limits<T>::max());
  if (!(v >= lo && (hi_exclusive ? v < hi : v <= hi))) return;
  // std::round is exact where floor(v + 0.5) in double arithmetic would round twice.
  T x = static_cast<T>(std::round(v));
  using U = std::make_unsigned_t<T>;
  U u = static_cast<U>(x);
  for (size_t i = 0; i < sizeof(T); ++i) r[i] = static_cast<unsigned char>(u >> (8 * i));
}
void EncodeNothing(unsigned char*, double) {}
void EncodeSingle(unsigned char* r, double v) { StoreLEFloat(r, static_cast<float>(v)); }
void EncodeDouble(unsigned char* r, double v) { StoreLEDouble(r, v); }
void EncodeExtended(unsigned char* r, double v) { ExtendedFromDouble(v, r); }

struct Converter {
  uint32_t width = 0;
  DecodeOp decode = DecodeNothing;
  EncodeOp encode = EncodeNothing;
};

constexpr std::array<Converter, 256> MakeConverters() {
  std::array<Converter, 256> t{};
  t[SampleType::Counter] = {0, DecodeCounter, EncodeNothing};
  t[SampleType::U8] = {1, DecodeU8, EncodeInteger<uint8_t>};
  t[SampleType::I8] = {1, DecodeI8, EncodeInteger<int8_t>};
  t[SampleType::U16] = {2, DecodeU16, EncodeInteger<uint16_t>};
  t[SampleType::I16] = {2, DecodeI16, EncodeInteger<int16_t>};
  t[SampleType::U32] = {4, DecodeU32, EncodeInteger<uint32_t>};
  t[SampleType::I32] = {4, DecodeI32, EncodeInteger<int32_t>};
  t[SampleType::U64] = {8, DecodeU64, EncodeInteger<uint64_t>};
  t[SampleType::I64] = {8, DecodeI64, EncodeInteger<int64_t>};
  t[SampleType::U8Alt] = t[SampleType::U8];
  t[SampleType::I8Alt] = t[SampleType::I8];
  t[SampleType::Single] = {4, DecodeSingle, EncodeSingle};
  t[SampleType::Double] = {8, DecodeDouble, EncodeDouble};
  t[SampleType::Extended] = {10, DecodeExtended, EncodeExtended};
  return t;
}

constexpr std::array<Converter, 256> kConverters = MakeConverters();

// Decoding walks a plan of runs: channels of one type lying back to back at their type's width
// become one run, converted by one operation that loops over its channels, so a row costs one
// indirect call per run and the loop of a run compiles to straight vector code. A run operation
// writes value = raw * factor + offset for each of its channels (the slot's own value in place of
// raw for codes without a rule).
using DecodeRunOp = void (*)(const unsigned char* raw, double* values, const double* factor, const double* offset,
                             uint32_t count, uint32_t sample_number);

template <DecodeOp op, uint32_t width>
void DecodeRun(const unsigned char* __restrict raw, double* __restrict values, const double* __restrict factor,
               const double* __restrict offset, uint32_t count, uint32_t sample_number) {
  if (count == 1) {  // a lone channel goes without the vector loop's set-up
    values[0] = op(raw, values[0], sample_number) * factor[0] + offset[0];
    return;
  }
  for (uint32_t j = 0; j < count; ++j)
    values[j] = op(raw + size_t{j} * width, values[j], sample_number) * factor[j] + offset[j];
}

constexpr std::array<DecodeRunOp, 256> MakeRunOps() {
  std::array<DecodeRunOp, 256> t{};
  t.fill(DecodeRun<DecodeNothing, 0>);
  t[SampleType::Counter] = DecodeRun<DecodeCounter, 0>;
  t[SampleType::U8] = t[SampleType::U8Alt] = DecodeRun<DecodeU8, 1>;
  t[SampleType::I8] = t[SampleType::I8Alt] = DecodeRun<DecodeI8, 1>;
  t[SampleType::U16] = DecodeRun<DecodeU16, 2>;
  t[SampleType::I16] = DecodeRun<DecodeI16, 2>;
  t[SampleType::U32] = DecodeRun<DecodeU32, 4>;
  t[SampleType::I32] = DecodeRun<DecodeI32, 4>;
  t[SampleType::U64] = DecodeRun<DecodeU64, 8>;
  t[SampleType::I64] = DecodeRun<DecodeI64, 8>;
  t[SampleType::Single] = DecodeRun<DecodeSingle, 4>;
  t[SampleType::Double] = DecodeRun<DecodeDouble, 8>;
  t[SampleType::Extended] = DecodeRun<DecodeExtended, 10>;
  return t;
}

constexpr std::array<DecodeRunOp, 256> kRunOps = MakeRunOps();

// The common row in one operation: a lone counter channel, then channels 1 and on of one type back
// to back, each computed as its run operation computes it.
template <DecodeOp op, uint32_t width>
void DecodeCounterRow(const unsigned char* __restrict raw, double* __restrict values, const double* __restrict scale,
                      uint32_t channels, uint32_t sample_number) {
  const double* const factor = scale;
  const double* const offset = scale + channels;
  values[0] = double(sample_number) * factor[0] + offset[0];
  for (uint32_t j = 1; j < channels; ++j)
    values[j] = op(raw + size_t{j - 1} * width, 0.0, sample_number) * factor[j] + offset[j];
}

using RowOp = void (*)(const unsigned char* raw, double* values, const double* scale, uint32_t channels,
                       uint32_t sample_number);

constexpr std::array<RowOp, 256> MakeRowOps() {
  std::array<RowOp, 256> t{};
  t.fill(nullptr);
  t[SampleType::U8] = t[SampleType::U8Alt] = DecodeCounterRow<DecodeU8, 1>;
  t[SampleType::I8] = t[SampleType::I8Alt] = DecodeCounterRow<DecodeI8, 1>;
  t[SampleType::U16] = DecodeCounterRow<DecodeU16, 2>;
  t[SampleType::I16] = DecodeCounterRow<DecodeI16, 2>;
  t[SampleType::U32] = DecodeCounterRow<DecodeU32, 4>;
  t[SampleType::I32] = DecodeCounterRow<DecodeI32, 4>;
  t[SampleType::U64] = DecodeCounterRow<DecodeU64, 8>;
  t[SampleType::I64] = DecodeCounterRow<DecodeI64, 8>;
  t[SampleType::Single] = DecodeCounterRow<DecodeSingle, 4>;
  t[SampleType::Double] = DecodeCounterRow<DecodeDouble, 8>;
  return t;
}

constexpr std::array<RowOp, 256> kRowOps = MakeRowOps();

}  // namespace

uint32_t SampleTypeWidth(uint32_t type) { return kConverters[type & 0xFF].width; }

void tDoubleSample::Release() {
  Replan();
  Channels.reset();
  Values.reset();
  Record.reset();
  ChannelCount = RecordSize = ValuesSize = 0;
  TimeStampChannel = -1;
  TimeStampValue = nullptr;
}

void tDoubleSample::Allocate(uint32_t n, uint32_t record_size) {
  Release();
  if (n == 0) return;
  // A chart's source decodes two values without a row of its own: its block costs what any small
  // allocation costs, where asking for a cache line takes the allocator's slow aligned path.
  auto zeroed = [](size_t bytes) {
    const tCacheLineFree free{bytes <= 16 ? std::align_val_t{16} : std::align_val_t{64}};
    void* p = ::operator new[](bytes, free.Alignment);
    std::memset(p, 0, bytes);
    return std::pair{p, free};
  };
  const auto [values_block, values_free] = zeroed(sizeof(double) * n);
  tCacheLineArray<double> values(static_cast<double*>(values_block), values_free);
  auto channels = std::make_unique<tSampleChannel[]>(n);
  tCacheLineArray<unsigned char> record;
  if (record_size > 0) {
    const auto [record_block, record_free] = zeroed(record_size);
    record = tCacheLineArray<unsigned char>(static_cast<unsigned char*>(record_block), record_free);
  }
  Values = std::move(values);
  Channels = std::move(channels);
  Record = std::move(record);
  ChannelCount = n;
  RecordSize = record_size;
  ValuesSize = 8 * n;
}

void tDoubleSample::SetChannel(uint32_t i, uint32_t type, uint32_t size, double factor, double offset) {
  if (i >= ChannelCount) return;
  Replan();
  tSampleChannel& c = Channels[i];
  c.Type = type & 0xFF;
  c.Size = size;
  c.Factor = factor;
  c.Offset = offset;
}

void tDoubleSample::SetScaling(uint32_t i, uint32_t type, uint32_t size, double x1, double y1, double x2,
                               double y2, double f, double o) {
  double a = 1.0, b = 0.0;
  if (x1 != x2 && y1 != y2) {
    a = (y2 - y1) / (x2 - x1);
    b = y1 - a * x1;
  }
  SetChannel(i, type, size, f * a, a * o + b);
}

void tDoubleSample::LayOut(std::span<const tMeasSignal> signals, bool ignore_calibration, uint32_t extra) {
  uint64_t record_size = 0;
  for (const tMeasSignal& s : signals) record_size += s.SampleSize;
  uint64_t count = signals.size() + uint64_t(signals.empty() ? 0 : extra);
  if (record_size > UINT32_MAX || count > UINT32_MAX / 8) {
    Release();
    throw std::length_error("sample row too large");
  }
  Allocate(static_cast<uint32_t>(count), static_cast<uint32_t>(record_size));
  uint32_t offset = 0;
  for (uint32_t i = 0; i < signals.size(); ++i) {
    const tMeasSignal& s = signals[i];
    Channels[i].Position = offset;
    Replan();
    if (s.Kind == tMeasSignal::kTimeStampKind && TimeStampChannel < 0) {
      TimeStampChannel = static_cast<int32_t>(i);
      // A time-stamp channel of size 0 at the row's end has no bytes to point at.
      TimeStampValue = offset < RecordSize ? Record.get() + offset : nullptr;
    }
    offset += s.SampleSize;
  }
  for (uint32_t i = 0; i < signals.size(); ++i) {
    const tMeasSignal& s = signals[i];
    const double f = ignore_calibration ? 1.0 : s.Factor;
    const double o = ignore_calibration ? 0.0 : s.Offset;
    SetScaling(i, s.DataType, s.SampleSize, s.ScalePoints[1], s.ScalePoints[0], s.ScalePoints[3],
               s.ScalePoints[2], f, o);
  }
}

void tDoubleSample::SetLayout(std::span<const tMeasSignal> signals, bool ignore_calibration) {
  LayOut(signals, ignore_calibration, 0);
}

void tDoubleSample::SetLayoutWithCopy(std::span<const tMeasSignal> signals, bool ignore_calibration,
                                      uint32_t k) {
  LayOut(signals, ignore_calibration, 1);
  if (ChannelCount > 0 && k < ChannelCount - 1) Channels[ChannelCount - 1] = Channels[k];
  Replan();
}

void tDoubleSample::BuildPlan() {
  plan_.reset();
  plan_runs_ = 0;
  row_op_ = nullptr;
  scale_.reset();
  if (ChannelCount == 0) {
    plan_valid_ = true;
    return;
  }
  auto plan = std::make_unique<PlanRun[]>(ChannelCount);
  auto scale = std::make_unique<double[]>(2 * size_t{ChannelCount});
  uint32_t runs = 0;
  uint64_t position = 0;
  for (uint32_t i = 0; i < ChannelCount; ++i) {
    const tSampleChannel& c = Channels[i];
    scale[i] = c.Factor;
    scale[ChannelCount + i] = c.Offset;
    // A type that would reach past the row converts nothing: such a channel runs as code 0.
    const bool inside = position + kConverters[c.Type & 0xFF].width <= RecordSize;
    const uint8_t type = static_cast<uint8_t>(inside ? c.Type & 0xFF : 0);
    const uint32_t width = kConverters[type].width;
    // A channel joins the run before it when both have the same type and, for types with bytes,
    // when every size equals the type's width and the channel starts where the run ends.
    if (runs > 0) {
      PlanRun& last = plan[runs - 1];
      const bool joins =
          last.type == type && (width == 0 || (last.size_matches && c.Size == width &&
                                               position == last.position + uint64_t{last.count} * width));
      if (joins) {
        ++last.count;
        position += c.Size;
        continue;
      }
    }
    const auto start = static_cast<uint32_t>(std::min<uint64_t>(position, RecordSize));
    plan[runs++] = PlanRun{type, c.Size == width, start, i, 1};
    position += c.Size;
  }
  // A lone counter first and one run of a stored type after it: the common row.
  if (runs == 2 && plan[0].type == SampleType::Counter && plan[0].count == 1 && plan[1].first == 1) {
    row_op_ = kRowOps[plan[1].type];
    row_type_ = plan[1].type == SampleType::U8Alt ? SampleType::U8
                : plan[1].type == SampleType::I8Alt ? SampleType::I8
                                                    : plan[1].type;
    row_position_ = plan[1].position;
  }
  plan_ = std::move(plan);
  scale_ = std::move(scale);
  plan_runs_ = runs;
  plan_valid_ = true;
  fast_row_ = row_op_ != nullptr ? row_type_ : 0;
}

void tDoubleSample::DecodePlan() {
  if (!plan_valid_) {
    BuildPlan();
    if (fast_row_ != 0) return Decode();  // the first row takes the same path as the rows after it
  }
  if (row_op_ != nullptr)
    return row_op_(Record.get() + row_position_, Values.get(), scale_.get(), ChannelCount, SampleNumber);
  const unsigned char* const record = Record.get();
  double* const values = Values.get();
  const double* const factor = scale_.get();
  const double* const offset = factor + ChannelCount;
  const PlanRun* const plan = plan_.get();
  const uint32_t runs = plan_runs_;
  for (uint32_t r = 0; r < runs; ++r) {
    const PlanRun& run = plan[r];
    const uint32_t i = run.first;
    // A lone counter, the common first channel, needs no call.
    if (run.type == SampleType::Counter && run.count == 1) {
      values[i] = double(SampleNumber) * factor[i] + offset[i];
      continue;
    }
    kRunOps[run.type](record + run.position, values + i, factor + i, offset + i, run.count, SampleNumber);
  }
}

double tDoubleSample::RawValue(uint32_t i, const unsigned char* row, uint32_t sample_number) const {
  if (i >= ChannelCount) return 0.0;
  const tSampleChannel& c = Channels[i];
  const Converter& op = kConverters[c.Type & 0xFF];
  if (op.decode == DecodeNothing || uint64_t{c.Position} + op.width > RecordSize) return 0.0;
  return op.decode((row != nullptr ? row : Record.get()) + c.Position, 0.0, sample_number);
}

namespace {

using ColumnOp = void (*)(const unsigned char* raw, size_t stride, uint32_t count, uint32_t first_number,
                          double factor, double offset, double* out);

template <DecodeOp op>
void DecodeColumnOf(const unsigned char* raw, size_t stride, uint32_t count, uint32_t first_number, double factor,
                    double offset, double* out) {
  for (uint32_t k = 0; k < count; ++k) out[k] = op(raw + k * stride, 0.0, first_number + k) * factor + offset;
}

constexpr std::array<ColumnOp, 256> MakeColumnOps() {
  std::array<ColumnOp, 256> t{};
  t.fill(nullptr);
  t[SampleType::Counter] = DecodeColumnOf<DecodeCounter>;
  t[SampleType::U8] = t[SampleType::U8Alt] = DecodeColumnOf<DecodeU8>;
  t[SampleType::I8] = t[SampleType::I8Alt] = DecodeColumnOf<DecodeI8>;
  t[SampleType::U16] = DecodeColumnOf<DecodeU16>;
  t[SampleType::I16] = DecodeColumnOf<DecodeI16>;
  t[SampleType::U32] = DecodeColumnOf<DecodeU32>;
  t[SampleType::I32] = DecodeColumnOf<DecodeI32>;
  t[SampleType::U64] = DecodeColumnOf<DecodeU64>;
  t[SampleType::I64] = DecodeColumnOf<DecodeI64>;
  t[SampleType::Single] = DecodeColumnOf<DecodeSingle>;
  t[SampleType::Double] = DecodeColumnOf<DecodeDouble>;
  t[SampleType::Extended] = DecodeColumnOf<DecodeExtended>;
  return t;
}

constexpr std::array<ColumnOp, 256> kColumnOps = MakeColumnOps();

}  // namespace

void tDoubleSample::DecodeColumn(uint32_t i, const unsigned char* rows, size_t stride, uint32_t count,
                                 uint32_t first_number, double factor, double offset, double* out) const {
  const tSampleChannel* c = i < ChannelCount ? &Channels[i] : nullptr;
  const ColumnOp op = c != nullptr ? kColumnOps[c->Type & 0xFF] : nullptr;
  if (op == nullptr || uint64_t{c->Position} + kConverters[c->Type & 0xFF].width > RecordSize) {
    for (uint32_t k = 0; k < count; ++k) out[k] = offset;
    return;
  }
  op(rows + c->Position, stride, count, first_number, factor, offset, out);
}

void tDoubleSample::Encode() {
  unsigned char* const record = Record.get();
  tSampleChannel* const channels = Channels.get();
  double* const values = Values.get();
  uint64_t position = 0;
  for (uint32_t i = 0; i < ChannelCount; ++i) {
    const tSampleChannel& c = channels[i];
    const Converter& op = kConverters[c.Type];
    const double v = (values[i] - c.Offset) / c.Factor;
    values[i] = v;
    if (position + op.width <= RecordSize) op.encode(record + position, v);
    position += c.Size;
  }
}

void GetTypeScaling(uint32_t type, double lo, double hi, double& factor, double& offset) {
  if (hi - lo < 1e-12) {
    factor = 1.0;
    offset = lo;
    return;
  }
  double maximum = 0;
  bool is_signed = false;
  switch (type) {
    case 2: case 16: maximum = 255.0; break;
    case 4: case 18: maximum = 65535.0; break;
    case 6: case 20: maximum = 4294967295.0; break;
    case 8: case 22: maximum = kTwo64; break;
    case 3: case 17: maximum = 127.0, is_signed = true; break;
    case 5: case 19: maximum = 32767.0, is_signed = true; break;
    case 7: case 21: maximum = 2147483647.0, is_signed = true; break;
    case 9: case 23: maximum = kTwo63, is_signed = true; break;
    default:
      factor = 1.0;
      offset = 0.0;
      return;
  }
  if (is_signed) {
    factor = std::max(std::fabs(lo), std::fabs(hi)) / maximum;
    offset = 0.0;
  } else {
    factor = (hi - lo) / maximum;
    offset = lo;
  }
}

}  // namespace qv
