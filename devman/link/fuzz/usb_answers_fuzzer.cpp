// libFuzzer program over what a USB storage logger answers (built with clang and QV_FUZZ=ON).
#include "devman/link/tests/usb_answers_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunUsbAnswersInput(data, size);
  return 0;
}
