// libFuzzer program over ".wf" wave tables (built with clang and
// QV_FUZZ=ON).
#include <cstdint>

#include "chartwin/sound/tests/wave_table_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunWaveTableInput(data, size);
  return 0;
}
