#include "candesc/core/page_numbers.h"

#include <cmath>

#include "gui/core/str_to_number.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv::candesc {

std::string FormatGeneral(double value) { return FormatFifteenDigits(value, 'g'); }

bool PageUInt32(std::string_view text, uint32_t largest, uint32_t& value) {
  const double number = std::trunc(gui::StrToNumber(text));
  // Also false for a NaN.
  if (!(number >= 0.0 && number <= static_cast<double>(largest))) return false;
  value = static_cast<uint32_t>(number);
  return true;
}

bool ParseHexIdentifier(std::string_view text, uint32_t& value) {
  size_t i = 0;
  while (i < text.size() && IsAsciiSpace(text[i])) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  uint64_t number = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) break;
    number = number * 16 + static_cast<uint64_t>(digit);
    if (number > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(number);
  return true;
}

}  // namespace qv::candesc
