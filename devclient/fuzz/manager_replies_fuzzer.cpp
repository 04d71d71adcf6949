// libFuzzer program over the device manager's replies as the client side takes them (built with
// clang and QV_FUZZ=ON).
#include "devclient/tests/manager_replies_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunManagerRepliesInput(data, size);
  return 0;
}
