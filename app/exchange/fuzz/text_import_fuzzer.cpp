// libFuzzer program over the text measurement import (built with clang and QV_FUZZ=ON).
#include "app/exchange/tests/text_import_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunTextImportInput(data, size);
  return 0;
}
