// libFuzzer target over the tagged file reader: schema parse plus a walk over every field.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "model/fuzz/tagged_file_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tagged_file_fuzz." + std::to_string(getpid());
  }();
  qv::fuzz::RunOneInput(data, size, path);
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// A mutation inside the format block would nearly always just meet its checksum. Half of the
// mutations get the checksum made right again, so that the search reaches the schema parser and
// the values laid out by a damaged schema.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed & 1) {
    qv::fuzz::Bytes bytes(data, data + size);
    qv::fuzz::FixChecksum(bytes);
    if (size) std::memcpy(data, bytes.data(), size);
  }
  return size;
}
