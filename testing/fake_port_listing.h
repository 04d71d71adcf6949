// Test support: a folder laid out like the kernel's listing of parallel ports (port_listing.h), to
// point a ParallelPortListing at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/scratch_directory.h"

namespace qv::testing {

class FakePortListing {
 public:
  FakePortListing() { std::filesystem::create_directories(root()); }

  std::string root() const { return scratch_.File("parport"); }

  // Lists port index with base (and the extended base 0x400 above it, as the kernel writes it).
  void Add(unsigned index, uint16_t base) {
    AddEntry(index, std::to_string(base) + "\t" + std::to_string(base + 0x400) + "\n");
  }
  // Lists port index with an entry of any text.
  void AddEntry(unsigned index, const std::string& text) {
    std::string folder = root() + "/parport" + std::to_string(index);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/base-addr", std::ios::binary | std::ios::trunc) << text;
  }
  void Remove() { std::filesystem::remove_all(root()); }

 private:
  ScratchDirectory scratch_;
};

}  // namespace qv::testing
