// Start-up of the KORAX program against the smallest Qt Widgets program, each started as a process
// and waited for, timed in turn (counter "of_minimal": the minimal program's time over KORAX's).
// KORAX starts in normal mode without the device manager (korax_start_probe: the program's objects,
// script functions and main window built, the window shown) and ends at the first turn of the
// message loop, as the minimal program does with its window. Both run on the offscreen platform with
// settings in a scratch folder.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "paired.h"
#include "testing/scratch_directory.h"

extern char** environ;

namespace {

void RunToEnd(const char* program, const char* argument) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

void BM_KoraxStartAgainstMinimalWidgets(benchmark::State& state) {
  qv::testing::ScratchDirectory scratch;
  const std::string home = scratch.File("home"), registry = scratch.File("registry"), tmp = scratch.File("tmp");
  for (const std::string& folder : {home, registry, tmp}) std::filesystem::create_directories(folder);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  ::setenv("QUORVIK_REGISTRY_DIR", registry.c_str(), 1);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  RunToEnd(QV_KORAX_START, "-");  // the first start writes the settings it keeps
  qv::bench::RunPaired(
      state, "of_minimal", [] { RunToEnd(QV_KORAX_START, "-"); },
      [] { RunToEnd(QV_MINIMAL_WIDGETS, "-"); });
}
BENCHMARK(BM_KoraxStartAgainstMinimalWidgets)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

}  // namespace
