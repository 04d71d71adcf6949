// libFuzzer program over the identity record a logger sends (built with clang and QV_FUZZ=ON).
#include "devman/link/tests/device_identity_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunDeviceIdentityInput(data, size);
  return 0;
}
