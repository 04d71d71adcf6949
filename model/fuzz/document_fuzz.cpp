// libFuzzer target over the readers of documents and CAN descriptions: the document reader, both
// ".can" readers and the measurement libraries' document reader in both flavours.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "model/fuzz/document_fuzz_all_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/document_fuzz." + std::to_string(getpid());
  }();
  qv::fuzz::RunEveryDocumentReader(data, size, path);
  return 0;
}

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

// As in the tagged file target: half of the mutations get the format block's checksum made right
// again, so that the search gets past it to the records.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  size = LLVMFuzzerMutate(data, size, max_size);
  if (seed & 1) {
    qv::fuzz::Bytes bytes(data, data + size);
    qv::fuzz::FixChecksum(bytes);
    if (size) std::memcpy(data, bytes.data(), size);
  }
  return size;
}
