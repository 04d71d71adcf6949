#include "measlib/qil_string.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace qv::measlib {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

size_t WideOffset() { return (sizeof(BQilString) + alignof(wchar_t) - 1) / alignof(wchar_t) * alignof(wchar_t); }

wchar_t* WideOf(BQilString* b) { return reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(b) + WideOffset()); }
char* NarrowOf(BQilString* b) { return reinterpret_cast<char*>(WideOf(b) + b->wideLength + 1); }

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    bool good = true;
    for (size_t k = 1; k <= static_cast<size_t>(extra); ++k) {
      if (i + k >= text.size()) {
        good = false;
        break;
      }
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) {
        good = false;
        break;
      }
      code = (code << 6) | (c & 0x3F);
    }
    if (!good || code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(code));
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string Utf8FromWide(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const auto c = static_cast<uint32_t>(w);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000 && !(c >= 0xD800 && c <= 0xDFFF)) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c >= 0x10000 && c <= 0x10FFFF) {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back('?');
    }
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
  b->refCount = 1;
  b->narrowLength = static_cast<uint32_t>(narrow.size());
  b->wideLength = static_cast<uint32_t>(wide.size());
  if (!wide.empty()) std::memcpy(WideOf(b), wide.data(), wide.size() * sizeof(wchar_t));
  WideOf(b)[wide.size()] = 0;
  if (!narrow.empty()) std::memcpy(NarrowOf(b), narrow.data(), narrow.size());
  NarrowOf(b)[narrow.size()] = 0;
  buffer_ = b;
}

QilString::QilString(const QilString& other) : buffer_(other.buffer_) {
  if (buffer_) ++buffer_->refCount;
}

QilString::QilString(QilString&& other) noexcept : buffer_(other.buffer_) { other.buffer_ = nullptr; }

QilString& QilString::operator=(QilString other) noexcept {
  std::swap(buffer_, other.buffer_);
  return *this;
}

QilString::~QilString() { Release(); }

void QilString::Release() {
  if (buffer_ && --buffer_->refCount == 0) ::operator delete(buffer_);
  buffer_ = nullptr;
}

const char* QilString::Narrow() const { return buffer_ ? NarrowOf(buffer_) : ""; }

const wchar_t* QilString::Wide() const { return buffer_ ? WideOf(buffer_) : L""; }

}  // namespace qv::measlib
