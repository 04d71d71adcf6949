// Runs a fuzz entry point without libFuzzer: over its seeds, every truncation of each seed, and a
// fixed series of mutations, so every build checks the reader against damaged files.
// "--write-seeds DIR" writes the seeds as a corpus for libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Given by each fuzz target beside its entry point: its seed inputs and their file extension.
std::vector<std::string> FuzzSeeds();
extern const char* const kFuzzSeedExtension;

namespace {

// A small deterministic generator (xorshift), so a failure can be replayed by its index.
uint64_t Next(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

std::string Mutate(std::string bytes, uint64_t& state) {
  static const uint32_t kBoundaries[] = {0, 1, 2, 0x7F, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000,
                                         0xFFFFFFFE, 0xFFFFFFFF};
  int edits = 1 + static_cast<int>(Next(state) % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    size_t at = Next(state) % bytes.size();
    switch (Next(state) % 4) {
      case 0:
        bytes[at] = static_cast<char>(Next(state));
        break;
      case 1: {  // a boundary value over a 32-bit field
        uint32_t v = kBoundaries[Next(state) % std::size(kBoundaries)];
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
        break;
      }
      case 2:
        bytes.erase(at, 1 + Next(state) % 8);
        break;
      default:
        bytes.insert(at, 1 + Next(state) % 8, static_cast<char>(Next(state)));
    }
  }
  return bytes;
}

void RunOne(const std::string& bytes) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> seeds = FuzzSeeds();
  if (argc == 3 && std::strcmp(argv[1], "--write-seeds") == 0) {
    for (size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::string(argv[2]) + "/seed" + std::to_string(i) + kFuzzSeedExtension, std::ios::binary) << seeds[i];
    return 0;
  }
  long mutations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
  size_t runs = 0;
  for (const std::string& seed : seeds) {
    for (size_t length = 0; length <= seed.size(); ++length, ++runs) RunOne(seed.substr(0, length));
  }
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (long i = 0; i < mutations; ++i, ++runs) RunOne(Mutate(seeds[i % seeds.size()], state));
  std::printf("%zu inputs run\n", runs);
  return 0;
}
