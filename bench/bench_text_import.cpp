// The column-text import: MB/s of importing a 100 MB column file (time, three measured columns) into
// a document, against the reference of reading the same bytes through a 32 KiB buffer and parsing
// every number with std::from_chars alone. The import reads the file several times (counting, column
// count, header lines, statistics, samples) and writes the samples to a temporary file, so the ratio
// shows what that costs over one plain pass. QV_BENCH_TEXT_MB sets another size.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/exchange/text_measurement.h"
#include "bench/paired.h"
#include "model/document/document.h"
#include "platform/c_numbers.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace {

std::string InputPath() {
  return qv::testing::TemporaryFolder() + "/bench_text_import.txt";
}

// Builds the file once: a line of names, a line of units, then rows until the size is reached.
size_t InputSize() {
  static const size_t size = [] {
    const char* mb = std::getenv("QV_BENCH_TEXT_MB");
    const size_t target = (mb && *mb ? std::strtoul(mb, nullptr, 10) : 100) * 1000 * 1000;
    std::string text = "Time\tPressure\tSpeed\tTemperature\ns\tbar\trpm\tdegC\n";
    text.reserve(target + 100);
    uint32_t state = 12345;
    for (uint64_t i = 0; text.size() < target; ++i) {
      state = state * 1664525u + 1013904223u;
      text += qv::FormatC("%.3f\t%.4f\t%u\t%.2f\n", static_cast<double>(i) * 0.001, (state % 100000) / 1e4,
                          state >> 20, -40.0 + (state % 16000) / 100.0);
    }
    if (!qv::ReplaceFileContents(InputPath(), text)) std::abort();
    std::atexit([] { ::unlink(InputPath().c_str()); });
    return text.size();
  }();
  return size;
}

// The reference: one pass through a 32 KiB buffer, every number parsed with std::from_chars.
double ParseAll() {
  std::FILE* file = std::fopen(InputPath().c_str(), "rb");
  if (!file) std::abort();
  char buffer[32768 + 64];
  size_t kept = 0;
  double sum = 0;
  for (;;) {
    const size_t got = std::fread(buffer + kept, 1, 32768, file);
    const size_t end = kept + got;
    if (end == 0) break;
    // Parse up to the last line feed; the rest waits for the next block.
    size_t stop = end;
    if (got != 0)
      while (stop > 0 && buffer[stop - 1] != '\n') --stop;
    const char* p = buffer;
    const char* limit = buffer + stop;
    while (p < limit) {
      double value;
      const auto [next, ec] = std::from_chars(p, limit, value);
      if (ec == std::errc()) {
        sum += value;
        p = next;
      } else {
        ++p;
      }
    }
    kept = end - stop;
    std::memmove(buffer, buffer + stop, kept);
    if (got == 0) break;
  }
  std::fclose(file);
  return sum;
}

void BM_TextImport(benchmark::State& state) {
  const size_t bytes = InputSize();
  qv::bench::RunPaired(
      state, "reference/ours",
      [&] {
        qv::Document document;
        if (!qv::app::ImportTextMeasurement(document, InputPath())) std::abort();
        benchmark::DoNotOptimize(document.GetFirstMeasurement());
      },
      [&] { benchmark::DoNotOptimize(ParseAll()); });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
// Ten paired iterations, so that the ratio is not one pair of runs.
BENCHMARK(BM_TextImport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace


