// libFuzzer program over settings hive files (built with clang and QV_FUZZ=ON).
#include "platform/tests/registry_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunRegistryHiveInput(data, size);
  return 0;
}
