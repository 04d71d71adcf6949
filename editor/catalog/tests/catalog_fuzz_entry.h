// The fuzz entry point of sensor catalog files: the input is a catalog file, which is read, written
// back and read again. What the first reading understood must come back whole from the second: the
// same entries with the same names, keys and kept lines in the same order, and a file the first
// reading took whole must read whole again. Shared by the libFuzzer program (editor/fuzz) and the replay test.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "editor/catalog/catalog_file.h"

namespace qv::fuzz {

// False when the round trip does not agree.
inline bool RunCatalogInput(const uint8_t* data, size_t size) {
  // Two files of this process in its temporary folder.
  static const std::string base = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/catalog_fuzz_" + std::to_string(::getpid());
  }();
  const std::string input = base + ".in.cat", output = base + ".out.cat";
  std::ofstream(input, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
  editor::tCatalog first, second;
  std::string first_problem, second_problem;
  first.Read(input, &first_problem);
  if (!first.Write(output)) return false;
  second.Read(output, &second_problem);
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  if (first.size() != second.size() || first.Preamble != second.Preamble || first.Trailer != second.Trailer) return false;
  // Kept lines stay beside their key in their order; the keys themselves are written in the map's
  // order, which may differ from the file's.
  auto by_key = [](std::vector<editor::tCatalogLine> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.After < b.After; });
    return lines;
  };
  for (size_t i = 0; i < first.size(); ++i) {
    if (first[i].Name != second[i].Name || first[i].Properties.size() != second[i].Properties.size() ||
        by_key(first[i].Lines) != by_key(second[i].Lines))
      return false;
    auto a = first[i].Properties.begin();
    for (auto b = second[i].Properties.begin(); b != second[i].Properties.end(); ++a, ++b) {
      if (VariantToString(a->first) != VariantToString(b->first) || VariantToString(a->second) != VariantToString(b->second))
        return false;
    }
  }
  return !first_problem.empty() || second_problem.empty();
}

}  // namespace qv::fuzz
