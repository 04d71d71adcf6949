#include "gui/core/str_to_number.h"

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

}  // namespace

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
