/*
 * Converts between Windows-1252 bytes and UTF-8, and compares such bytes without regard to case.
 * Bytes outside 0x80..0x9F equal their code points, so one table serves both directions. The
 * question mark that stands for an unmappable character is also how the code finds out whether the
 * code page holds one.
 */
#include "platform/windows_1252.h"

#include <cstdint>

#include "platform/utf8.h"

namespace qv {
namespace {

// Code points of 0x80..0x9F; 0 marks the five bytes that are undefined (kept as C1 controls).
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

uint32_t CodePoint(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80] ? kHigh[byte - 0x80] : byte;
  return byte;
}

char ByteForCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // The second condition lets undefined bytes survive a round trip: 0x81 matches at i = 1, where
  // the entry is 0. U+0080 itself finds no match, since byte 0x80 is the euro sign.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp || (kHigh[i] == 0 && cp == 0x80u + i)) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Utf8FromWindows1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, CodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Windows1252FromUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 1;
    // A malformed byte gives -1, which passes the signed test below 0x80 and so never reaches the
    // cast to unsigned.
    const int32_t code_point = DecodeUtf8(text, i, length);
    // ASCII, or a malformed byte taken as Latin-1.
    out.push_back(code_point < 0x80 ? text[i] : ByteForCodePoint(static_cast<uint32_t>(code_point)));
    i += length;
  }
  return out;
}

// The question mark is tested first because its own byte looks the same as the failure result.
bool HoldsInWindows1252(uint32_t code_point) { return code_point == '?' || ByteForCodePoint(code_point) != '?'; }

// Returns how many bytes of text were used. A mark is dropped only before a well-formed character
// that the code page lacks: mark plus E4 B8 AD copies three bytes and returns 4. Any other mark is
// shown as an ordinary byte.
size_t AppendShownCharacter(std::string& out, std::string_view text, size_t at) {
  if (text[at] == kKeptCharacterMark && at + 1 < text.size()) {
    size_t length = 1;
    const int32_t code_point = DecodeUtf8(text, at + 1, length);
    if (code_point >= 0 && !HoldsInWindows1252(static_cast<uint32_t>(code_point))) {
      out.append(text.substr(at + 1, length));
      return length + 1;
    }
  }
  AppendUtf8(out, CodePoint(static_cast<unsigned char>(text[at])));
  return 1;
}

unsigned char FoldWindows1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xF7 is the division sign and has no capital; 0xFC folds to 0xDC.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

// Only the sign of the result has meaning. Bytes are compared as unsigned values, so umlauts sort
// after Z, and a text that is a prefix of the other comes first.
int CompareIgnoreCase1252(std::string_view a, std::string_view b) {
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const int difference =
        FoldWindows1252(static_cast<unsigned char>(a[i])) - FoldWindows1252(static_cast<unsigned char>(b[i]));
    if (difference != 0) return difference;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace qv
