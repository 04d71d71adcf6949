// Writes the seed files of the rule-file fuzz target into the folder given as argument.
#include <cstdio>
#include <fstream>
#include <string>

#include "model/calc/tests/calc_rules_fuzz_entry.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s corpus-folder\n", argv[0]);
    return 2;
  }
  const auto seeds = qv::fuzz::RuleSeeds();
  for (size_t i = 0; i < seeds.size(); ++i)
    std::ofstream(std::string(argv[1]) + "/rule_seed" + std::to_string(i), std::ios::binary) << seeds[i];
  return 0;
}
