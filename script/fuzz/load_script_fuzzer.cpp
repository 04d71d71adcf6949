// Fuzz entry point: loads arbitrary bytes as a compiled script into a fresh run-time object. Any
// outcome is fine except a crash, a sanitizer report, a leak or a huge allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/run_time_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pcRunTimeModule* rtm = RTMCreate();
  if (!rtm) return 0;
  RTMUserDef(rtm, "HOST", 4, nullptr);
  rtm->LoadBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  RTMDestroy(rtm);
  return 0;
}
