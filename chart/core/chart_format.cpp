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

// Values whose binary exponent is below -50 are what is left of a computation that should give 0.
double ZeroResidue(double value) {
  int exponent = 0;
  std::frexp(value, &exponent);
  return exponent < -50 ? 0.0 : value;
}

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
  if (std::fabs(value) < 1e12 && value == std::trunc(value)) return std::to_string(static_cast<long long>(value));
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
