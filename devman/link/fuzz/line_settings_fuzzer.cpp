// libFuzzer program over port names and line settings (built with clang and QV_FUZZ=ON).
#include "devman/link/tests/line_settings_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunLineSettingsInput(data, size);
  return 0;
}
