#include "model/measurement/double_sample.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// Integers: a value outside [lo, hi] (tested before rounding) or one that does not compare writes
// nothing; others are rounded half away from zero. hi_exclusive marks the 64-bit types, whose
// upper bound 2^64 or 2^63 is itself a double that the integer cannot hold.
template <typename T, double lo, double hi, bool hi_exclusive>
void EncodeInteger(unsigned char* r, double v) {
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

constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

struct Converter {
  uint32_t width = 0;
  DecodeOp decode = DecodeNothing;
  EncodeOp encode = EncodeNothing;
};

constexpr std::array<Converter, 256> MakeConverters() {
  std::array<Converter, 256> t{};
  t[SampleType::Counter] = {0, DecodeCounter, EncodeNothing};
  t[SampleType::U8] = {1, DecodeU8, EncodeInteger<uint8_t, 0.0, 255.0, false>};
  t[SampleType::I8] = {1, DecodeI8, EncodeInteger<int8_t, -128.0, 127.0, false>};
  t[SampleType::U16] = {2, DecodeU16, EncodeInteger<uint16_t, 0.0, 65535.0, false>};
  t[SampleType::I16] = {2, DecodeI16, EncodeInteger<int16_t, -32768.0, 32767.0, false>};
  t[SampleType::U32] = {4, DecodeU32, EncodeInteger<uint32_t, 0.0, 4294967295.0, false>};
  t[SampleType::I32] = {4, DecodeI32, EncodeInteger<int32_t, -2147483648.0, 2147483647.0, false>};
  t[SampleType::U64] = {8, DecodeU64, EncodeInteger<uint64_t, 0.0, kTwo64, true>};
  t[SampleType::I64] = {8, DecodeI64, EncodeInteger<int64_t, -kTwo63, kTwo63, true>};
  t[SampleType::U8Alt] = t[SampleType::U8];
  t[SampleType::I8Alt] = t[SampleType::I8];
  t[SampleType::Single] = {4, DecodeSingle, EncodeSingle};
  t[SampleType::Double] = {8, DecodeDouble, EncodeDouble};
  t[SampleType::Extended] = {10, DecodeExtended, EncodeExtended};
  return t;
}

constexpr std::array<Converter, 256> kConverters = MakeConverters();

}  // namespace

uint32_t SampleTypeWidth(uint32_t type) { return kConverters[type & 0xFF].width; }

void tDoubleSample::Release() {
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
  auto values = std::make_unique<double[]>(n);
  auto channels = std::make_unique<tSampleChannel[]>(n);
  std::unique_ptr<unsigned char[]> record;
  if (record_size > 0) record = std::make_unique<unsigned char[]>(record_size);
  Values = std::move(values);
  Channels = std::move(channels);
  Record = std::move(record);
  ChannelCount = n;
  RecordSize = record_size;
  ValuesSize = 8 * n;
}

void tDoubleSample::SetChannel(uint32_t i, uint32_t type, uint32_t size, double factor, double offset) {
  if (i >= ChannelCount) return;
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
}

void tDoubleSample::Decode() {
  unsigned char* const record = Record.get();
  tSampleChannel* const channels = Channels.get();
  double* const values = Values.get();
  uint64_t position = 0;
  for (uint32_t i = 0; i < ChannelCount; ++i) {
    const tSampleChannel& c = channels[i];
    const Converter& op = kConverters[c.Type];
    double v = values[i];
    if (position + op.width <= RecordSize) v = op.decode(record + position, v, SampleNumber);
    values[i] = v * c.Factor + c.Offset;
    position += c.Size;
  }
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
