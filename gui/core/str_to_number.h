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

// What a field takes: any number (a fraction), a whole number, hexadecimal digits (an address, an
// identifier), or a colour of up to 8 hexadecimal digits as its edit shows it ("# 12 34 56 78").
enum class NumberKind { kFraction, kWhole, kHex, kColour };

// A field's kind and the range of values it keeps (both ends kept, unless the lowest is excluded: a
// length or a delay above 0). An open end is the largest double.
struct NumberField {
  NumberKind kind = NumberKind::kFraction;
  double lowest = -1.7976931348623157e308;
  double highest = 1.7976931348623157e308;
  bool lowest_excluded = false;
};

// A whole number from lowest to highest; a fraction or a colour.
constexpr NumberField WholeField(double lowest, double highest) { return {NumberKind::kWhole, lowest, highest}; }
constexpr NumberField FractionField(double lowest, double highest) {
  return {NumberKind::kFraction, lowest, highest};
}
// A fraction above lowest, without an upper end.
constexpr NumberField FractionAbove(double lowest) {
  return {NumberKind::kFraction, lowest, 1.7976931348623157e308, true};
}
constexpr NumberField HexField(double highest) { return {NumberKind::kHex, 0, highest}; }
constexpr NumberField kColourField{NumberKind::kColour, 0, 4294967295.0};

// The one parse of a number a user typed into a field. Blanks at either end are allowed. Nothing
// for any text the field does not keep as typed: no number at all ("abc", an empty text, "12abc",
// "1e999"), a fraction in a whole-number field ("1,5", "255.9"), a value outside the range (never
// cut or wrapped into it). "-0" gives 0.
// - kFraction and kWhole: the notations of StrToNumber read in full, after the blanks: "12,5",
//   "-3.25", "1e3", " -5", "0x10", "$1f", "1Fh", "0b101", "%101", "101b".
// - kHex: hexadecimal digits, after an optional "0x" or "$"; no sign, at most 32 bits.
// - kColour: hexadecimal digits, at most 8, with blanks between them and an optional "#" first.
// Every field a number is typed into reads it here; StrToNumber alone is for values read from files
// and settings.
std::optional<double> ParseTypedNumber(std::string_view text, const NumberField& field = {});
// A fraction from lowest to highest.
std::optional<double> ParseTypedNumber(std::string_view text, double lowest, double highest);

// What the field takes, for the sentence of a refusal: "a number", "a number from 0 to 10", "a whole
// number from 1 to 60000", "a number of at least 0", "a number above 0", "a hexadecimal number from 0
// to 7FF", "a colour of up to 8 hexadecimal digits".
std::string FieldTakes(const NumberField& field);
// What one of two fields takes that must not equal the other (the two ends of a range, two points
// of a line), for the sentence of a refusal: "a number other than 0, the other end of the range".
std::string FieldTakesOtherThan(double other, std::string_view other_is = "the other end of the range");
// The sentence of a refused entry: "'abc' is not a whole number from 1 to 60000.", with the field's
// unit when it has one: "'0.4' is not a whole number from 1 to 4294967295 (ms)."
std::string TypedNumberRefusal(std::string_view text, const NumberField& field, std::string_view unit = {});

// A whole number a user typed where the forms take a signed 32-bit one (a count, a position, a
// rate): ParseTypedNumber for a whole number from -2147483648 to 2147483647.
std::optional<int32_t> ParseTypedInteger(std::string_view text);
// What the user is told of a text ParseTypedInteger refuses: the framework's sentence with the range;
// with a field, the range of that field (a whole-number field narrower than 32 bits).
std::string IntegerConversionError(std::string_view text);
std::string IntegerConversionError(std::string_view text, const NumberField& field);

}  // namespace qv::gui
