// Writes the seed files of the document fuzz target into the folder given as argument.
#include <cstdio>
#include <string>

#include "model/document/tests/document_fuzz_entry.h"
#include "model/tff/tests/tagged_file_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto seeds = qv::fuzz::DocumentSeeds(dir);
  for (size_t i = 0; i < seeds.size(); ++i) qv::testing::WriteFileBytes(dir + "/document_seed" + std::to_string(i), seeds[i]);
  return seeds.size() == 5 ? 0 : 1;
}
