// libFuzzer target over the tagged file reader: schema parse plus a walk over every field.
#include <unistd.h>

#include <cstdlib>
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
