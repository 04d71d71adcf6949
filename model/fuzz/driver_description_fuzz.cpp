// libFuzzer target over the path from a driver description to a device: the description is served
// by the test client, read into the driver list and made into a device with its tree branch.
#include "model/driver/tests/driver_description_fuzz_entry.h"
#include "model/fuzz/libfuzzer_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = qv::fuzz::ScratchPath("driver_description_fuzz") + ".dat";
  qv::fuzz::RunOneDescriptionInput(data, size, path);
  return 0;
}
