#include "gui/core/str_to_number.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/c_numbers.h"

namespace qv::gui {
namespace {

constexpr size_t kMaxCharacters = 49;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The run-time library the numbers were first written for reads decimal notation only: "0x..."
// gives 0 (the reading stops at the x) and "inf" or "nan" are no number. The C library here would
// read hexadecimal fractions and infinities, so those forms are cut back first.
double DecimalStrtod(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (p[0] == '0' && p[1] == 'x') return 0.0;
  if (!(*p >= '0' && *p <= '9') && !(*p == '.' && p[1] >= '0' && p[1] <= '9')) return 0.0;
  return StrToDoubleC(text);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f'); }
bool IsBinaryDigit(char c) { return c == '0' || c == '1'; }
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The whole text (lower case) is digits of the base, at least one, worth at most 32 bits.
bool IsWholeInBase(std::string_view digits, int base) {
  if (digits.empty()) return false;
  uint64_t value = 0;
  for (char c : digits) {
    if (base == 16 ? !IsHexDigit(c) : !IsBinaryDigit(c)) return false;
    value = value * uint64_t(base) + uint64_t(IsDigit(c) ? c - '0' : c - 'a' + 10);
    if (value > 0xFFFFFFFFu) return false;
  }
  return true;
}

// Digits with at most one point, at least one digit, then an optional exponent with its digits.
bool IsDecimal(std::string_view text) {
  size_t i = 0, digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == text.size()) return true;
  if (text[i] != 'e') return false;
  ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

}  // namespace

bool IsNumberText(std::string_view text) {
  if (text.size() > kMaxCharacters) return false;
  std::string lower;
  for (char c : text) lower += c == ',' ? '.' : Lower(c);
  std::string_view t = lower;
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
  if (t.starts_with("0x") || t.starts_with("0b")) return IsWholeInBase(t.substr(2), t[1] == 'x' ? 16 : 2);
  if (t.starts_with("$") || t.starts_with("%")) return IsWholeInBase(t.substr(1), t[0] == '$' ? 16 : 2);
  if (t.ends_with("h")) return IsWholeInBase(t.substr(0, t.size() - 1), 16);
  if (t.ends_with("b")) return IsWholeInBase(t.substr(0, t.size() - 1), 2);
  return IsDecimal(t) && std::isfinite(StrToNumber(text));
}

std::optional<double> ParseTypedNumber(std::string_view text) {
  if (!IsNumberText(text)) return std::nullopt;
  return StrToNumber(text) + 0.0;  // + 0.0 makes -0 a plain 0
}

std::optional<double> ParseTypedNumber(std::string_view text, double lowest, double highest) {
  const std::optional<double> value = ParseTypedNumber(text);
  if (!value || !(*value >= lowest && *value <= highest)) return std::nullopt;
  return value;
}

std::optional<int32_t> ParseTypedInteger(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with("$")) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  int64_t magnitude = 0;
  for (char c : text) {
    const char lower = Lower(c);
    const int digit = IsDigit(lower) ? lower - '0' : base == 16 && IsHexDigit(lower) ? lower - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    magnitude = magnitude * base + digit;
    if (magnitude > int64_t{1} << 32) return std::nullopt;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  // Hexadecimal digits name the 32 bits themselves.
  if (base == 16 && value >= 0 && value <= int64_t{0xFFFFFFFF})
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string IntegerConversionError(std::string_view text) {
  return "'" + std::string(text) + "' is not a valid integer value";
}

double StrToNumber(std::string_view text) {
  // A working copy on the stack: the text's first 49 characters, the first ',' made a point, lower
  // case. A zero byte inside the text ends it, as it ends a C string.
  char buffer[kMaxCharacters + 1];
  size_t length = 0;
  while (length < text.size() && length < kMaxCharacters && text[length] != '\0') {
    buffer[length] = Lower(text[length]);
    ++length;
  }
  buffer[length] = '\0';
  if (char* comma = std::strchr(buffer, ',')) *comma = '.';

  double d = DecimalStrtod(buffer);
  if (d < -2147483647.0 || d > 4294967295.0) return d;
  if (std::strchr(buffer, '.')) return d;

  const char* p = buffer;
  double sign = 1.0;
  if (*p == '+') {
    ++p;
  } else if (*p == '-') {
    sign = -1.0;
    ++p;
  }
  int base = 10;
  if (p[0] == '0' && p[1] == 'b') {
    base = 2;
    p += 2;
  } else if (p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  }
  if (*p == '$') {
    base = 16;
    ++p;
  } else if (*p == '%') {
    base = 2;
    ++p;
  }
  if (std::strchr(p, 'h')) base = 16;
  if (base == 10 && std::strchr(p, 'b')) base = 2;
  if (base == 10 && std::strchr(p, 'e')) return d;
  // 32-bit strtoul: beyond 4294967295 it gives 4294967295, a minus sign negates modulo 2^32.
  return static_cast<double>(StrToUInt32C(p, nullptr, base)) * sign;
}

}  // namespace qv::gui
