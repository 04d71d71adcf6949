#include "app/exchange/export_number.h"

#include <langinfo.h>

#include <array>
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
inline __attribute__((always_inline)) void PutSeven(char* p, uint32_t x) {
  const uint32_t high = x / 10000, low = x % 10000;
  p[0] = static_cast<char>('0' + high / 100);
  PutPair(p + 1, high % 100);
  PutPair(p + 3, low / 100);
  PutPair(p + 5, low % 100);
}

// The usual case, without any text conversion and exactly: a = m x 2^b with an integer m of 53 bits,
// so a x 10^k = (m x 5^k) x 2^(b + k), and for 0 <= k <= 27 the product m x 5^k fits 128 bits. The
// scaled value in [10^14, 10^15) is its integer part; the bits shifted out decide the rounding (ties
// to even, as the C library rounds). False (nothing decided) for subnormal values and for
// magnitudes outside [10^-13, 10^15), which would need other powers.
bool FastFifteenDigits(double a, uint64_t& digits, int& exponent) {
  static constexpr auto kPowersOfFive = [] {
    std::array<uint64_t, 28> powers{};
    uint64_t p = 1;
    for (uint64_t& power : powers) {
      power = p;
      p *= 5;
    }
    return powers;
  }();
  if (!(a >= 1e-13 && a < 1e15)) return false;
  const uint64_t bits = std::bit_cast<uint64_t>(a);
  const int biased = static_cast<int>(bits >> 52);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int binary_exponent = biased - 1075;  // a = mantissa x 2^binary_exponent
  // The decimal exponent: from the binary one, one too small at times, which a table of the powers
  // (as doubles) mostly puts right; the scaled value's range settles the rest below.
  static constexpr auto kPowersOfTen = [] {
    std::array<double, 30> powers{};  // 10^-14 .. 10^15
    for (int i = 0; i < 30; ++i) {
      double p = 1.0;
      for (int j = 0; j < (i < 14 ? 14 - i : i - 14); ++j) p *= 10.0;
      powers[static_cast<size_t>(i)] = i < 14 ? 1.0 / p : p;
    }
    return powers;
  }();
  int e = ((biased - 1023) * 78913) >> 18;  // floor(binary exponent x log10(2))
  if (e >= -14 && e < 15 && a >= kPowersOfTen[static_cast<size_t>(e + 15)]) ++e;
  using u128 = unsigned __int128;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = 14 - e;
    if (k < 0 || k >= static_cast<int>(kPowersOfFive.size())) return false;
    const u128 product = static_cast<u128>(mantissa) * kPowersOfFive[static_cast<size_t>(k)];
    const int shift = -(binary_exponent + k);
    if (shift <= 0 || shift >= 128) return false;
    uint64_t n = static_cast<uint64_t>(product >> shift);
    if (n >= 1000000000000000u) {
      ++e;
      continue;
    }
    if (n < 100000000000000u) {
      --e;
      continue;
    }
    const u128 rest = product & ((u128{1} << shift) - 1);
    const u128 half = u128{1} << (shift - 1);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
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

  // The rest (very large and very small magnitudes) goes through text conversions. The shortest
  // text that reads back as v is, among the shortest, the one nearest v (to_chars), so it lies on
  // the same side as v of every boundary between 15-digit roundings: rounding its digits rounds v.
  // With at most 15 digits it is v rounded already, as a double's rounding interval is far narrower
  // than a step of the 15th digit. Two cases need the slower fixed-precision conversion: a 16-digit
  // text ending in 5 lies on a boundary itself, and subnormal values carry fewer digits of precision
  // than 15.
  char text[48];
  const char* end = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific).ptr;
  Scientific s = Parse(text, end);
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
