#include "platform/ascii_text.h"

#include <gtest/gtest.h>

#include "testing/locale_scope.h"

namespace qv {
namespace {

TEST(AsciiText, WhiteSpaceAndTrimming) {
  for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(IsAsciiSpace(c)) << int(c);
  for (char c : {'\0', 'a', '\x1f', '\x85', '\xA0'}) EXPECT_FALSE(IsAsciiSpace(c)) << int(c);
  EXPECT_EQ(TrimAsciiSpace(" \t\r\nkey = value \v\f"), "key = value");
  EXPECT_EQ(TrimAsciiSpace("\xA0x\xA0"), "\xA0x\xA0");
  EXPECT_EQ(TrimAsciiSpace(" \n "), "");
  EXPECT_EQ(TrimBlanks("\t a\r \t"), "a\r");
}

// Trimming of the tool texts takes every byte up to the space; bytes from 0x80 up are text.
TEST(AsciiText, TrimsSpaceAndControlCharacters) {
  EXPECT_EQ(TrimSpaceAndControls("\x01\t a b\x1F \r\n"), "a b");
  EXPECT_EQ(TrimSpaceAndControls(std::string_view("\0x\0", 3)), "x");
  EXPECT_EQ(TrimSpaceAndControls("\xA0x\x80"), "\xA0x\x80");
  EXPECT_EQ(TrimSpaceAndControls(" \x7F "), "\x7F");
  EXPECT_EQ(TrimSpaceAndControls("\x05 \x05"), "");
}

TEST(AsciiText, HexDigitValues) {
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);
  for (char c : {'g', 'G', '/', ':', '@', '`', ' ', '\xB2'}) EXPECT_EQ(HexDigitValue(c), -1) << c;
}

// Under a locale of its own a program must still match names as ASCII: a byte from 0x80 up never
// equals another one.
TEST(AsciiText, CaseInsensitiveComparisonIgnoresTheLocale) {
  testing::GermanLocaleScope german;
  EXPECT_TRUE(EqualsIgnoreCase("Name.CAN", "name.can"));
  EXPECT_FALSE(EqualsIgnoreCase("\xC4", "\xE4"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
  EXPECT_TRUE(StartsWithIgnoreCase("<TEMP>x", "<Temp>"));
  EXPECT_FALSE(StartsWithIgnoreCase("<Te", "<Temp>"));
  EXPECT_EQ(AsciiLower('Q'), 'q');
  EXPECT_EQ(AsciiLower('\xC4'), '\xC4');
}

}  // namespace
}  // namespace qv
