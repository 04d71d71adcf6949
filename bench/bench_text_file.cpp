// Text files held in memory: indexing a file of 10,000 keys and 10,000 key lookups, against reading
// the same bytes whole and looking the keys up in a std::map built from them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "paired.h"
#include "platform/file_stamp.h"
#include "platform/safe_file.h"
#include "tool/text_file.h"
#include "tool/text_file_list.h"
#include "testing/scratch_directory.h"

namespace {

constexpr int kSections = 100;
constexpr int kKeysPerSection = 100;

// A description file of 100 sections with 100 keys each, written once to a temporary folder.
const std::string& FixturePath() {
  // Removed with its contents when the program ends.
  static const qv::testing::ScratchDirectory scratch("bench_text_file");
  static const std::string path = [] {
    const std::string& directory = scratch.path();
    if (directory.empty()) std::abort();
    std::string text;
    for (int s = 0; s < kSections; ++s) {
      text += "[Section" + std::to_string(s) + "]\r\n";
      for (int k = 0; k < kKeysPerSection; ++k)
        text += "Key" + std::to_string(k) + " = value " + std::to_string(s * kKeysPerSection + k) + "\r\n";
    }
    std::string file = directory + "/keys.ini";
    if (!qv::ReplaceFileContents(file, text)) std::abort();
    // A file changed within the last seconds is checked by its contents on every lookup (a rewrite
    // within one clock tick keeps its stamp); the figures are for a file that is not being written.
    while (!qv::StampIsSettled(qv::StampOf(file))) ::usleep(100000);
    return file;
  }();
  return path;
}

void BM_IndexFile(benchmark::State& state) {
  const std::string& path = FixturePath();
  for (auto _ : state) {
    tbTextFile tf = tbTextFileCreateFromFileName(path.c_str());
    benchmark::DoNotOptimize(tbTextFileSize(tf));
    tbTextFileDestroy(tf);
  }
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);  // keys indexed per second
}
BENCHMARK(BM_IndexFile);

void BM_Lookups(benchmark::State& state) {
  tbTextFile tf = tbTextFileCreateFromFileName(FixturePath().c_str());
  tbTextFileSetUseSections(tf, true);
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kSections * kKeysPerSection; ++i) {
      std::string section = "section" + std::to_string(i % kSections);
      const char* value = tbTextFileGetString(tf, section.c_str(), "key", "", i / kSections);
      total += value[0];
    }
    benchmark::DoNotOptimize(total);
  }
  tbTextFileDestroy(tf);
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);  // lookups per second
}
BENCHMARK(BM_Lookups)->Unit(benchmark::kMillisecond);

// Reference: the same bytes read whole.
void BM_ReadWholeFileReference(benchmark::State& state) {
  std::string bytes;
  for (auto _ : state) {
    qv::ReadWholeFile(FixturePath(), bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);
}
BENCHMARK(BM_ReadWholeFileReference);

// Reference: the same lookups in a std::map of "section/key" to value.
void BM_MapLookupsReference(benchmark::State& state) {
  std::map<std::string, std::string> values;
  for (int s = 0; s < kSections; ++s)
    for (int k = 0; k < kKeysPerSection; ++k)
      values["section" + std::to_string(s) + "/key" + std::to_string(k)] = "value";
  for (auto _ : state) {
    size_t total = 0;
    for (int i = 0; i < kSections * kKeysPerSection; ++i) {
      std::string key = "section" + std::to_string(i % kSections) + "/key" + std::to_string(i / kSections);
      total += values.find(key)->second[0];
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);
}
BENCHMARK(BM_MapLookupsReference)->Unit(benchmark::kMillisecond);

// The file's lookups and the std::map's, timed in turn (counter "of_map": the map's time over the
// file's).
void BM_LookupsAgainstMap(benchmark::State& state) {
  tbTextFile tf = tbTextFileCreateFromFileName(FixturePath().c_str());
  tbTextFileSetUseSections(tf, true);
  std::map<std::string, std::string> values;
  for (int s = 0; s < kSections; ++s)
    for (int k = 0; k < kKeysPerSection; ++k)
      values["section" + std::to_string(s) + "/key" + std::to_string(k)] = "value";
  qv::bench::RunPaired(
      state, "of_map",
      [&] {
        size_t total = 0;
        for (int i = 0; i < kSections * kKeysPerSection; ++i) {
          std::string section = "section" + std::to_string(i % kSections);
          total += tbTextFileGetString(tf, section.c_str(), "key", "", i / kSections)[0];
        }
        benchmark::DoNotOptimize(total);
      },
      [&] {
        size_t total = 0;
        for (int i = 0; i < kSections * kKeysPerSection; ++i) {
          std::string key = "section" + std::to_string(i % kSections) + "/key" + std::to_string(i / kSections);
          total += values.find(key)->second[0];
        }
        benchmark::DoNotOptimize(total);
      });
  tbTextFileDestroy(tf);
  state.SetItemsProcessed(state.iterations() * kSections * kKeysPerSection);
}
BENCHMARK(BM_LookupsAgainstMap)->Unit(benchmark::kMillisecond)->UseManualTime();

// A numbered list of 16,000 entries without its count key: the count is found by one pass over the
// section. Reference: the same bytes read whole.
constexpr int kListEntries = 16000;

const std::string& ListPath() {
  static const std::string path = [] {
    std::string text = "[List]\r\n";
    for (int i = 0; i < kListEntries; ++i) text += "Def" + std::to_string(i) + "=entry " + std::to_string(i) + "\r\n";
    std::string file = std::filesystem::path(FixturePath()).parent_path().string() + "/list.ini";
    if (!qv::ReplaceFileContents(file, text)) std::abort();
    while (!qv::StampIsSettled(qv::StampOf(file))) ::usleep(100000);
    return file;
  }();
  return path;
}

void BM_ListCountWithoutCountKey(benchmark::State& state) {
  tbTextFile tf = tbTextFileCreateFromFileName(ListPath().c_str());
  tbTextFileSetUseSections(tf, true);
  tbTextFileList* list = tbTextFileListCreate();
  list->file = tf;
  for (auto _ : state) {
    tbTextFileListSetName(list, "List", "Def");
    if (list->count != kListEntries) state.SkipWithError("wrong count");
  }
  tbTextFileListDestroy(list);
  tbTextFileDestroy(tf);
  state.SetItemsProcessed(state.iterations() * kListEntries);
}
BENCHMARK(BM_ListCountWithoutCountKey)->Unit(benchmark::kMillisecond);

void BM_ReadListBytesReference(benchmark::State& state) {
  std::string bytes;
  for (auto _ : state) {
    qv::ReadWholeFile(ListPath(), bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kListEntries);
}
BENCHMARK(BM_ReadListBytesReference)->Unit(benchmark::kMillisecond);

}  // namespace
