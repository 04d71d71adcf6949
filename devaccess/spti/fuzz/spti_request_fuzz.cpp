// libFuzzer target over the pass-through service's request handling: the request parser, the checks
// of the pass-through block and the writing back of its answer.
#include "devaccess/spti/fuzz/spti_request_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunOneInput(data, size);
  return 0;
}
