#include "app/exchange/export_number.h"

#include <langinfo.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/windows_1252.h"

namespace qv::app {

namespace {

constexpr int kFractionDigits = 14;

char* Put(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

// Where the exponent marker of a to_chars scientific text lies.
const char* FindExponent(const char* begin, const char* end) {
  const char* e = end;
  while (e > begin && e[-1] != 'e') --e;
  return e - 1;
}

}  // namespace

char* FormatExportNumber(char* out, double v, char separator) {
  if (std::isnan(v)) return Put(out, "NAN");
  if (std::isinf(v)) return Put(out, v < 0 ? "-INF" : "INF");
  if (v == 0.0) {
    *out++ = '0';
    *out++ = separator;
    std::memset(out, '0', kFractionDigits);
    return Put(out + kFractionDigits, "E+0");
  }

  // The shortest text that reads back as v is, when it has at most 15 significant digits, also v
  // rounded to 15 digits: a double's rounding error lies well inside half a unit of the 15th digit.
  // Only longer ones, and subnormal values with their shorter precision, need the slower
  // fixed-precision conversion.
  char text[48];
  char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
  const char* exponent = FindExponent(text, end);
  const char* digits = text + (text[0] == '-' ? 1 : 0);
  const ptrdiff_t fraction_length = exponent - digits - 2;  // behind "d."
  if (fraction_length > kFractionDigits || std::fabs(v) < std::numeric_limits<double>::min()) {
    end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, kFractionDigits).ptr;
    exponent = FindExponent(text, end);
  }

  const char* p = text;
  if (*p == '-') *out++ = *p++;
  *out++ = *p++;
  *out++ = separator;
  if (*p == '.') ++p;
  const size_t fraction = static_cast<size_t>(exponent - p);
  std::memcpy(out, p, fraction);
  out += fraction;
  std::memset(out, '0', kFractionDigits - fraction);
  out += kFractionDigits - fraction;

  *out++ = 'E';
  p = exponent + 1;
  *out++ = *p++;  // to_chars always writes the exponent's sign
  while (p + 1 < end && *p == '0') ++p;
  std::memcpy(out, p, static_cast<size_t>(end - p));
  return out + (end - p);
}

char UserDecimalSeparator() {
  const lconv* conventions = std::localeconv();
  if (!conventions || !conventions->decimal_point || !*conventions->decimal_point) return '.';
  std::string separator = conventions->decimal_point;
  // Texts are kept in Windows-1252; a UTF-8 locale may give its separator in several bytes.
  const char* codeset = nl_langinfo(CODESET);
  if (separator.size() > 1 && codeset && std::strcmp(codeset, "UTF-8") == 0)
    separator = Windows1252FromUtf8(separator);
  return separator.size() == 1 ? separator[0] : '.';
}

}  // namespace qv::app
