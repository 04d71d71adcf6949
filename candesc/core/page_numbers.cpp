/*
 * Turns page texts into numbers and back: both readers leave the bounds to gui::ParseTypedNumber
 * and write value only when it accepts the text.
 */
#include "candesc/core/page_numbers.h"

#include <optional>

#include "gui/core/str_to_number.h"
#include "platform/c_numbers.h"

namespace qv::candesc {

std::string FormatGeneral(double value) { return FormatFifteenDigits(value, 'g'); }

bool PageUInt32(std::string_view text, uint32_t largest, uint32_t& value) {
  const std::optional<double> number = gui::ParseTypedNumber(text, gui::WholeField(0, largest));
  if (!number) return false;
  // The field's bounds keep the number within 0 to largest, so the cast loses nothing.
  value = static_cast<uint32_t>(*number);
  return true;
}

bool ParseHexIdentifier(std::string_view text, uint32_t& value) {
  const std::optional<double> number = gui::ParseTypedNumber(text, gui::HexField(4294967295.0));
  if (!number) return false;
  value = static_cast<uint32_t>(*number);
  return true;
}

}  // namespace qv::candesc
