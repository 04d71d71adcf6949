// libFuzzer program over text files and numbered lists (built with clang and QV_FUZZ=ON).
#include "tool/tests/text_file_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunTextFileInput(data, size);
  return 0;
}
