/*
 * Converts text between UTF-8 and wide characters and keeps both forms in one reference-counted
 * block. Either constructor makes the missing form and hands both to Allocate, which fills the
 * block; copies then share it, and Release frees it with its last holder. An empty string has no
 * block at all, which is why the accessors test for null. The count is changed without
 * synchronisation, so strings that share a block must not be copied or destroyed in several
 * threads at once.
 */
#include "measlib/qil_string.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "platform/utf8.h"

namespace qv::measlib {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Rounds the header size up to the alignment of wchar_t: a 12-byte header with 4-byte alignment
// gives 15 / 4 * 4 = 12.
size_t WideOffset() { return (sizeof(BQilString) + alignof(wchar_t) - 1) / alignof(wchar_t) * alignof(wchar_t); }

wchar_t* WideOf(BQilString* b) { return reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(b) + WideOffset()); }
// The place depends on wide_length, which must be set before the first call.
char* NarrowOf(BQilString* b) { return reinterpret_cast<char*>(WideOf(b) + b->wide_length + 1); }

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    const int32_t code_point = DecodeUtf8(text, i, length);
    out.push_back(code_point < 0 ? kReplacement : static_cast<wchar_t>(code_point));
    i += length;
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const auto c = static_cast<uint32_t>(w);
    // A negative wchar_t has become a large unsigned number here and so also ends as '?'.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      out.push_back('?');
    else
      AppendUtf8(out, c);
  }
  return out;
}

QilString::QilString(const char* text, int64_t length) {
  if (!text || length == 0) return;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  if (n == 0) return;
  const std::string_view narrow(text, n);
  Allocate(narrow, WideFromUtf8(narrow));
}

QilString::QilString(const wchar_t* text, int64_t length) {
  if (!text || length == 0) return;
  const size_t n = length < 0 ? std::wcslen(text) : static_cast<size_t>(length);
  if (n == 0) return;
  const std::wstring_view wide(text, n);
  Allocate(Utf8FromWide(wide), wide);
}

void QilString::Allocate(std::string_view narrow, std::wstring_view wide) {
  const size_t bytes = WideOffset() + (wide.size() + 1) * sizeof(wchar_t) + narrow.size() + 1;
  auto* b = static_cast<BQilString*>(::operator new(bytes));
  b->ref_count = 1;
  b->narrow_length = static_cast<uint32_t>(narrow.size());
  b->wide_length = static_cast<uint32_t>(wide.size());
  if (!wide.empty()) std::memcpy(WideOf(b), wide.data(), wide.size() * sizeof(wchar_t));
  WideOf(b)[wide.size()] = 0;
  if (!narrow.empty()) std::memcpy(NarrowOf(b), narrow.data(), narrow.size());
  NarrowOf(b)[narrow.size()] = 0;
  buffer_ = b;
}

QilString::QilString(const QilString& other) : buffer_(other.buffer_) {
  if (buffer_) ++buffer_->ref_count;
}

QilString::QilString(QilString&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }

// The parameter is already a copy or a moved value; after the swap its destructor releases the old
// block, so self-assignment needs no test.
QilString& QilString::operator=(QilString other) noexcept {
  std::swap(buffer_, other.buffer_);
  return *this;
}

QilString::~QilString() { Release(); }

void QilString::Release() {
  if (buffer_ && --buffer_->ref_count == 0) ::operator delete(buffer_);
  buffer_ = nullptr;
}

const char* QilString::Narrow() const { return buffer_ ? NarrowOf(buffer_) : ""; }

const wchar_t* QilString::Wide() const { return buffer_ ? WideOf(buffer_) : L""; }

}  // namespace qv::measlib
