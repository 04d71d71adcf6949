// libFuzzer program over sensor catalog files (built with clang and QV_FUZZ=ON): a read-write-read
// round trip that does not agree stops the search.
#include <cstdlib>

#include "editor/catalog/tests/catalog_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!qv::fuzz::RunCatalogInput(data, size)) std::abort();
  return 0;
}
