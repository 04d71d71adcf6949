#include "candesc/core/page_numbers.h"

#include <cmath>
#include <optional>

#include "gui/core/str_to_number.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv::candesc {

std::string FormatGeneral(double value) { return FormatFifteenDigits(value, 'g'); }

bool PageUInt32(std::string_view text, uint32_t largest, uint32_t& value) {
  // Truncated first, so that 255.9 still fits a byte as 255.
  const std::optional<double> number = gui::ParseTypedNumber(text);
  if (!number || !(std::trunc(*number) >= 0.0 && std::trunc(*number) <= static_cast<double>(largest))) return false;
  value = static_cast<uint32_t>(std::trunc(*number));
  return true;
}

bool ParseHexIdentifier(std::string_view text, uint32_t& value) {
  size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  const size_t first_digit = i;
  uint64_t number = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) break;
    number = number * 16 + static_cast<uint64_t>(digit);
    if (number > 0xFFFFFFFFu) return false;
  }
  // At least one digit, and nothing but blanks after the digits.
  if (i == first_digit) return false;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  if (i != text.size()) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace qv::candesc
