// ASCII character classes and comparisons that never depend on the process locale (a Qt program
// sets the C library's locale from the environment): white space, trimming, hexadecimal digits,
// case-insensitive comparison of names, keys and extensions.
#pragma once

#include <string_view>

namespace qv {

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Space and tab only: the blanks around keys and values of a text line.
constexpr bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }
// Blanks and control characters: every byte up to ' '. Bytes from 0x80 up are text.
constexpr bool IsSpaceOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr bool IsAsciiLetter(char c) { return AsciiLower(c) >= 'a' && AsciiLower(c) <= 'z'; }

// The text without ASCII white space at either end.
std::string_view TrimAsciiSpace(std::string_view text);
// The text without blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view text);
// The text without blanks and control characters (IsSpaceOrControl) at either end.
std::string_view TrimSpaceAndControls(std::string_view text);

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII comparison without regard to case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

}  // namespace qv
