// The sensor catalog: reading a catalog file of 40,000 entries (about 1.6 MB, entries in folders of
// a hundred, in the order a user's saves leave them), against reading the same bytes whole.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/catalog/catalog_file.h"
#include "paired.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace {

constexpr int kEntries = 40000;

const std::string& CatalogPath() {
  // Removed with its contents when the program ends.
  static const qv::testing::ScratchDirectory scratch("bench_sensor_catalog");
  static const std::string path = [] {
    const std::string& directory = scratch.path();
    if (directory.empty()) std::abort();
    std::string text;
    for (int i = 0; i < kEntries; ++i) {
      // Newest saves last: the folders and names are not in catalog order.
      const int k = (i * 7919) % kEntries;
      text += "[AnalogInItem\\Group" + std::to_string(k % 400) + "\\Sensor" + std::to_string(k) + "]\r\n";
      text += "Unit=\"bar\"\r\n_Comment=\"" + std::to_string(k) + "\"\r\n\r\n";
    }
    std::string file = directory + "/Sensors.cat";
    if (!qv::ReplaceFileContents(file, text)) std::abort();
    return file;
  }();
  return path;
}

void BM_ReadCatalog(benchmark::State& state) {
  const std::string& path = CatalogPath();
  qv::bench::RunPaired(
      state, "read_whole_file/ours",
      [&] {
        qv::editor::tCatalog catalog;
        std::string problem;
        catalog.Read(path, &problem);
        if (catalog.size() != kEntries || !problem.empty()) std::abort();
        benchmark::DoNotOptimize(catalog.data());
      },
      [&] {
        std::string text;
        if (!qv::ReadWholeFile(path, text)) std::abort();
        benchmark::DoNotOptimize(text.data());
      });
}
BENCHMARK(BM_ReadCatalog)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
