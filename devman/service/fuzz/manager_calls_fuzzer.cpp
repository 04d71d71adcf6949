// libFuzzer program over the calls clients make on the device manager (built with clang and
// QV_FUZZ=ON). Its settings lie in a scratch folder, never in the user's.
#include <QCoreApplication>

#include <cstdlib>
#include <string>

#include "devman/service/tests/manager_calls_fuzz_entry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string settings = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_manager_calls_fuzz_settings";
  ::setenv("QUORVIK_REGISTRY_DIR", settings.c_str(), 1);
  ::setenv("HOME", settings.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "manager_calls_fuzzer";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunManagerCallsInput(data, size);
  return 0;
}
