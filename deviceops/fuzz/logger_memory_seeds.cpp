// Writes the seed files of the logger memory-description fuzz target into the folder given as argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "deviceops/readout/tests/memory_description_fuzz_entry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const auto seeds = qv::fuzz::MemorySeeds();
  for (size_t i = 0; i < seeds.size(); ++i)
    std::ofstream(std::string(argv[1]) + "/memory_seed" + std::to_string(i), std::ios::binary) << seeds[i];
  return 0;
}
