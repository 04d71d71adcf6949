// libFuzzer program over report layout files (built with clang and
// QV_FUZZ=ON).
#include <cstdint>

#include "chartwin/report/tests/report_layout_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qv::fuzz::RunReportLayoutInput(data, size);
  return 0;
}
