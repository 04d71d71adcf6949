// libFuzzer target over the readers of documents and CAN descriptions: the document reader (with
// the device handlers installed over a driver of every item kind), both ".can" readers and the
// measurement libraries' document reader in both flavours.
#include "model/devicerecord/tests/device_fuzz_entry.h"
#include "model/fuzz/document_fuzz_all_readers.h"
#include "model/fuzz/libfuzzer_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qv::fuzz::ScratchPath("document_fuzz");
  static const qv::testing::InstalledDriver driver(qv::fuzz::ScratchPath("document_fuzz_driver"),
                                                   qv::testing::FullDriverDescription());
  qv::fuzz::RunEveryDocumentReader(data, size, path);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  return qv::fuzz::MutateFixingChecksum(data, size, max_size, seed);
}
