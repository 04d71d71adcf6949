// libFuzzer program over the language selection's INI file (built with clang and QV_FUZZ=ON).
#include "language/core/tests/language_ini_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunLanguageIniInput(data, size);
  return 0;
}
