// QilString: the measurement libraries' reference-counted text, held narrow (UTF-8 on this system)
// and wide (wchar_t) in one shared buffer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::measlib {

// The shared buffer: the header, then the wide characters and the narrow characters, each followed
// by a zero, all in one allocation.
struct BQilString {
  uint32_t ref_count;
  uint32_t narrow_length;
  uint32_t wide_length;
};

class QilString {
 public:
  QilString() = default;
  // length < 0 takes the text up to its terminating zero; a null text or length 0 gives "".
  QilString(const char* text, int64_t length);
  QilString(const wchar_t* text, int64_t length);
  explicit QilString(std::string_view narrow) : QilString(narrow.data(), static_cast<int64_t>(narrow.size())) {}
  QilString(const QilString& other);
  QilString(QilString&& other) noexcept;
  QilString& operator=(QilString other) noexcept;
  ~QilString();

  uint32_t NarrowLength() const { return buffer_ ? buffer_->narrow_length : 0; }
  uint32_t WideLength() const { return buffer_ ? buffer_->wide_length : 0; }
  // The length reported to callers: the larger of the two forms.
  uint32_t Length() const { return NarrowLength() > WideLength() ? NarrowLength() : WideLength(); }
  bool Empty() const { return buffer_ == nullptr; }
  // Zero-terminated forms; never null.
  const char* Narrow() const;
  const wchar_t* Wide() const;
  std::string_view NarrowView() const { return {Narrow(), NarrowLength()}; }
  uint32_t RefCount() const { return buffer_ ? buffer_->ref_count : 0; }

 private:
  void Allocate(std::string_view narrow, std::wstring_view wide);
  void Release();
  BQilString* buffer_ = nullptr;
};

// Conversions between UTF-8 and wide text. Malformed UTF-8 bytes become U+FFFD; wide characters
// that are no Unicode scalar value become '?'.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace qv::measlib
