// Test support: an expected binary file, filled field by field at the offsets of a format's tables
// over zero bytes, so that a comparison with the written file also checks every byte between the
// fields.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/byte_order.h"

namespace qv::testing {

class ExpectedBytes {
 public:
  explicit ExpectedBytes(size_t size) : bytes_(size, '\0') {}
  void U16(size_t at, uint16_t v) { StoreLE16(Slot(at, 2), v); }
  void U32(size_t at, uint32_t v) { StoreLE32(Slot(at, 4), v); }
  void F64(size_t at, double v) { StoreLEDouble(Slot(at, 8), v); }
  // A fixed text field: at most width - 1 characters, the rest zero.
  void Text(size_t at, const std::string& text, size_t width) {
    const size_t n = std::min(text.size(), width - 1);
    std::memcpy(Slot(at, width), text.data(), n);
  }
  void Bytes(size_t at, const std::string& bytes) { std::memcpy(Slot(at, bytes.size()), bytes.data(), bytes.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  char* Slot(size_t at, size_t n) {
    EXPECT_LE(at + n, bytes_.size());
    return bytes_.data() + at;
  }
  std::string bytes_;
};

// Equal bytes; otherwise the sizes and the first offset at which they differ, in place of two
// screens of escaped bytes.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (a == actual.end() && e == expected.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.size() << " bytes written, " << expected.size()
                                       << " expected; they differ from offset " << (a - actual.begin());
}

}  // namespace qv::testing
