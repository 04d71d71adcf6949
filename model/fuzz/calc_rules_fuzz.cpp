// libFuzzer target over the calculation rule-file reader.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "model/calc/tests/calc_rules_fuzz_entry.h"

// Passes each input to the shared rule-file entry, along with a scratch path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first call only; the process id keeps parallel fuzzing processes on separate
  // paths.
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/calc_rules_fuzz." + std::to_string(getpid()) + ".cdf";
  }();
  qv::fuzz::RunOneRuleInput(data, size, path);
  return 0;
}
