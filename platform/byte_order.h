// Little-endian readers and writers for binary records. Records are read and written field by field
// through these helpers, never by casting a struct over a buffer.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace qv {

// Reads and writes integers and floating-point values lowest byte first by shifting single bytes,
// so neither the host's byte order nor the buffer's alignment matters. The load and store
// functions check no bounds: the caller must supply the full width. ByteReader adds the check by
// passing its reads through Take, which moves the position before the value is loaded from just
// behind it; a caller can read a whole record and test ok() once at the end. ByteWriter encodes
// into a scratch array and appends that to the caller's string.
inline uint16_t LoadLE16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t LoadLE32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  // Each byte is widened to unsigned before its shift: a top byte of 0x80 or more shifted by 24 as
  // an int would reach the sign bit.
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t LoadLE64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return uint64_t(LoadLE32(b)) | (uint64_t(LoadLE32(b + 4)) << 32);
}
inline float LoadLEFloat(const void* p) { return std::bit_cast<float>(LoadLE32(p)); }
inline double LoadLEDouble(const void* p) { return std::bit_cast<double>(LoadLE64(p)); }

inline void StoreLE16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void StoreLE32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void StoreLE64(void* p, uint64_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void StoreLEFloat(void* p, float v) { StoreLE32(p, std::bit_cast<uint32_t>(v)); }
inline void StoreLEDouble(void* p, double v) { StoreLE64(p, std::bit_cast<uint64_t>(v)); }

// Reads fields in order from a byte range. Every read is checked against the end; once a read
// runs past it the reader is failed, further reads return zero and nothing is read out of bounds.
class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  explicit ByteReader(std::string_view bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }

  uint8_t U8() { return Take(1) ? data_[pos_ - 1] : 0; }
  uint16_t U16() { return Take(2) ? LoadLE16(data_ + pos_ - 2) : 0; }
  uint32_t U32() { return Take(4) ? LoadLE32(data_ + pos_ - 4) : 0; }
  uint64_t U64() { return Take(8) ? LoadLE64(data_ + pos_ - 8) : 0; }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  float F32() { return std::bit_cast<float>(U32()); }
  double F64() { return std::bit_cast<double>(U64()); }

  // Copies n bytes out; fails (and copies nothing) when fewer remain.
  bool Bytes(void* out, size_t n) {
    if (!Take(n)) return false;
    if (n) std::memcpy(out, data_ + pos_ - n, n);
    return true;
  }
  // The view points into the source bytes and is valid only as long as they are. A failed read and
  // a length of 0 both give an empty view; ok() tells them apart.
  std::string_view View(size_t n) {
    if (!Take(n)) return {};
    return {reinterpret_cast<const char*>(data_ + pos_ - n), n};
  }
  bool Skip(size_t n) { return Take(n); }
  // Seeking to the very end is allowed. After a failure a seek still moves the position but
  // returns false, as nothing sets ok_ back to true.
  bool Seek(size_t pos) {
    if (pos > size_) return Fail();
    pos_ = pos;
    return ok_;
  }

 private:
  bool Fail() {
    ok_ = false;
    return false;
  }
  bool Take(size_t n) {
    // Comparing n with what is left, not pos_ + n with size_, keeps a huge n from wrapping round.
    // With 10 bytes and pos_ at 8, 2 passes and 3 fails, leaving pos_ at 8.
    if (!ok_ || n > size_ - pos_) return Fail();
    pos_ += n;
    return true;
  }
  const unsigned char* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Appends little-endian fields to a byte string.
class ByteWriter {
 public:
  // Keeps a reference, so the string must outlive the writer; bytes already in it stay and count
  // in size().
  explicit ByteWriter(std::string& out) : out_(out) {}
  void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) { Put(&v, 2, StoreLE16); }
  void U32(uint32_t v) { Put(&v, 4, StoreLE32); }
  void U64(uint64_t v) { Put(&v, 8, StoreLE64); }
  void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
  void F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
  void Bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
  void Bytes(std::string_view s) { out_.append(s); }
  void Zeros(size_t n) { out_.append(n, '\0'); }
  size_t size() const { return out_.size(); }

 private:
  // n must equal the width that store writes, at most the 8 bytes of the scratch array.
  template <typename T, typename Store>
  void Put(const T* v, size_t n, Store store) {
    unsigned char b[8];
    store(b, *v);
    out_.append(reinterpret_cast<const char*>(b), n);
  }
  std::string& out_;
};

}  // namespace qv
