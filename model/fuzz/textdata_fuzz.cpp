// libFuzzer target over key=value description files and lookup tables.
#include "model/textdata/tests/textdata_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunTextDataInput(data, size);
  return 0;
}
