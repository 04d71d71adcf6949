/*
 * Turns a double into display text by taking the rounded digits and exponent from the C formatter
 * and placing the decimal point itself, in fixed or E notation.
 */
#include "gui/core/number_text.h"

#include <cmath>
#include <cstdlib>

#include "platform/c_numbers.h"

namespace qv::gui {

std::string NumberText(double value, char decimal_point) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0.0) return "0";
  // "d.dddddddddddddde[+-]x": the significant digits after rounding and the decimal exponent (17
  // digits where 15 would read back as infinite, and a form would refuse its own value).
  const std::string scientific = FormatFifteenDigits(value, 'e');
  const size_t e = scientific.find('e');
  const int exponent = std::atoi(scientific.c_str() + e + 1);
  const bool negative = scientific[0] == '-';
  std::string digits;
  for (size_t i = negative ? 1 : 0; i < e; ++i) {
    if (scientific[i] != '.') digits += scientific[i];
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = negative ? "-" : "";
  // The exponent is the one after rounding: 999999999999999.9 becomes 1E15 at 15 digits and so
  // leaves fixed notation.
  if (exponent >= -5 && exponent < 15) {
    if (exponent < 0) {
      text += '0';
      text += decimal_point;
      // 0.00123 has exponent -3 and digits "123", so two zeros go between the point and the
      // digits.
      text.append(static_cast<size_t>(-exponent - 1), '0');
      text += digits;
    } else {
      const size_t whole = static_cast<size_t>(exponent) + 1;
      // 1500 has digits "15" and whole 4: two zeros replace those stripped above. 12.5 splits
      // "125" after 2 digits instead.
      if (digits.size() <= whole) {
        text += digits;
        text.append(whole - digits.size(), '0');
      } else {
        text += digits.substr(0, whole);
        text += decimal_point;
        text += digits.substr(whole);
      }
    }
    return text;
  }
  text += digits[0];
  if (digits.size() > 1) {
    text += decimal_point;
    text += digits.substr(1);
  }
  text += 'E';
  text += std::to_string(exponent);
  return text;
}

}  // namespace qv::gui
