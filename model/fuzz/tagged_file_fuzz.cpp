// libFuzzer target over the tagged file reader: schema parse plus a walk over every field.
#include "model/fuzz/libfuzzer_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qv::fuzz::ScratchPath("tagged_file_fuzz");
  qv::fuzz::RunOneInput(data, size, path);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return qv::fuzz::MutateFixingChecksum(data, size, max_size, seed);
}
