// Sample rows decoded to doubles and encoded back, against copying the same bytes with memcpy.
// Two rows: the typical logger row (a sample counter and 16 unsigned 16-bit channels) and a row
// that mixes every kind of converter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "model/measurement/double_sample.h"

namespace {

using namespace qv;

constexpr size_t kRows = 4096;

tMeasSignal Signal(uint32_t type, uint32_t size) {
  tMeasSignal s;
  s.DataType = type;
  s.SampleSize = size;
  s.Factor = 0.5;
  s.Offset = 1.0;
  s.ScalePoints[2] = 10.0;  // a real two-point scaling on top of the calibration
  return s;
}

std::vector<tMeasSignal> TypicalRow() {
  std::vector<tMeasSignal> signals{Signal(SampleType::Counter, 0)};
  for (int i = 0; i < 16; ++i) signals.push_back(Signal(SampleType::U16, 2));
  return signals;
}

std::vector<tMeasSignal> MixedRow() {
  return {Signal(SampleType::Counter, 0), Signal(SampleType::U8, 1),     Signal(SampleType::I8, 1),
          Signal(SampleType::U16, 2),     Signal(SampleType::I16, 2),    Signal(SampleType::U32, 4),
          Signal(SampleType::I32, 4),     Signal(SampleType::U64, 8),    Signal(SampleType::I64, 8),
          Signal(SampleType::Single, 4),  Signal(SampleType::Double, 8), Signal(SampleType::Extended, 10)};
}

std::vector<tMeasSignal> RowOf(int64_t which) { return which == 0 ? TypicalRow() : MixedRow(); }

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

void BM_Decode(benchmark::State& state) {
  const auto signals = RowOf(state.range(0));
  tDoubleSample sample;
  sample.SetLayout(signals, false);
  const std::vector<unsigned char> rows = MakeRows(sample);
  for (auto _ : state) {
    double sum = 0;
    for (size_t r = 0; r < kRows; ++r) {
      std::memcpy(sample.Record.get(), rows.data() + r * sample.RecordSize, sample.RecordSize);
      sample.SampleNumber = static_cast<uint32_t>(r);
      sample.Decode();
      sum += sample.Values[sample.ChannelCount - 1];
    }
    benchmark::DoNotOptimize(sum);
  }
  Report(state, sample);
}
BENCHMARK(BM_Decode)->ArgName("mixed")->Arg(0)->Arg(1);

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
BENCHMARK(BM_Encode)->ArgName("mixed")->Arg(0)->Arg(1);

// The limit: the same bytes copied row by row into the raw row buffer, without converting.
void BM_MemcpyReference(benchmark::State& state) {
  const auto signals = RowOf(state.range(0));
  tDoubleSample sample;
  sample.SetLayout(signals, false);
  const std::vector<unsigned char> rows = MakeRows(sample);
  for (auto _ : state) {
    for (size_t r = 0; r < kRows; ++r) {
      std::memcpy(sample.Record.get(), rows.data() + r * sample.RecordSize, sample.RecordSize);
      benchmark::ClobberMemory();
    }
  }
  Report(state, sample);
}
BENCHMARK(BM_MemcpyReference)->ArgName("mixed")->Arg(0)->Arg(1);

}  // namespace
