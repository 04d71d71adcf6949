// Sample rows decoded to doubles and encoded back. Rows: the typical logger row (a sample counter and
// 16 channels of one common type) and a row that mixes every kind of converter. Decoding is timed in
// turn with two references in the same run: a bulk memcpy of the same raw rows (counter
// "of_memcpy"), and the ideal widening loop, hand-written for the typical row's one type, that turns
// the same rows into the same scaled doubles (counter "of_ideal").
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "model/measurement/double_sample.h"
#include "paired.h"
#include "platform/byte_order.h"

namespace {

using namespace qv;

constexpr size_t kRows = 4096;
constexpr int kTypicalChannels = 16;

tMeasSignal Signal(uint32_t type, uint32_t size) {
  tMeasSignal s;
  s.DataType = type;
  s.SampleSize = size;
  s.Factor = 0.5;
  s.Offset = 1.0;
  s.ScalePoints[2] = 10.0;  // a real two-point scaling on top of the calibration
  return s;
}

std::vector<tMeasSignal> TypicalRow(uint32_t type) {
  std::vector<tMeasSignal> signals{Signal(SampleType::Counter, 0)};
  for (int i = 0; i < kTypicalChannels; ++i) signals.push_back(Signal(type, SampleTypeWidth(type)));
  return signals;
}

std::vector<tMeasSignal> MixedRow() {
  return {Signal(SampleType::Counter, 0), Signal(SampleType::U8, 1),     Signal(SampleType::I8, 1),
          Signal(SampleType::U16, 2),     Signal(SampleType::I16, 2),    Signal(SampleType::U32, 4),
          Signal(SampleType::I32, 4),     Signal(SampleType::U64, 8),    Signal(SampleType::I64, 8),
          Signal(SampleType::Single, 4),  Signal(SampleType::Double, 8), Signal(SampleType::Extended, 10)};
}

// Argument: 0 for the mixed row, else the type code of the typical row's channels.
std::vector<tMeasSignal> RowOf(int64_t which) {
  return which == 0 ? MixedRow() : TypicalRow(static_cast<uint32_t>(which));
}

// Rows of valid raw values: each row is encoded from doubles once, before timing.
std::vector<unsigned char> MakeRows(tDoubleSample& sample) {
  std::vector<unsigned char> rows(kRows * sample.RecordSize);
  for (size_t r = 0; r < kRows; ++r) {
    for (uint32_t c = 0; c < sample.ChannelCount; ++c) sample.Values[c] = double((r * 7 + c * 13) % 100);
    sample.Encode();
    std::memcpy(rows.data() + r * sample.RecordSize, sample.Record.get(), sample.RecordSize);
  }
  return rows;
}

void Report(benchmark::State& state, const tDoubleSample& sample) {
  const auto rows = static_cast<double>(state.iterations() * kRows);
  state.counters["rows/s"] = benchmark::Counter(rows, benchmark::Counter::kIsRate);
  state.counters["values/s"] = benchmark::Counter(rows * sample.ChannelCount, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRows * sample.RecordSize));
}

// The typical use: each row read into the raw row buffer, decoded, one value taken.
double DecodeRows(tDoubleSample& sample, const std::vector<unsigned char>& rows) {
  double sum = 0;
  for (size_t r = 0; r < kRows; ++r) {
    std::memcpy(sample.Record.get(), rows.data() + r * sample.RecordSize, sample.RecordSize);
    sample.SampleNumber = static_cast<uint32_t>(r);
    sample.Decode();
    sum += sample.Values[sample.ChannelCount - 1];
  }
  return sum;
}

void BM_DecodeAgainstMemcpy(benchmark::State& state) {
  const auto signals = RowOf(state.range(0));
  tDoubleSample sample;
  sample.SetLayout(signals, false);
  const std::vector<unsigned char> rows = MakeRows(sample);
  std::vector<unsigned char> copy(rows.size());
  bench::RunPaired(
      state, "of_memcpy", [&] { benchmark::DoNotOptimize(DecodeRows(sample, rows)); },
      [&] {
        std::memcpy(copy.data(), rows.data(), rows.size());
        benchmark::ClobberMemory();
      });
  Report(state, sample);
}
BENCHMARK(BM_DecodeAgainstMemcpy)
    ->ArgName("type")
    ->Arg(SampleType::U16)
    ->Arg(0)
    ->UseManualTime();

template <typename T>
T LoadRaw(const unsigned char* p) {
  if constexpr (sizeof(T) == 1) return static_cast<T>(p[0]);
  if constexpr (sizeof(T) == 2) return static_cast<T>(LoadLE16(p));
  if constexpr (std::is_same_v<T, float>) return LoadLEFloat(p);
  if constexpr (std::is_same_v<T, double>) return LoadLEDouble(p);
  if constexpr (sizeof(T) == 4) return static_cast<T>(LoadLE32(p));
}

// The ideal loop: the same rows brought one at a time into a row buffer, as every reader of a
// measurement brings them, and turned into scaled doubles by a loop that knows the channels' type,
// with the factors and offsets in plain arrays.
// With in_place, the loop reads straight from the block of rows instead (counter "of_in_place"):
// a bound that a reader handed whole blocks of rows could reach, beyond what a row reader can.
template <typename T, bool in_place>
double IdealRows(const std::vector<unsigned char>& rows, uint32_t record_size, const double* factor,
                 const double* offset, double* values, uint32_t channels, unsigned char* row_buffer) {
  double sum = 0;
  for (size_t r = 0; r < kRows; ++r) {
    const unsigned char* row = rows.data() + r * record_size;
    if (!in_place) {
      std::memcpy(row_buffer, row, record_size);
      row = row_buffer;
    }
    values[0] = double(static_cast<uint32_t>(r)) * factor[0] + offset[0];
    for (uint32_t c = 1; c < channels; ++c)
      values[c] = double(LoadRaw<T>(row + (c - 1) * sizeof(T))) * factor[c] + offset[c];
    benchmark::ClobberMemory();
    sum += values[channels - 1];
  }
  return sum;
}

template <typename T, bool in_place>
void DecodeAgainstIdeal(benchmark::State& state, uint32_t type) {
  const auto signals = TypicalRow(type);
  tDoubleSample sample;
  sample.SetLayout(signals, false);
  const std::vector<unsigned char> rows = MakeRows(sample);
  std::vector<double> factor, offset;
  for (uint32_t c = 0; c < sample.ChannelCount; ++c) {
    factor.push_back(sample.Channels[c].Factor);
    offset.push_back(sample.Channels[c].Offset);
  }
  // The row buffer and the values start on cache lines, as the decoder's own do: where a buffer
  // starts decides whether a copied row splits a line, which alone moved either side by up to 1.5x.
  struct alignas(64) Buffers {
    double values[kTypicalChannels + 1];
    alignas(64) unsigned char row[kTypicalChannels * 8];
  };
  auto buffers = std::make_unique<Buffers>();
  double* const values = buffers->values;
  unsigned char* const row = buffers->row;
  benchmark::DoNotOptimize(values);
  benchmark::DoNotOptimize(row);
  bench::RunPaired(
      state, in_place ? "of_in_place" : "of_ideal", [&] { benchmark::DoNotOptimize(DecodeRows(sample, rows)); },
      [&] {
        benchmark::DoNotOptimize(
            IdealRows<T, in_place>(rows, sample.RecordSize, factor.data(), offset.data(), values, sample.ChannelCount, row));
      });
  Report(state, sample);
}
#define QV_IDEAL(name, T, type)                                                                          \
  void BM_DecodeAgainstIdeal_##name(benchmark::State& state) { DecodeAgainstIdeal<T, false>(state, type); } \
  BENCHMARK(BM_DecodeAgainstIdeal_##name)->UseManualTime();
QV_IDEAL(u16, uint16_t, SampleType::U16)
QV_IDEAL(i16, int16_t, SampleType::I16)
QV_IDEAL(u8, uint8_t, SampleType::U8)
QV_IDEAL(i32, int32_t, SampleType::I32)
QV_IDEAL(single, float, SampleType::Single)
QV_IDEAL(double, double, SampleType::Double)
#undef QV_IDEAL

void BM_DecodeAgainstInPlace_u16(benchmark::State& state) {
  DecodeAgainstIdeal<uint16_t, true>(state, SampleType::U16);
}
BENCHMARK(BM_DecodeAgainstInPlace_u16)->UseManualTime();

void BM_Encode(benchmark::State& state) {
  const auto signals = RowOf(state.range(0));
  tDoubleSample sample;
  sample.SetLayout(signals, false);
  std::vector<unsigned char> rows(kRows * sample.RecordSize);
  for (auto _ : state) {
    for (size_t r = 0; r < kRows; ++r) {
      for (uint32_t c = 0; c < sample.ChannelCount; ++c) sample.Values[c] = double(r % 100) + c;
      sample.Encode();
      std::memcpy(rows.data() + r * sample.RecordSize, sample.Record.get(), sample.RecordSize);
    }
    benchmark::ClobberMemory();
  }
  Report(state, sample);
}
BENCHMARK(BM_Encode)->ArgName("type")->Arg(SampleType::U16)->Arg(0);

}  // namespace
