#include "app/exchange/export_number.h"

#include <langinfo.h>

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/windows_1252.h"

namespace qv::app {

namespace {

constexpr size_t kDigits = 15;

// A number in scientific form: its significant digits without the point, and the power of ten of
// the first one.
struct Scientific {
  bool negative = false;
  char digits[24];
  size_t count = 0;
  int exponent = 0;
};

// Reads what std::to_chars writes in scientific form: "-d.ddde+xx".
Scientific Parse(const char* p, const char* end) {
  Scientific s;
  if (*p == '-') s.negative = true, ++p;
  while (p < end && *p != 'e') {
    if (*p != '.') s.digits[s.count++] = *p;
    ++p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p++ == '-';
  int e = 0;
  while (p < end) e = 10 * e + (*p++ - '0');
  s.exponent = negative_exponent ? -e : e;
  return s;
}

char* Put(char* out, const char* text) {
  const size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

char* PutExponent(char* out, int exponent) {
  *out++ = 'E';
  *out++ = exponent < 0 ? '-' : '+';
  unsigned e = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  if (e >= 100) *out++ = static_cast<char>('0' + e / 100), e %= 100, *out++ = static_cast<char>('0' + e / 10);
  else if (e >= 10) *out++ = static_cast<char>('0' + e / 10);
  *out++ = static_cast<char>('0' + e % 10);
  return out;
}

// "-d<separator>dddddddddddddd" with trailing zeros up to 15 digits, then "E", the exponent's sign and
// the exponent without leading zeros.
char* Compose(char* out, const Scientific& s, char separator) {
  if (s.negative) *out++ = '-';
  *out++ = s.digits[0];
  *out++ = separator;
  std::memcpy(out, s.digits + 1, s.count - 1);
  out += s.count - 1;
  std::memset(out, '0', kDigits - s.count);
  out += kDigits - s.count;
  return PutExponent(out, s.exponent);
}

// Cuts the digits to 15, rounding up from a 16th digit of 5 or more.
void RoundToFifteen(Scientific& s) {
  const bool up = s.digits[kDigits] >= '5';
  s.count = kDigits;
  if (!up) return;
  size_t i = kDigits;
  while (i > 0 && s.digits[i - 1] == '9') s.digits[--i] = '0';
  if (i > 0) {
    ++s.digits[i - 1];
  } else {
    s.digits[0] = '1';  // 9.99...9 became 10.0
    ++s.exponent;
  }
}

// "00" to "99".
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutPair(char* p, uint32_t v) { std::memcpy(p, kDigitPairs + 2 * v, 2); }

// Seven digits of x < 10^7, leading zeros included.
void PutSeven(char* p, uint32_t x) {
  const uint32_t high = x / 10000, low = x % 10000;
  p[0] = static_cast<char>('0' + high / 100);
  PutPair(p + 1, high % 100);
  PutPair(p + 3, low / 100);
  PutPair(p + 5, low % 100);
}

// The usual case, without any text conversion: |v| scaled by a power of ten into [10^14, 10^15) in
// the 64-bit mantissa of the x87 format, where the one rounding errs by less than 10^-4, so that the
// integer part and the rounding are those of the exact value unless the scaled value lies within
// 10^-3 of a rounding boundary. False (nothing decided) for such values, for magnitudes outside the
// powers at hand, and where long double has no 64-bit mantissa.
bool FastFifteenDigits(double a, uint64_t& digits, int& exponent) {
  if constexpr (std::numeric_limits<long double>::digits < 64) {
    return false;
  } else {
    // 10^0 .. 10^27: exact in a 64-bit mantissa (5^27 < 2^64).
    static constexpr long double kPowers[] = {
        1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
        1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
    constexpr int kMaxPower = 27;
    // The error bound needs the x87 unit to round to its full 64 bits, which is how Linux starts
    // every program; a library that lowered the precision would send every value the slow way.
    static const bool full_precision = [] {
      volatile long double one = 1.0L;
      volatile long double tiny = 0x1p-60L;
      return one + tiny != one;
    }();
    if (!full_precision || !(a >= 1e-13 && a < 1e41)) return false;
    // An estimate of the decimal exponent from the binary one, corrected below.
    const int binary_exponent = static_cast<int>(std::bit_cast<uint64_t>(a) >> 52) - 1023;
    int e = static_cast<int>(std::floor(binary_exponent * 0.30102999566398120));
    for (int attempt = 0; attempt < 3; ++attempt) {
      const int k = 14 - e;
      if (k > kMaxPower || -k > kMaxPower) return false;
      const long double m = k >= 0 ? static_cast<long double>(a) * kPowers[k] : static_cast<long double>(a) / kPowers[-k];
      if (m >= 1e15L) {
        ++e;
        continue;
      }
      if (m < 1e14L) {
        --e;
        continue;
      }
      // Rounded to an integer by the addition (the step of the mantissa is 1 at 1.5 x 2^63), then
      // taken out through double, where m < 2^50 is exact: no change of the x87 rounding mode.
      constexpr long double kRounder = 0x1.8p63L;
      const long double rounded = (m + kRounder) - kRounder;
      const long double fraction = m - rounded;
      if (fraction > 0.499L || fraction < -0.499L) return false;
      uint64_t n = static_cast<uint64_t>(static_cast<double>(rounded));
      if (n == 1000000000000000u) {
        n = 100000000000000u;
        ++e;
      }
      digits = n;
      exponent = e;
      return true;
    }
    return false;
  }
}

}  // namespace

char* FormatExportNumber(char* out, double v, char separator) {
  if (std::isnan(v)) return Put(out, "NAN");
  if (std::isinf(v)) return Put(out, v < 0 ? "-INF" : "INF");
  if (v == 0.0) {
    Scientific zero;
    zero.digits[0] = '0';
    zero.count = 1;
    return Compose(out, zero, separator);
  }

  uint64_t digits = 0;
  int exponent = 0;
  if (FastFifteenDigits(std::fabs(v), digits, exponent)) {
    if (v < 0) *out++ = '-';
    const uint64_t rest = digits % 100000000000000u;
    out[0] = static_cast<char>('0' + digits / 100000000000000u);
    out[1] = separator;
    PutSeven(out + 2, static_cast<uint32_t>(rest / 10000000));
    PutSeven(out + 9, static_cast<uint32_t>(rest % 10000000));
    return PutExponent(out + 16, exponent);
  }

  Scientific s;

  // The shortest text that reads back as v is, among the shortest, the one nearest v (to_chars), so
  // it lies on the same side as v of every boundary between 15-digit roundings: rounding its digits
  // rounds v. With at most 15 digits it is v rounded already, as a double's rounding interval is far
  // narrower than a step of the 15th digit. Two cases need the slower fixed-precision conversion: a
  // 16-digit text ending in 5 lies on a boundary itself, and subnormal values carry fewer digits of
  // precision than 15.
  char text[48];
  const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
  s = Parse(text, end);
  const bool subnormal = std::fabs(v) < std::numeric_limits<double>::min();
  if (!subnormal && !(s.count == kDigits + 1 && s.digits[kDigits] == '5')) {
    if (s.count > kDigits) RoundToFifteen(s);
    return Compose(out, s, separator);
  }
  end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, kDigits - 1).ptr;
  return Compose(out, Parse(text, end), separator);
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
