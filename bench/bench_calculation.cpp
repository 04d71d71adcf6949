// A calculation run with a trivial module (one new signal, no record callbacks) over a logger
// measurement of a counter and 16 unsigned 16-bit channels, in samples x signals per second, against
// a plain read of the same stored bytes. The module costs next to nothing, so the run's figure is
// what its passes through the cache file cost: decoding into 64-bit float records, the module's
// window over them, encoding back. A second reference moves the same bytes through a file the way
// the run's passes do (write the cache, read it into one window and write it back, read it, write
// the result), without converting anything: the bandwidth the run can at best reach.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "model/calc/calc_run.h"
#include "model/files/binary_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "model/settings/settings.h"
#include "paired.h"
#include "testing/scratch_directory.h"

namespace {

using namespace qv;

constexpr uint32_t kRecords = 1u << 20;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kSignals = kChannels + 1;

// A scratch folder for the settings, the temporary files and the data, removed at the end.
class Scratch {
 public:
  Scratch() {
    std::filesystem::create_directories(dir_ + "/registry");
    std::filesystem::create_directories(dir_ + "/tmp");
    ::setenv("QUORVIK_REGISTRY_DIR", (dir_ + "/registry").c_str(), 1);
    ::setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
    SetDirectory("Calc", QV_BENCH_CALC_MODULES);
  }
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

 private:
  qv::testing::ScratchDirectory scratch_{"bench_calculation"};
  const std::string& dir_ = scratch_.path();
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// The document with the measurement to calculate; its data file is written once.
struct Source {
  Document document;
  tMeasurementNode* measurement = nullptr;
  std::string rules;

  Source() {
    Scratch& scratch = TheScratch();
    measurement = document.GetMeasurement(document.AddMeasurement(kSignals));
    measurement->Signals[0].DataType = SampleType::Counter;
    measurement->Signals[0].SampleSize = 0;
    for (uint32_t c = 1; c < kSignals; ++c) {
      tMeasSignal& s = measurement->Signals[c];
      s.Name = "C" + std::to_string(c);
      s.Factor = 0.5;
      s.ScalePoints[2] = 10.0;
    }
    tDoubleSample sample;
    sample.SetLayout(std::span<const tMeasSignal>(measurement->Signals.begin(), measurement->Signals.end()), false);
    const std::string data = scratch.File("source.dat");
    FILE* f = std::fopen(data.c_str(), "wb");
    for (uint32_t r = 0; r < kRecords; ++r) {
      for (uint32_t c = 1; c < kSignals; ++c) sample.Values[c] = double((r * 7 + c * 13) % 60000) * 5.0;
      sample.Encode();
      std::fwrite(sample.Record.get(), 1, sample.RecordSize, f);
    }
    std::fclose(f);
    measurement->SampleCount = kRecords;
    measurement->Data.DataFileName = data;
    measurement->Data.DataSize = kRecords * sample.RecordSize;
    rules = scratch.File("trivial.cdf");
    f = std::fopen(rules.c_str(), "wb");
    std::fputs("[Rules]\nDef0=Index,calc_trivial_module\nInclude=*\n", f);
    std::fclose(f);
  }
};

Source& TheSource() {
  static Source source;
  return source;
}

void Report(benchmark::State& state) {
  const double values = double(state.iterations()) * kRecords * kSignals;
  state.counters["samples*signals/s"] = benchmark::Counter(values, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(state.iterations()) * TheSource().measurement->Data.DataSize);
}

void BM_CalculationRun(benchmark::State& state) {
  Source& source = TheSource();
  for (auto _ : state) {
    if (CalculateMeasurement(source.document, source.rules, source.measurement) != 0) {
      state.SkipWithError("the run failed");
      break;
    }
    TreeNode* root = source.document.MeasurementsRoot();
    source.document.DeleteNode(root->Child(root->ChildCount() - 1));
  }
  Report(state);
}
BENCHMARK(BM_CalculationRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The stored bytes read front to back through a 1 MiB buffer.
void BM_PlainRead(benchmark::State& state) {
  Source& source = TheSource();
  std::vector<char> buffer(1048576);
  for (auto _ : state) {
    const int in = ::open(source.measurement->Data.DataFileName.c_str(), O_RDONLY);
    uint64_t sum = 0;
    for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) sum += static_cast<unsigned char>(buffer[n - 1]);
    ::close(in);
    benchmark::DoNotOptimize(sum);
  }
  Report(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The run's file traffic without the conversions: 64-bit float records of the source signals and
// the new one, the result as large as the stored records.
void BM_PlainCacheTraffic(benchmark::State& state) {
  Source& source = TheSource();
  const size_t cache_bytes = size_t{kRecords} * (kSignals + 1) * 8;
  const size_t result_bytes = source.measurement->Data.DataSize;
  const std::string cache = TheScratch().File("tmp/cache.bin");
  const std::string result = TheScratch().File("tmp/result.bin");
  std::vector<char> buffer(1048576, 1);
  auto write_file = [&](const std::string& path, size_t bytes) {
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (size_t done = 0; done < bytes; done += buffer.size())
      benchmark::DoNotOptimize(::write(out, buffer.data(), std::min(buffer.size(), bytes - done)));
    ::close(out);
  };
  for (auto _ : state) {
    write_file(cache, cache_bytes);
    std::unique_ptr<char[]> window(new char[cache_bytes]);
    int fd = ::open(cache.c_str(), O_RDWR);
    benchmark::DoNotOptimize(::pread(fd, window.get(), cache_bytes, 0));
    for (size_t i = 0; i < cache_bytes; i += 4096) window[i] = 2;
    benchmark::DoNotOptimize(::pwrite(fd, window.get(), cache_bytes, 0));
    ::close(fd);
    window.reset();
    fd = ::open(cache.c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
    write_file(result, result_bytes);
    ::unlink(cache.c_str());
    ::unlink(result.c_str());
  }
  Report(state);
}
BENCHMARK(BM_PlainCacheTraffic)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ideal single pass the run is measured against: each stored record read, decoded, the new
// signal's value (the record number, as the trivial module gives it) computed, every value encoded
// into the result's layout and written, in one pass through 1 MiB buffers. Timed in turn with the
// run; the counter "of_ideal" is the ideal pass's time over the run's.
void BM_CalculationAgainstIdealPass(benchmark::State& state) {
  Source& source = TheSource();
  tMeasurement& m = *source.measurement;
  std::vector<tMeasSignal> outputs(m.Signals.begin(), m.Signals.end());
  tMeasSignal added;
  added.Name = "Index";
  added.DataType = SampleType::Double;
  added.SampleSize = 8;
  outputs.push_back(added);
  const std::string result = TheScratch().File("tmp/ideal.bin");
  auto ideal = [&] {
    tDoubleSample in, out;
    in.SetLayout(std::span<const tMeasSignal>(m.Signals.begin(), m.Signals.end()), m.IgnoreCalibration);
    out.SetLayout(outputs, m.IgnoreCalibration);
    tBinaryFile input, output;
    if (!input.OpenRead(m.Data.DataFileName) || !output.OpenWrite(result)) std::abort();
    for (uint32_t r = 0; r < kRecords && input.Read(in.Record.get(), in.RecordSize); ++r) {
      in.SampleNumber = r;
      in.Decode();
      std::copy(in.Values.get(), in.Values.get() + kSignals, out.Values.get());
      out.Values[kSignals] = double(r);
      out.Encode();
      output.Write(out.Record.get(), out.RecordSize);
    }
    input.Close();
    output.Close();
    ::unlink(result.c_str());
  };
  auto run = [&] {
    if (CalculateMeasurement(source.document, source.rules, source.measurement) != 0) std::abort();
    TreeNode* root = source.document.MeasurementsRoot();
    source.document.DeleteNode(root->Child(root->ChildCount() - 1));
  };
  qv::bench::RunPaired(state, "of_ideal", run, ideal);
  Report(state);
}
BENCHMARK(BM_CalculationAgainstIdealPass)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(3.0);

}  // namespace
