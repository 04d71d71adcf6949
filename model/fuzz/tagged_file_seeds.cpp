// Writes the seed files of the tagged file fuzz target into the folder given as argument.
#include <cstdio>
#include <string>

#include "model/tff/tests/tagged_file_test_support.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto seeds = qv::testing::TaggedFileSeeds(dir);
  for (size_t i = 0; i < seeds.size(); ++i) qv::testing::WriteFileBytes(dir + "/seed" + std::to_string(i), seeds[i]);
  std::remove((dir + "/seed_source.bin").c_str());
  std::remove((dir + "/seed.tff").c_str());
  return seeds.size() == 3 ? 0 : 1;
}
