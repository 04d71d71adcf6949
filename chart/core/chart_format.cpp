#include "chart/core/chart_format.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv::chart {

namespace {

// Values whose binary exponent is below -50 (magnitudes under 2^-51) are what is left of a
// computation that should give 0. A zero keeps its sign.
double ZeroResidue(double value) { return std::fabs(value) < 0x1p-51 && value != 0 ? 0.0 : value; }

// printf writes the C library locale's separator; the texts are made with '.' and then given the
// user's separator, so both forms are under our control.
std::string WithUserSeparator(std::string text) {
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = UserDecimalSeparator();
  return text;
}

std::string Printf(const char* format, int precision, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer), format, precision, value);
  // The C library may write its locale's separator: turn it back into '.'.
  const char separator = UserDecimalSeparator();
  if (separator != '.') {
    if (char* p = std::strchr(buffer, separator)) *p = '.';
  }
  return buffer;
}

// "%.*e" and "%.*f" as printf writes them in the C locale, without its locale and format parsing:
// every tick label of every axis is made this way.
std::string Written(std::chars_format format, int precision, double value) {
  char buffer[512];
  const std::to_chars_result written = std::to_chars(buffer, buffer + sizeof(buffer), value, format, precision);
  return std::string(buffer, written.ptr);
}

void StripZeros(std::string& digits) {
  if (digits.find('.') == std::string::npos) return;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  if (!digits.empty() && digits.back() == '.') digits.pop_back();
}

}  // namespace

char UserDecimalSeparator() {
  const std::lconv* conventions = std::localeconv();
  return conventions != nullptr && conventions->decimal_point != nullptr && conventions->decimal_point[0] != '\0'
             ? conventions->decimal_point[0]
             : '.';
}

std::string FormatTickLabel(double value) {
  value = ZeroResidue(value);
  if (value == 0 || std::isnan(value)) return value == 0 ? "0" : "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // A whole number of up to 12 digits is its own 12-digit rounding, written without a fraction: the
  // common tick needs no printf.
  char text[32];
  if (std::fabs(value) < 1e12 && value == std::trunc(value)) {
    return std::string(text, std::to_chars(text, text + sizeof(text), static_cast<long long>(value)).ptr);
  }
  // So is a value of up to four decimals (the ticks of the usual steps): scaled to a whole number
  // within a rounding of the multiplication, it has fewer than 12 digits and is its own rounding.
  if (std::fabs(value) >= 1e-4 && std::fabs(value) < 1e6) {
    long long scale = 10;
    for (int decimals = 1; decimals <= 4; ++decimals, scale *= 10) {
      const double scaled = value * static_cast<double>(scale);
      if (scaled != std::trunc(scaled)) continue;
      const long long digits = std::llabs(static_cast<long long>(scaled));
      char* end = text;
      if (value < 0) *end++ = '-';
      end = std::to_chars(end, text + sizeof(text), digits / scale).ptr;
      // The fraction's digits, leading zeros kept, trailing ones dropped.
      long long fraction = digits % scale;
      int shown = decimals;
      while (shown > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --shown;
      }
      if (shown > 0) {
        *end++ = UserDecimalSeparator();
        for (int i = shown - 1; i >= 0; --i, fraction /= 10) end[i] = static_cast<char>('0' + fraction % 10);
        end += shown;
      }
      return std::string(text, end);
    }
  }
  // Rounded to 12 significant digits first: the rounding decides the notation.
  const std::string scientific = Written(std::chars_format::scientific, 11, value);
  const size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  if (exponent < 12 && std::fabs(value) >= 0.00001) {
    std::string fixed = Written(std::chars_format::fixed, std::max(0, 11 - exponent), value);
    StripZeros(fixed);
    return WithUserSeparator(fixed);
  }
  std::string mantissa = scientific.substr(0, e);
  StripZeros(mantissa);
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof(exponent_text), "E%c%d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return WithUserSeparator(mantissa + exponent_text);
}

std::string FormatChartNumber(double value, int digits) {
  value = ZeroResidue(value);
  if (digits > 0) return WithUserSeparator(Printf("%#.*lg", digits, value));
  return WithUserSeparator(Printf("%.*lf", -digits, value));
}

}  // namespace qv::chart
