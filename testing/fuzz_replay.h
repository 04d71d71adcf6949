// Test support: replaying a fuzz entry point without libFuzzer. The inputs kept for a reader (its
// seeds and every input that once broke it) are files in a folder of the unit's tests/data/; each is
// run as a row of a table, then every truncation of it and a fixed series of mutations, so every
// build checks the reader against damaged input under the sanitizers. As in the libFuzzer searches
// (scripts/libfuzzer-common.sh), no single allocation may pass kFuzzMallocLimit: a reader given a
// small input that takes a block that large took it on the word of a false count or length.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "testing/allocation_peak.h"

namespace qv::testing {

using FuzzEntry = std::function<void(const uint8_t* data, size_t size)>;

inline constexpr uint64_t kFuzzMallocLimit = uint64_t{64} << 20;

// The kept inputs of a folder, in name order.
inline std::vector<std::string> KeptFuzzInputs(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

namespace detail {

// A small deterministic generator (xorshift), so that a failing mutation can be found again.
inline uint64_t NextRandom(uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Byte changes, runs removed or inserted, and the bytes that text readers treat specially.
inline std::string MutateInput(std::string bytes, uint64_t& state) {
  static const char kSpecial[] = {'\0', '\r', '\n', '[', ']', '=', '"', '\\', ',', ' ', '\t', '-', '9', '\xff'};
  const int edits = 1 + static_cast<int>(NextRandom(state) % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = bytes.empty() ? 0 : NextRandom(state) % bytes.size();
    switch (NextRandom(state) % 5) {
      case 0:
        if (!bytes.empty()) bytes[at] = static_cast<char>(NextRandom(state));
        break;
      case 1:
        if (!bytes.empty()) bytes[at] = kSpecial[NextRandom(state) % sizeof kSpecial];
        break;
      case 2:
        if (!bytes.empty()) bytes.erase(at, 1 + NextRandom(state) % 16);
        break;
      case 3:
        bytes.insert(at, 1 + NextRandom(state) % 8, kSpecial[NextRandom(state) % sizeof kSpecial]);
        break;
      default: {  // a copy of another part of the input (repeated sections, keys)
        if (bytes.empty()) break;
        const size_t from = NextRandom(state) % bytes.size();
        const size_t length = std::min<size_t>(1 + NextRandom(state) % 64, bytes.size() - from);
        bytes.insert(at, bytes.substr(from, length));
      }
    }
  }
  return bytes;
}

}  // namespace detail

// Runs the entry over every kept input of the folder, each of its truncations and the given number
// of mutations; returns the number of inputs run. A folder without inputs fails the test.
inline size_t ReplayFuzzInputs(const std::string& folder, const FuzzEntry& entry, int mutations) {
  const std::vector<std::string> paths = KeptFuzzInputs(folder);
  EXPECT_FALSE(paths.empty()) << "no kept inputs in " << folder;
  std::vector<std::string> inputs;
  for (const std::string& path : paths) {
    std::string bytes;
    EXPECT_TRUE(ReadWholeFile(path, bytes)) << path;
    inputs.push_back(bytes);
  }
  auto run = [&](const std::string& bytes) {
    const AllocationPeak allocation;
    entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (AllocationPeak::Available()) {
      EXPECT_LE(allocation.LargestBlock(), kFuzzMallocLimit) << "one allocation for an input of " << bytes.size() << " bytes";
    }
  };
  size_t runs = 0;
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    run(inputs[i]);
    // Every truncation of a short input; of a long one, a spread of them.
    const size_t step = std::max<size_t>(1, inputs[i].size() / 256);
    for (size_t length = 0; length < inputs[i].size(); length += step, ++runs) run(inputs[i].substr(0, length));
    ++runs;
  }
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int m = 0; m < mutations && !inputs.empty(); ++m, ++runs) {
    const size_t index = static_cast<size_t>(m) % inputs.size();
    SCOPED_TRACE(paths[index] + " mutation " + std::to_string(m));
    run(detail::MutateInput(inputs[index], state));
  }
  return runs;
}

}  // namespace qv::testing
