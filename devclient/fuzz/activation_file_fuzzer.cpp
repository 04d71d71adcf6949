// libFuzzer program over the activation file's Exec= line (built with clang and QV_FUZZ=ON).
#include "testing/activation_file_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunActivationFileInput(data, size);
  return 0;
}
