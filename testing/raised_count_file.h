// Files whose count of one array is raised, for the tests of the readers: a file written by the
// program's own writer, with one array (or text) of kWrittenCount elements, is given another count.
// For the tests of the readers' memory the count is what a file of kRaisedFileSize bytes allows at
// 64 bytes an element, and the file is made that large with bytes no record of the tagged files can
// start with.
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

// Rewrites the file with its one count (or text length) of kWrittenCount set to value, in the
// format's long form of a number, so the file grows by 4 bytes. False when the count is not found
// exactly once. size receives the size of the file as written.
inline bool SetWrittenCountInFile(const std::string& path, uint32_t value, uint64_t& size, uint64_t padded_size = 0) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  size = bytes.size();
  const std::string written = {'\xFF', static_cast<char>(kWrittenCount & 0xFF), static_cast<char>(kWrittenCount >> 8)};
  const size_t at = bytes.find(written);
  if (at == std::string::npos || bytes.find(written, at + 1) != std::string::npos) return false;
  unsigned char count[4];
  StoreLE32(count, value);
  bytes.replace(at, 3, std::string("\xFF\xFF\xFF", 3) + std::string(reinterpret_cast<char*>(count), 4));
  if (padded_size > bytes.size()) bytes.resize(padded_size, '\xFE');
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Rewrites the file with its one count of kWrittenCount raised, in the format's long form of a
// number. False when the count is not found exactly once. small_size receives the size of the file
// as written.
inline bool RaiseCountInFile(const std::string& path, uint64_t& small_size) {
  return SetWrittenCountInFile(path, static_cast<uint32_t>(kRaisedFileSize / 64), small_size, kRaisedFileSize);
}

}  // namespace qv::testing
