#include "gui/core/str_to_number.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gui/core/number_text.h"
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

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Hexadecimal digits, at least one, worth at most 32 bits; blanks between them only where allowed.
std::optional<double> HexDigits(std::string_view text, bool blanks_between, size_t most_digits) {
  uint64_t value = 0;
  size_t digits = 0;
  for (char c : text) {
    if (blanks_between && IsBlank(c)) continue;
    const char lower = Lower(c);
    if (!IsHexDigit(lower) || ++digits > most_digits) return std::nullopt;
    value = value * 16 + uint64_t(IsDigit(lower) ? lower - '0' : lower - 'a' + 10);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  if (digits == 0) return std::nullopt;
  return static_cast<double>(value);
}

std::optional<double> ReadKind(std::string_view text, NumberKind kind) {
  switch (kind) {
    case NumberKind::kFraction:
    case NumberKind::kWhole:
      // Read from the trimmed text: StrToNumber takes a sign and a base only at the first character.
      if (!IsNumberText(text)) return std::nullopt;
      return StrToNumber(text) + 0.0;  // + 0.0 makes -0 a plain 0
    case NumberKind::kHex:
      if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
      } else if (text.starts_with("$")) {
        text.remove_prefix(1);
      }
      return HexDigits(text, false, 8);
    case NumberKind::kColour:
      if (text.starts_with("#")) text.remove_prefix(1);
      return HexDigits(text, true, 8);
  }
  return std::nullopt;
}

bool OpenEnd(double end) { return !(std::fabs(end) < 1.7976931348623157e308); }

std::string RangeEnd(double end, NumberKind kind) {
  if (kind == NumberKind::kHex || kind == NumberKind::kColour)
    return FormatC("%llX", static_cast<unsigned long long>(end));
  return NumberText(end);
}

}  // namespace

std::optional<double> ParseTypedNumber(std::string_view text, const NumberField& field) {
  const std::optional<double> value = ReadKind(TrimBlanks(text), field.kind);
  if (!value) return std::nullopt;
  if (field.kind == NumberKind::kWhole && *value != std::trunc(*value)) return std::nullopt;
  if (!(*value >= field.lowest && *value <= field.highest)) return std::nullopt;
  if (field.lowest_excluded && *value == field.lowest) return std::nullopt;
  return value;
}

std::optional<double> ParseTypedNumber(std::string_view text, double lowest, double highest) {
  return ParseTypedNumber(text, FractionField(lowest, highest));
}

std::string FieldTakes(const NumberField& field) {
  if (field.kind == NumberKind::kColour) return "a colour of up to 8 hexadecimal digits";
  std::string takes = field.kind == NumberKind::kWhole ? "a whole number"
                      : field.kind == NumberKind::kHex ? "a hexadecimal number"
                                                       : "a number";
  const bool low = !OpenEnd(field.lowest), high = !OpenEnd(field.highest);
  if (low && field.lowest_excluded)
    return takes + " above " + RangeEnd(field.lowest, field.kind) +
           (high ? " and at most " + RangeEnd(field.highest, field.kind) : std::string());
  if (low && high) return takes + " from " + RangeEnd(field.lowest, field.kind) + " to " + RangeEnd(field.highest, field.kind);
  if (low) return takes + " of at least " + RangeEnd(field.lowest, field.kind);
  if (high) return takes + " of at most " + RangeEnd(field.highest, field.kind);
  return takes;
}

std::string FieldTakesOtherThan(double other, std::string_view other_is) {
  return "a number other than " + NumberText(other + 0.0) + ", " + std::string(other_is);  // + 0.0: no "-0"
}

std::string TypedNumberRefusal(std::string_view text, const NumberField& field, std::string_view unit) {
  std::string sentence = "'" + std::string(text) + "' is not " + FieldTakes(field);
  if (!unit.empty()) sentence += " (" + std::string(unit) + ")";
  return sentence + ".";
}

namespace {
constexpr NumberField kIntegerField = WholeField(-2147483648.0, 2147483647.0);
}  // namespace

std::optional<int32_t> ParseTypedInteger(std::string_view text) {
  const std::optional<double> value = ParseTypedNumber(text, kIntegerField);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::string IntegerConversionError(std::string_view text) { return IntegerConversionError(text, kIntegerField); }

std::string IntegerConversionError(std::string_view text, const NumberField& field) {
  return "'" + std::string(text) + "' is not a valid integer value (" + FieldTakes(field) + ")";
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
