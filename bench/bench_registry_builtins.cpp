// A script loop of 10,000 registry writes (built-in 252) against the same loop with its writes
// collected (each value kept in a global, one write after the loop), both ending with the settings
// file written. The registry holds the loop's changes back and writes them a moment after the last
// one, so the first figure should stay near the second. For contrast: the same writes made by a
// registry object that writes the file at every change, against the same file rewritten plainly.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "paired.h"
#include "platform/registry.h"
#include "platform/safe_file.h"
#include "script/rtm.h"
#include "testing/script_assembler.h"
#include "testing/scratch_directory.h"

namespace {

constexpr int kWrites = 10000;

// Points the registry at a temporary folder, removed when the program ends.
struct ScratchRegistry {
  // Removed after the destructor has flushed the registry into it.
  qv::testing::ScratchDirectory directory{"bench_registry"};
  ScratchRegistry() {
    if (directory.path().empty()) std::abort();
    ::setenv("QUORVIK_REGISTRY_DIR", directory.path().c_str(), 1);
  }
  ~ScratchRegistry() { qv::FlushRegistry(); }
};

void UseScratchRegistry() { static ScratchRegistry registry; }

// function 0: for (i = 0; i < 10000; ++i) RegSetInteger(path, i)
// function 1: for (i = 0; i < 10000; ++i) last = i; then RegSetInteger(path, last)
constexpr const char* kListing = R"(
    .module builtins
    .string path "HKCU\\Software\\Bench\\Counter"
    .number limit 10000
    .number zero 0
    .global i
    .global last
  .function eachTime
    pushabs zero
    popabs i
  eachTop:
    pushabs i
    pushabs limit
    lt
    jz eachDone
    push0
    rtop 0
    pushabs path
    pushabs i
    setn 2
    ext 0:252
    drop
    aabs i
    inca
    jmp eachTop
  eachDone:
    ret 0
  .function collected
    pushabs zero
    popabs i
  collectTop:
    pushabs i
    pushabs limit
    lt
    jz collectDone
    aabs last
    pushabs i
    store
    aabs i
    inca
    jmp collectTop
  collectDone:
    push0
    rtop 0
    pushabs path
    pushabs last
    setn 2
    ext 0:252
    drop
    ret 0
)";

std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> LoadLoops() {
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm(RTMCreate(), RTMDestroy);
  qv::testing::AssembledListing listing = qv::testing::AssembleListing(kListing);
  const std::string path = std::string(std::getenv("QUORVIK_REGISTRY_DIR")) + "/loops.sx";
  if (!listing.ok || !qv::ReplaceFileContents(path, listing.Build()) || !RTMLoadFile(rtm.get(), path.c_str()))
    std::abort();
  return rtm;
}

// The two loops timed in turn (counter "of_collected": the collected loop's time over the loop that
// writes at every step), at least ten pairs.
void BM_WritingEachTimeAgainstCollected(benchmark::State& state) {
  UseScratchRegistry();
  auto rtm = LoadLoops();
  auto run = [&](uint16_t function) {
    RTMExecute(rtm.get(), function, nullptr, 0, nullptr);
    if (!qv::FlushRegistry()) std::abort();
  };
  qv::bench::RunPaired(state, "of_collected", [&] { run(0); }, [&] { run(1); });
  state.SetItemsProcessed(state.iterations() * kWrites);
}
BENCHMARK(BM_WritingEachTimeAgainstCollected)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

// The old policy: every change rewrites the file (fewer steps; it is slow). Timed in turn with the
// plainest way to store each change (counter "of_plain_rewrite": its time over the registry's): the
// hive's text written to a temporary file renamed over the old one, 200 times, without reading,
// locking or parsing.
void BM_WritesRewritingTheFileEachTimeAgainstPlainRewrite(benchmark::State& state) {
  UseScratchRegistry();
  const auto writes = static_cast<int>(state.range(0));
  auto write_each_time = [&] {
    qv::Registry registry;
    if (!registry.OpenKey("Software\\Bench", true)) state.SkipWithError("no key");
    for (int i = 0; i < writes; ++i) registry.WriteInteger("Counter", i);
  };
  write_each_time();
  std::string hive;
  if (!qv::ReadWholeFile(qv::RegistryHiveFile(qv::HKEY_CURRENT_USER), hive)) {
    state.SkipWithError("no hive file");
    return;
  }
  const std::string copy = std::string(std::getenv("QUORVIK_REGISTRY_DIR")) + "/plain.reg";
  const std::string temporary = copy + ".tmp";
  auto plain_rewrite = [&] {
    for (int i = 0; i < writes; ++i) {
      const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      const bool ok = fd >= 0 && ::write(fd, hive.data(), hive.size()) == static_cast<ssize_t>(hive.size());
      if (fd >= 0) ::close(fd);
      if (!ok || ::rename(temporary.c_str(), copy.c_str()) != 0) state.SkipWithError("plain rewrite failed");
    }
  };
  qv::bench::RunPaired(state, "of_plain_rewrite", write_each_time, plain_rewrite);
  state.SetItemsProcessed(state.iterations() * writes);
}
BENCHMARK(BM_WritesRewritingTheFileEachTimeAgainstPlainRewrite)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

}  // namespace
