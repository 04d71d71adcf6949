// A holder of one heap buffer with a zero-terminated C string, or no string at all.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>

namespace qv::app {

template <class Char>
class ttStr {
 public:
  ttStr() = default;
  ttStr(const ttStr&) = delete;
  ttStr& operator=(const ttStr&) = delete;

  // Holds a copy of text; null frees the buffer. Assigning the buffer already held changes nothing.
  void Assign(const Char* text) {
    if (text != nullptr && text == buffer_.get()) return;
    buffer_.reset();
    if (!text) return;
    size_t length = std::char_traits<Char>::length(text);
    buffer_ = std::make_unique<Char[]>(length + 1);  // zeroed
    std::char_traits<Char>::copy(buffer_.get(), text, length);
  }

  // A fresh zeroed buffer of size characters; 0 leaves no buffer.
  void Allocate(size_t size) {
    buffer_.reset();
    if (size != 0) buffer_ = std::make_unique<Char[]>(size);
  }

  // The string, or null.
  Char* get() const { return buffer_.get(); }

 private:
  std::unique_ptr<Char[]> buffer_;
};

}  // namespace qv::app
