// Settings hives with very many entries in one key: opening a hive of 80,000 sibling keys and one of
// 80,000 values (each read anew, as after another process changed it), against reading the same
// bytes whole, and against parsing the same text plainly into a std::map, timed in turn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/registry.h"
#include "paired.h"
#include "platform/safe_file.h"
#include "testing/scratch_directory.h"

namespace {

constexpr int kEntries = 80000;

// A registry folder of this program, removed when it ends.
struct Folder {
  qv::testing::ScratchDirectory scratch{"bench_registry"};
  const std::string& path = scratch.path();
  Folder() {
    if (path.empty()) std::abort();
    ::setenv("QUORVIK_REGISTRY_DIR", path.c_str(), 1);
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

// The plainest reading of the same text: the file read whole, each line split into its quoted words,
// the key path (or key path and value name) mapped to the line's last word.
std::map<std::string, std::string> ParseHiveText(const std::string& path) {
  std::string bytes;
  if (!qv::ReadWholeFile(path, bytes)) std::abort();
  std::map<std::string, std::string> entries;
  std::string_view text(bytes);
  std::string key;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    std::string words[4];
    int count = 0;
    for (size_t open = line.find('"'); open != std::string_view::npos && count < 4;) {
      const size_t close = line.find('"', open + 1);
      if (close == std::string_view::npos) break;
      words[count++] = std::string(line.substr(open + 1, close - open - 1));
      open = line.find('"', close + 1);
    }
    if (line.starts_with("key")) {
      key.clear();
      for (int i = 0; i < count; ++i) key += (i ? "\\" : "") + words[i];
      entries[key];
    } else if (line.starts_with("value") && count >= 1) {
      entries[key + "/" + words[0]] = count >= 2 ? words[count - 1] : std::string();
    }
  }
  return entries;
}

// Opening the hive against the plain parse of the same file (counter "of_plain_parse": the parse's
// time over the opening's); every round writes a changed hive first, outside the timing.
void OpenAgainstPlainParse(benchmark::State& state, bool keys) {
  static Folder folder;
  const std::string hive = qv::RegistryHiveFile(qv::HKEY_CURRENT_USER);
  const std::string last_key = "Big\\Sub" + std::to_string(kEntries - 1);
  const std::string last_value = "Value" + std::to_string(kEntries - 1);
  int round = 0;
  qv::bench::RunPairedPrepared(
      state, "of_plain_parse",
      [&] {
        if (!qv::ReplaceFileContents(hive, HiveText(keys, ++round))) std::abort();
      },
      [&] {
        qv::Registry reg;
        std::string value;
        if (!(keys ? reg.OpenKey(last_key, false) : reg.OpenKey("Big", false) && reg.ReadString(last_value, value)))
          std::abort();
      },
      [&] {
        const auto entries = ParseHiveText(hive);
        if (entries.find(keys ? last_key : "Big/" + last_value) == entries.end()) std::abort();
      });
  state.SetItemsProcessed(state.iterations() * kEntries);
}
void BM_OpenSiblingKeysAgainstPlainParse(benchmark::State& state) { OpenAgainstPlainParse(state, true); }
BENCHMARK(BM_OpenSiblingKeysAgainstPlainParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
void BM_OpenValuesAgainstPlainParse(benchmark::State& state) { OpenAgainstPlainParse(state, false); }
BENCHMARK(BM_OpenValuesAgainstPlainParse)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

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
