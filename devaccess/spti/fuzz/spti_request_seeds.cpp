// Writes the request fuzz target's seeds into the folder given as the only argument.
#include <cstdio>
#include <string>

#include "devaccess/spti/fuzz/spti_request_fuzz_entry.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int index = 0;
  for (const std::vector<uint8_t>& seed : qv::fuzz::Seeds()) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(index++);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 1;
    std::fwrite(seed.data(), 1, seed.size(), out);
    std::fclose(out);
  }
  return 0;
}
