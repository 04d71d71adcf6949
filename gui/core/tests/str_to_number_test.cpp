#include "gui/core/str_to_number.h"

#include <climits>
#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/locale_scope.h"

namespace qv::gui {
namespace {

TEST(StrToNumber, Notations) {
  struct Case {
    std::string text;
    double value;
  };
  const Case cases[] = {
      {"12,5", 12.5},
      {"1,000,5", 1.0},  // only the first comma is a point
      {"3.25", 3.25},
      {"0x1F", 31},
      {"$1f", 31},
      {"1Fh", 31},
      {"0x1b", 27},  // b is a hexadecimal digit here, not the binary suffix
      {"0b101", 5},
      {"%101", 5},
      {"101b", 5},
      {"-0x10", -16},
      {"+7", 7},
      {"-12", -12},
      {"1e3", 1000},
      {"2E-2", 0.02},
      {"5000000000", 5000000000.0},  // beyond 32 bits: as read
      {"-3000000000", -3000000000.0},
      {"0xFFFFFFFFF", 4294967295.0},  // a 32-bit reading stops at its limit
      {"abc", 0},
      {"", 0},
      {"12xyz", 12},
      {"12abc", 1},  // a b anywhere makes it binary: "1" is all that is read
      {"0x1.8", 0},  // decimal notation only
      {"inf", 0},
      {"nan", 0},
      {"  42", 42},
      {std::string("7\0" "9", 3), 7},
      {std::string(48, '0') + "12", 1},  // the 49th character is the last one read
      {std::string(60, '1'), 1.1111111111111111e48},
  };
  testing::GermanLocaleScope german;  // a decimal comma in the locale changes nothing
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(StrToNumber(c.text), c.value) << c.text;
}

// What a user may type where a number belongs: every notation read in full, and nothing else.
TEST(IsNumberText, TakesWholeNumbersOnly) {
  const char* numbers[] = {"12,5", "3.25", " -3.25 ", ".5", "5.", "+7", "1e3", "2E-2", "0x1F", "$1f", "1Fh",
                           "0x1b", "0b101", "%101", "101b", "-0x10", "0xFFFFFFFF", "5000000000", "1e300"};
  for (const char* text : numbers) EXPECT_TRUE(IsNumberText(text)) << text;
  const std::string not_numbers[] = {"abc", "", "   ", "-", ".", "12abc", "12xyz", "1,000,5", "1e", "1e+",
                                     "0x", "0x1.8", "0xFFFFFFFFF", "0b102", "inf", "nan", "1e999", "-1e999",
                                     "\xC2\xB2", "1\xC2\xB2", std::string("7\0" "9", 3), std::string(60, '1'),
                                     "1 2"};
  for (const std::string& text : not_numbers) EXPECT_FALSE(IsNumberText(text)) << text;
}

// A typed number is the number StrToNumber reads, or none at all: never a 0 for a text that holds none.
TEST(ParseTypedNumber, GivesTheNumberOrNothing) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"12,5", 12.5}, {" -3.25 ", -3.25}, {"0x1F", 31.0}, {"1e300", 1e300}, {"0", 0.0}, {"abc", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"12abc", std::nullopt}, {"1e999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypedNumber(c.text), c.value) << c.text;
  EXPECT_FALSE(std::signbit(*ParseTypedNumber("-0")));
  EXPECT_FALSE(std::signbit(*ParseTypedNumber("-0.0")));
  // Both ends of a range are kept; what lies beyond them is refused.
  EXPECT_EQ(ParseTypedNumber("1", 1, 2), 1.0);
  EXPECT_EQ(ParseTypedNumber("2", 1, 2), 2.0);
  EXPECT_EQ(ParseTypedNumber("2.0001", 1, 2), std::nullopt);
  EXPECT_EQ(ParseTypedNumber("0,5", 1, 2), std::nullopt);
  EXPECT_EQ(ParseTypedNumber("x", 1, 2), std::nullopt);
}

// Blanks around a number are the user's, not part of it: the sign and the base after them read as
// they do without them.
TEST(ParseTypedNumber, ReadsTheNumberBehindBlanks) {
  const struct {
    const char* text;
    double value;
  } cases[] = {{" -5", -5}, {"\t-12", -12}, {" 0x10", 16}, {" $1f", 31}, {" 0b101", 5}, {" %101 ", 5},
               {" 1Fh", 31}, {"  +7\t", 7}, {" -0x10", -16}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseTypedNumber(c.text), c.value) << c.text;
    EXPECT_EQ(ParseTypedNumber(c.text, WholeField(-100, 100)), c.value) << c.text;
  }
}

// Each kind keeps what it takes, within its range, and refuses every other text.
TEST(ParseTypedNumber, KeepsWhatTheFieldTakes) {
  const NumberField byte = WholeField(0, 255);
  const NumberField uint32 = WholeField(0, 4294967295.0);
  const NumberField int32 = WholeField(-2147483648.0, 2147483647.0);
  const NumberField identifier = HexField(0x7FF);
  const struct {
    NumberField field;
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {byte, "255", 255.0},          {byte, "256", std::nullopt},      {byte, "255.9", std::nullopt},
      {byte, "1,5", std::nullopt},   {byte, "1.0", 1.0},               {byte, "-0", 0.0},
      {byte, "-1", std::nullopt},    {byte, "abc", std::nullopt},      {byte, "", std::nullopt},
      {byte, "12abc", std::nullopt}, {byte, "1e999", std::nullopt},    {byte, "$ff", 255.0},
      {uint32, "4294967295", 4294967295.0},   {uint32, "4294967296", std::nullopt},
      {uint32, "500000.7", std::nullopt},     {int32, "2147483647", 2147483647.0},
      {int32, "2147483648", std::nullopt},    {int32, "-2147483648", -2147483648.0},
      {int32, "-2147483649", std::nullopt},   {int32, "$FFFFFFFF", std::nullopt},  // never wrapped
      {int32, "1e3", 1000.0},
      {identifier, "7FF", 2047.0},   {identifier, " 0x7ff ", 2047.0},  {identifier, "$10", 16.0},
      {identifier, "800", std::nullopt},      {identifier, "12G", std::nullopt},
      {identifier, "-1", std::nullopt},       {identifier, "1 2", std::nullopt},
      {identifier, "", std::nullopt},         {HexField(4294967295.0), "FFFFFFFF", 4294967295.0},
      {HexField(4294967295.0), "100000000", std::nullopt},
      {kColourField, "# 12 34 56 78", 0x12345678},   {kColourField, "00FF00", 0xFF00},
      {kColourField, "#FFFFFFFF", 4294967295.0},      {kColourField, "zz", std::nullopt},
      {kColourField, "#12345678901", std::nullopt},   {kColourField, "#", std::nullopt},
      {kColourField, "12 3g", std::nullopt},
      {FractionField(0, 10), "0.4", 0.4},     {FractionField(0, 10), "10.0001", std::nullopt},
      {FractionAbove(0), "0.4", 0.4},         {FractionAbove(0), "0", std::nullopt},
      {FractionAbove(0), " -0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypedNumber(c.text, c.field), c.value) << c.text;
}

TEST(ParseTypedNumber, RefusalNamesWhatTheFieldTakes) {
  EXPECT_EQ(FieldTakes({}), "a number");
  EXPECT_EQ(FieldTakes(WholeField(1, 60000)), "a whole number from 1 to 60000");
  EXPECT_EQ(FieldTakes(FractionField(0, 1.7976931348623157e308)), "a number of at least 0");
  EXPECT_EQ(FieldTakes(FractionAbove(0)), "a number above 0");
  EXPECT_EQ(FieldTakes(HexField(0x7FF)), "a hexadecimal number from 0 to 7FF");
  EXPECT_EQ(FieldTakes(kColourField), "a colour of up to 8 hexadecimal digits");
  EXPECT_EQ(TypedNumberRefusal("1,5", WholeField(0, 255)), "'1,5' is not a whole number from 0 to 255.");
  EXPECT_EQ(FieldTakesOtherThan(-0.0), "a number other than 0, the other end of the range");
  EXPECT_EQ(FieldTakesOtherThan(2.5, "the minimum"), "a number other than 2.5, the minimum");
}

// The whole numbers of counts and positions: within 32 signed bits; anything else is refused with
// the framework's sentence and the range.
TEST(ParseTypedInteger, GivesTheWholeNumberOrNothing) {
  const struct {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {" 42 ", 42},          {"-7", -7},          {"+3", 3},           {"$1f", 31},
      {"0X1F", 31},          {"$FFFFFFFF", std::nullopt},  {"-0", 0},  {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},                 {"2147483648", std::nullopt},
      {"abc", std::nullopt}, {"", std::nullopt},  {" ", std::nullopt}, {"1.5", std::nullopt},
      {"1e3", 1000},         {"12 3", std::nullopt}, {"$", std::nullopt}, {"0x1FFFFFFFF", std::nullopt},
      {"-", std::nullopt},   {"1e999", std::nullopt}, {" -5", -5},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTypedInteger(c.text), c.value) << c.text;
  EXPECT_EQ(IntegerConversionError("abc"),
            "'abc' is not a valid integer value (a whole number from -2147483648 to 2147483647)");
}

}  // namespace
}  // namespace qv::gui
