/*
 * Formats and parses numbers under one shared C locale object. Formatting switches the calling
 * thread's locale for the length of the call, through CLocaleScope; the parsers hand the locale to
 * the library's _l functions and switch nothing.
 */
#include "platform/c_numbers.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

#include "platform/ascii_text.h"

namespace qv {
namespace {

locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

CLocaleScope::CLocaleScope() : previous_(uselocale(CLocale())) {}
CLocaleScope::~CLocaleScope() { uselocale(previous_); }

std::string FormatC(const char* format, ...) {
  CLocaleScope scope;
  char buffer[128];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string result;
  if (n < 0) {
    va_end(again);
    return result;
  }
  if (static_cast<size_t>(n) < sizeof buffer) {
    result.assign(buffer, static_cast<size_t>(n));
  } else {
    // The extra byte holds the terminator; 127 characters still fit the buffer, 128 come here.
    result.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(result.data(), result.size(), format, again);
    result.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return result;
}

std::string FormatFifteenDigits(double value, char style) {
  const bool exponent_form = style == 'e';
  std::string text = exponent_form ? FormatC("%.14e", value) : FormatC("%.15g", value);
  // The largest double, about 1.7976931348623157e308, prints as 1.79769313486232e+308, which lies
  // above it and reads back as infinite.
  if (std::isfinite(value) && !std::isfinite(StrToDoubleC(text.c_str())))
    text = exponent_form ? FormatC("%.16e", value) : FormatC("%.17g", value);
  return text;
}

double StrToDoubleC(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

long StrToLongC(const char* text, char** end, int base) { return strtol_l(text, end, base, CLocale()); }

unsigned long StrToULongC(const char* text, char** end, int base) {
  return strtoul_l(text, end, base, CLocale());
}

int32_t StrToInt32C(const char* text, char** end, int base) {
  long long v = strtoll_l(text, end, base, CLocale());
  // strtoll stops at its own 64-bit limits, so longer texts are clamped too: "3000000000" gives
  // 2147483647.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t StrToUInt32C(const char* text, char** end, int base) {
  // Parse the magnitude wide, then apply the 32-bit rules: beyond 2^32-1 (either sign) is the limit,
  // otherwise a minus sign negates modulo 2^32.
  char* stop = nullptr;
  int saved_errno = errno;
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would look like a new
  // one.
  errno = 0;
  unsigned long long magnitude = strtoull_l(text, &stop, base, CLocale());
  bool out_of_range = errno == ERANGE;
  errno = saved_errno;
  if (end) *end = stop;
  if (out_of_range) return UINT32_MAX;
  const char* p = text;
  while (IsAsciiSpace(*p)) ++p;
  bool negative = *p == '-';
  if (stop == text) return 0;
  if (negative) magnitude = 0ULL - magnitude;  // strtoull already negated; undo to get the magnitude
  // For "-5" the magnitude is 5 by now and the result 4294967291; "-4294967296" gives the limit.
  if (magnitude > UINT32_MAX) return UINT32_MAX;
  uint32_t v = static_cast<uint32_t>(magnitude);
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

}  // namespace qv
