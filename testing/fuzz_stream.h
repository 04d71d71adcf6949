// Test support: a fuzz input read as a stream of decisions, for entry points that build calls or
// replies from it. Every read past the end gives 0 or nothing, so any input is a whole stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::testing {

class FuzzStream {
 public:
  FuzzStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return position_ < size_; }
  uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  // A number, chosen by one byte among the values that matter at boundaries and the small ones that
  // handles and indexes take.
  uint32_t Number() {
    switch (Byte() % 7) {
      case 0: return 0;
      case 1: return 1 + Byte() % 4u;
      case 2: return 0xFFFFFFFFu;
      case 3: {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(Byte()) << (8 * i);
        return value;
      }
      case 4: return Byte();
      case 5: return 1;
      default: return 0x80000000u;
    }
  }
  // Bytes: a length byte (0xFF: a 16-bit length follows), then as many bytes as the input still has.
  std::string Payload() {
    size_t length = Byte();
    if (length == 0xFF) length = size_t(Byte()) | (size_t(Byte()) << 8);
    length = std::min(length, size_ - std::min(size_, position_));
    std::string bytes(reinterpret_cast<const char*>(data_ + position_), length);
    position_ += length;
    return bytes;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace qv::testing
