// Reading a number that a user typed or a setting or description file holds, in every notation the
// programs accept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::gui {

// At most the first 49 characters count; the first ',' is a decimal point; case does not matter.
// A decimal number (with a point, an exponent, or outside -2147483647..4294967295) reads as such;
// an integer may carry a sign and a base: "0x", "$" or a letter h anywhere for hexadecimal, "0b",
// "%" or a letter b anywhere for binary ("0x1F", "$1f", "1Fh", "0b101", "%101", "101b"). A text
// that holds no number reads as 0, or as its leading number. Never fails.
double StrToNumber(std::string_view text);

// True when the text, blanks at either end aside, is one finite number in a notation StrToNumber
// reads in full: a decimal number with an optional sign, point (or comma) and exponent ("12,5",
// "-3.25", "1e3"), or a hexadecimal or binary one within 32 bits ("0x1F", "$1f", "1Fh", "0b101",
// "%101", "101b"). False for an empty text, a text with anything beside its number ("12abc",
// "1,000,5"), one longer than the 49 characters StrToNumber reads, and a number too large to hold.
bool IsNumberText(std::string_view text);

// A number a user typed into a field: the value StrToNumber reads when IsNumberText takes the text,
// nothing for any other text ("abc", an empty text, "12abc", "1e999"), which the field refuses rather
// than keeping as 0 or as part of what was typed. "-0" gives 0. Every field a number is typed into
// reads it here; StrToNumber alone is for values read from files and settings.
std::optional<double> ParseTypedNumber(std::string_view text);
// The same, given only for a number from lowest to highest (both kept).
std::optional<double> ParseTypedNumber(std::string_view text, double lowest, double highest);

// A whole number a user typed where the forms take one (a count, a position, a rate): blanks at
// either end, an optional sign, then decimal digits within the signed 32 bits, or "$" or "0x" and
// hexadecimal digits, which name the 32 bits themselves ("$FFFFFFFF" is -1). Nothing for any other
// text: empty, "abc", "1.5", "12 3", a number beyond 32 bits.
std::optional<int32_t> ParseTypedInteger(std::string_view text);
// What the user is told of a text ParseTypedInteger refuses.
std::string IntegerConversionError(std::string_view text);

}  // namespace qv::gui
