// libFuzzer target over the logger memory-description reader.
#include <cstddef>
#include <cstdint>

#include "deviceops/readout/tests/memory_description_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunOneMemoryInput(data, size);
  return 0;
}
