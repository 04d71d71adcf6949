// libFuzzer program over the device manager's autostart entry (built with clang and QV_FUZZ=ON). The
// entry lies in a scratch folder, never in the user's configuration.
#include <cstdlib>
#include <string>

#include "devman/gui/tests/autostart_entry_fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string config = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_autostart_fuzz_config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunAutostartEntryInput(data, size);
  return 0;
}
