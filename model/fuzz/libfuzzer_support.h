// Pieces shared by the libFuzzer programs (clang builds only): the scratch file each input is
// written to, and the mutator that repairs the format block's checksum.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "model/tff/tests/tagged_file_fuzz_entry.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace qv::fuzz {

// A file of this process below $TMPDIR (or /tmp) for the readers, which take file names.
inline std::string ScratchPath(const char* stem) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "." + std::to_string(getpid());
}

// A mutation inside the format block would nearly always just meet its checksum. Half of the
// mutations get the checksum made right again, so that the search reaches the schema parser, the
// values laid out by a damaged schema and the records behind them.
inline size_t MutateFixingChecksum(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed & 1) {
    Bytes bytes(data, data + size);
    FixChecksum(bytes);
    if (size) std::memcpy(data, bytes.data(), size);
  }
  return size;
}

}  // namespace qv::fuzz
