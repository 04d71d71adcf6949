// Files whose count of one array is raised to what a large file would allow, for the tests of the
// readers' memory: a small file written by the program's own writer, with one array of kWrittenCount
// elements, is given the count a file of kRaisedFileSize bytes allows at 64 bytes an element and
// then made that large with bytes no record of the tagged files can start with.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/byte_order.h"

namespace qv::testing {

// Numbers from 255 on are written as 0xFF and two bytes, so the three bytes of this count are easy
// to find in a small file.
inline constexpr uint32_t kWrittenCount = 300;
inline constexpr uint64_t kRaisedFileSize = uint64_t{64} << 20;

// Rewrites the file with its one count of kWrittenCount raised, in the format's long form of a
// number. False when the count is not found exactly once. small_size receives the size of the file
// as written.
inline bool RaiseCountInFile(const std::string& path, uint64_t& small_size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  small_size = bytes.size();
  const std::string written = {'\xFF', static_cast<char>(kWrittenCount & 0xFF), static_cast<char>(kWrittenCount >> 8)};
  const size_t at = bytes.find(written);
  if (at == std::string::npos || bytes.find(written, at + 1) != std::string::npos) return false;
  unsigned char count[4];
  StoreLE32(count, static_cast<uint32_t>(kRaisedFileSize / 64));
  bytes.replace(at, 3, std::string("\xFF\xFF\xFF", 3) + std::string(reinterpret_cast<char*>(count), 4));
  bytes.resize(kRaisedFileSize, '\xFE');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace qv::testing
