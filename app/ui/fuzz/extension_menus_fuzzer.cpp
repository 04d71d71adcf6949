// libFuzzer program over menu files and converter definitions (built with clang and QV_FUZZ=ON).
#include "app/ui/tests/extension_menus_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunExtensionMenusInput(data, size);
  return 0;
}
