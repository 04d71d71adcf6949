// Settings hives with very many entries in one key: opening a hive of 80,000 sibling keys and one of
// 80,000 values (each read anew, as after another process changed it), against reading the same
// bytes whole.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "platform/safe_file.h"

namespace {

constexpr int kEntries = 80000;

// A registry folder of this program, removed when it ends.
struct Folder {
  std::string path;
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_registry_XXXXXX";
    if (!mkdtemp(path.data())) std::abort();
    ::setenv("QUORVIK_REGISTRY_DIR", path.c_str(), 1);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

std::string HiveText(bool keys, int round) {
  std::string text = "QUORVIK-REGISTRY 1\nkey\nvalue \"Round\" dword " + std::to_string(round) + "\nkey \"Big\"\n";
  for (int i = 0; i < kEntries; ++i) {
    if (keys) {
      text += "key \"Big\" \"Sub" + std::to_string(i) + "\"\n";
    } else {
      text += "value \"Value" + std::to_string(i) + "\" sz \"" + std::to_string(i) + "\"\n";
    }
  }
  return text;
}

// Each round writes a hive that differs from the last (outside the timing), so that it is parsed.
void OpenLargeHive(benchmark::State& state, bool keys) {
  static Folder folder;
  const std::string hive = qv::RegistryHiveFile(qv::HKEY_CURRENT_USER);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!qv::ReplaceFileContents(hive, HiveText(keys, ++round))) std::abort();
    state.ResumeTiming();
    qv::Registry reg;
    std::string value;
    bool found = keys ? reg.OpenKey("Big\\Sub" + std::to_string(kEntries - 1), false)
                      : reg.OpenKey("Big", false) && reg.ReadString("Value" + std::to_string(kEntries - 1), value);
    if (!found) state.SkipWithError("the last entry was not found");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_OpenHiveOf80000SiblingKeys(benchmark::State& state) { OpenLargeHive(state, true); }
BENCHMARK(BM_OpenHiveOf80000SiblingKeys)->Unit(benchmark::kMillisecond);

void BM_OpenHiveOf80000Values(benchmark::State& state) { OpenLargeHive(state, false); }
BENCHMARK(BM_OpenHiveOf80000Values)->Unit(benchmark::kMillisecond);

// Reference: the same bytes read whole.
void BM_ReadHiveBytesReference(benchmark::State& state) {
  static Folder folder;
  const std::string path = folder.path + "/reference";
  if (!qv::ReplaceFileContents(path, HiveText(true, 0))) std::abort();
  std::string bytes;
  for (auto _ : state) {
    qv::ReadWholeFile(path, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ReadHiveBytesReference)->Unit(benchmark::kMillisecond);

}  // namespace
