// libFuzzer program over saved views applied to a chart (built with clang and QV_FUZZ=ON). What it
// writes lies in a scratch folder, never in the user's.
#include <cstdlib>
#include <string>

#include "chartwin/document/tests/saved_view_fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string settings = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_saved_view_fuzz_settings";
  ::setenv("QUORVIK_REGISTRY_DIR", settings.c_str(), 1);
  ::setenv("HOME", settings.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunSavedViewInput(data, size);
  return 0;
}
