// A text in 16 bytes: up to 15 bytes are held in the object itself, longer texts in one heap block
// of their own length. Records that exist by the hundred thousand (the signals of a measurement, the
// nodes of a document's tree) hold their texts this way; it reads like a std::string where they are
// used (comparison, concatenation, conversion to std::string and std::string_view).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// Contents are never edited in place. Each change builds a complete new text and moves it in, so
// Init only ever runs on a fresh object and the move assignment is the one place where an existing
// text gives up its block. Reads go through data() and size(), which choose the form by the last
// byte.
class tCompactText {
 public:
  static constexpr size_t kInlineSize = 15;
  static constexpr size_t npos = std::string::npos;

  tCompactText() noexcept { SetInlineSize(0); }
  tCompactText(std::string_view text) { Init(text); }
  tCompactText(const std::string& text) { Init(text); }
  // The length is counted up to the first zero byte, so p must not be null, and a text with zero
  // bytes inside has to come as a view, a string or a pointer with its length.
  tCompactText(const char* text) { Init(text); }
  tCompactText(const char* p, size_t n) { Init(std::string_view(p, n)); }
  tCompactText(const tCompactText& other) { Init(other.view()); }
  tCompactText(tCompactText&& other) noexcept {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    // The 16 raw bytes carry either form, block pointer included. Unless the source becomes an
    // inline empty text, both destructors would delete the same block.
    other.SetInlineSize(0);
  }
  ~tCompactText() { Free(); }

  tCompactText& operator=(const tCompactText& other) {
    if (this != &other) assign(other.view());
    return *this;
  }
  tCompactText& operator=(tCompactText&& other) noexcept {
    if (this != &other) {
      // The old block must go before the copy, which overwrites the only pointer to it.
      Free();
      std::memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.SetInlineSize(0);
    }
    return *this;
  }
  tCompactText& operator=(std::string_view text) { return assign(text); }
  tCompactText& operator=(const std::string& text) { return assign(text); }
  tCompactText& operator=(const char* text) { return assign(text); }

  // The source may lie inside this text.
  tCompactText& assign(std::string_view text) {
    // The new text is complete before the old block is freed, so a view into this text stays
    // readable while it is copied. If the allocation or the length check throws, the old contents
    // are still in place.
    tCompactText copy(text);
    return *this = std::move(copy);
  }

  // For an inline text the pointer leads into the object itself, so it goes stale when the object
  // is moved or destroyed, and any assignment ends its use in both forms.
  const char* data() const { return IsInline() ? reinterpret_cast<const char*>(bytes_) : HeapPointer(); }
  const char* c_str() const { return data(); }
  size_t size() const { return IsInline() ? kInlineSize - bytes_[kInlineSize] : HeapSize(); }
  size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  void clear() { *this = tCompactText(); }

  char operator[](size_t i) const { return data()[i]; }
  char front() const { return data()[0]; }
  // The text must not be empty, since size() - 1 would wrap around.
  char back() const { return data()[size() - 1]; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }

  std::string_view view() const { return std::string_view(data(), size()); }
  std::string str() const { return std::string(data(), size()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }

  size_t find(std::string_view text, size_t pos = 0) const { return view().find(text, pos); }
  size_t find(char c, size_t pos = 0) const { return view().find(c, pos); }
  size_t rfind(char c, size_t pos = npos) const { return view().rfind(c, pos); }
  // A pos equal to the size gives an empty string; a larger one throws std::out_of_range.
  std::string substr(size_t pos, size_t n = npos) const { return std::string(view().substr(pos, n)); }
  int compare(std::string_view text) const { return view().compare(text); }

  // Each append copies the whole text twice, into a std::string and then into new storage, so long
  // texts are better built in a std::string first.
  tCompactText& operator+=(std::string_view text) { return assign(str().append(text)); }
  tCompactText& operator+=(char c) { return assign(str() + c); }

  // A string, a view and a literal each get an exact overload, because this class converts to and
  // from them and a call would otherwise be ambiguous.
  friend bool operator==(const tCompactText& a, const tCompactText& b) { return a.view() == b.view(); }
  friend bool operator==(const tCompactText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const tCompactText& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const tCompactText& a, const char* b) { return a.view() == b; }
  friend bool operator<(const tCompactText& a, const tCompactText& b) { return a.view() < b.view(); }

  friend std::string operator+(const tCompactText& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(const tCompactText& a, const std::string& b) { return a.str().append(b); }
  friend std::string operator+(const tCompactText& a, const char* b) { return a.str().append(b); }
  friend std::string operator+(const tCompactText& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string_view a, const tCompactText& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const std::string& a, const tCompactText& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(std::string&& a, const tCompactText& b) { return std::move(a.append(b.view())); }
  friend std::string operator+(const char* a, const tCompactText& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(char a, const tCompactText& b) { return std::string(1, a).append(b.view()); }
  friend std::string operator+(const tCompactText& a, const tCompactText& b) { return a.str().append(b.view()); }

  friend std::ostream& operator<<(std::ostream& out, const tCompactText& text) { return out << text.view(); }

 private:
  // bytes_[15] holds 15 minus the length of an inline text (so a text of 15 bytes ends in the 0 it
  // needs), or kHeapMark: then the first 8 bytes point to the heap block (its text and a closing 0)
  // and the next 4 hold the length.
  static constexpr unsigned char kHeapMark = 0x80;

  bool IsInline() const { return bytes_[kInlineSize] != kHeapMark; }
  void SetInlineSize(size_t n) {
    bytes_[n] = 0;
    // With n = 4 the last byte becomes 11, and size() returns 15 - 11 = 4. With n = 15 both lines
    // write a 0 to the same byte.
    bytes_[kInlineSize] = static_cast<unsigned char>(kInlineSize - n);
  }
  const char* HeapPointer() const {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t HeapSize() const {
    uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  void Init(std::string_view text) {
    const size_t n = text.size();
    if (n <= kInlineSize) {
      // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
      if (n) std::memcpy(bytes_, text.data(), n);
      SetInlineSize(n);
      return;
    }
    // The heap form has four bytes for the length, so a longer text is refused here instead of
    // being cut short by the cast below.
    if (n > UINT32_MAX) throw std::length_error("text too long");
    char* block = new char[n + 1];
    std::memcpy(block, text.data(), n);
    block[n] = 0;
    const auto size = static_cast<uint32_t>(n);
    std::memcpy(bytes_, &block, sizeof block);
    std::memcpy(bytes_ + sizeof block, &size, sizeof size);
    bytes_[kInlineSize] = kHeapMark;
  }
  void Free() {
    // The bytes still hold the old pointer afterwards, so the caller has to overwrite them or be
    // the destructor.
    if (!IsInline()) delete[] HeapPointer();
  }

  alignas(8) unsigned char bytes_[16];
};

static_assert(sizeof(tCompactText) == 16);

}  // namespace qv
