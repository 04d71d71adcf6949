// Number formatting and parsing with the C locale, whatever locale the process runs under.
// A program that sets its locale from the environment (as Qt does) must still write "0.1", not "0,1".
#pragma once

#include <cstdint>
#include <locale.h>
#include <string>

namespace qv {

// Switches the calling thread to the C locale while it lives, for a run of C library formatting
// or parsing calls (cheaper than one switch per call).
class CLocaleScope {
 public:
  CLocaleScope();
  ~CLocaleScope();
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};

// printf-style formatting under the C locale.
std::string FormatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A double with 15 significant digits under the C locale, in printf's general form ("%.15g",
// style 'g') or its exponent form ("%.14e", style 'e'). A finite value so near the end of the double
// range that 15 digits would round it beyond that end gets the 17 digits that keep it ("%.17g",
// "%.16e"): the shorter text would read back as infinite.
std::string FormatFifteenDigits(double value, char style);

// strtod, strtol and strtoul under the C locale, with the same results (end pointer included).
double StrToDoubleC(const char* text, char** end = nullptr);
long StrToLongC(const char* text, char** end, int base);
unsigned long StrToULongC(const char* text, char** end, int base);

// The 32-bit results of the Windows run-time's strtol/strtoul with base 0: out-of-range values give
// the limit of the 32-bit type (a negative text for the unsigned parse is negated modulo 2^32, as
// strtoul does, unless its magnitude is out of range).
int32_t StrToInt32C(const char* text, char** end = nullptr, int base = 0);
uint32_t StrToUInt32C(const char* text, char** end = nullptr, int base = 0);

}  // namespace qv
