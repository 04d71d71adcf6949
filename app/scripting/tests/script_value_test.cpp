// Readings of script values and the conversions to and from the typed values of property maps.
#include "app/scripting/script_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qv::tVariant;
using qv::app::ScriptInteger;
using qv::app::ScriptValue;

// The fraction is dropped toward zero, then the low 32 bits are read as a signed number:
// 4294967295 has all of them set and gives -1, and 4294967301 gives 5. NaN, infinity and 1e300
// give 0.
TEST(ScriptValue, IntegersAreTruncatedAsTheRunTimeReadsThem) {
  struct Case {
    double number;
    int32_t expected;
  } cases[] = {
      {12.7, 12},          {-3.9, -3},
      {-0.5, 0},           {2147483647.0, 2147483647},
      {2147483648.0, -2147483647 - 1}, {4294967295.0, -1},
      {4294967296.0 + 5, 5},           {1e300, 0},
      {-1e300, 0},         {std::numeric_limits<double>::quiet_NaN(), 0},
      {INFINITY, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ScriptInteger(c.number), c.expected) << c.number;
}

TEST(ScriptValue, TextsAndNumbersReadEachOther) {
  EXPECT_EQ(ScriptValue(2.5).Text(), "2.5");
  // The leading number counts and the text after it is ignored.
  EXPECT_EQ(ScriptValue("17 volts").Number(), 17);
  // The explicit length 3 keeps the zero byte and the b; built from the literal alone, the string
  // would end after the a.
  std::string with_zero("a\0b", 3);
  EXPECT_EQ(ScriptValue(with_zero).Text(), with_zero);
  ScriptValue array = ScriptValue::Array({ScriptValue(1.0), ScriptValue("x")});
  EXPECT_EQ(array.Size(), 2u);
  // An array reads as 0 and as the empty text, whatever its elements hold; the 1.0 inside does not
  // show through.
  EXPECT_EQ(array.Number(), 0);
  EXPECT_EQ(array.Text(), "");
  ScriptValue copy = array;
  EXPECT_EQ(copy.Size(), 2u);
}

TEST(ScriptValue, ConvertsToAndFromPropertyValues) {
  // The text stays whole although it begins with a number.
  tVariant text = qv::app::ScriptValueToVariant(ScriptValue("12.5 bar").get());
  EXPECT_EQ(text.kind, tVariant::kText);
  EXPECT_EQ(text.text, "12.5 bar");
  tVariant number = qv::app::ScriptValueToVariant(ScriptValue(3.0).get());
  EXPECT_EQ(number.kind, tVariant::kNumber);
  EXPECT_EQ(number.number, 3.0);
  // An array becomes the number 0, not its element 9.
  tVariant array = qv::app::ScriptValueToVariant(ScriptValue::Array({ScriptValue(9.0)}).get());
  EXPECT_EQ(array.kind, tVariant::kNumber);
  EXPECT_EQ(array.number, 0.0);
  // A function reference also converts to 0, so its index 7 does not pass for a number.
  pcVariable reference;
  pcbVariableInitFromFunctionIndex(&reference, 7);
  EXPECT_EQ(qv::app::ScriptValueToVariant(&reference).number, 0.0);

  EXPECT_EQ(qv::app::VariantToScriptValue(tVariant::Number(4.5)).Number(), 4.5);
  ScriptValue back = qv::app::VariantToScriptValue(tVariant("text"));
  EXPECT_TRUE(back.IsText());
  EXPECT_EQ(back.Text(), "text");
  ScriptValue empty = qv::app::VariantToScriptValue(tVariant());
  // Texts can be read as numbers too, so the kind is checked besides the 0.
  EXPECT_FALSE(empty.IsText());
  EXPECT_EQ(empty.Number(), 0.0);
}

}  // namespace
