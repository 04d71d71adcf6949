#include "platform/windows_1252.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

TEST(Windows1252, ConvertsBothWays) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Windows1252FromUtf8(Utf8FromWindows1252(all)), all);
  EXPECT_EQ(Utf8FromWindows1252("\x80\xE4"), "\xE2\x82\xAC\xC3\xA4");  // euro sign, a umlaut
  EXPECT_EQ(Windows1252FromUtf8("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Windows1252FromUtf8("\xE4\xB8\xAD"), "?");  // not in the code page
  EXPECT_EQ(Windows1252FromUtf8("a\xC3"), "a\xC3");     // truncated sequence kept as a byte
  EXPECT_EQ(Windows1252FromUtf8("\xC0\x80"), "\xC0\x80");  // an overlong form is no character either
}

TEST(Windows1252, KnowsWhichCharactersItHolds) {
  for (uint32_t held : {0x41u, 0x3Fu, 0xE4u, 0x20ACu, 0x2013u, 0x81u, 0xFFu}) EXPECT_TRUE(HoldsInWindows1252(held)) << held;
  for (uint32_t not_held : {0x3A9u, 0x4E2Du, 0x100u, 0x1F600u}) EXPECT_FALSE(HoldsInWindows1252(not_held)) << not_held;
}

TEST(Windows1252, ComparesWithoutRegardToCase) {
  EXPECT_EQ(CompareIgnoreCase1252("k\xFChler", "K\xDCHLER"), 0);  // umlauts fold too
  EXPECT_LT(CompareIgnoreCase1252("abc", "ABD"), 0);
  EXPECT_LT(CompareIgnoreCase1252("ab", "ABC"), 0);
  EXPECT_GT(CompareIgnoreCase1252("b", "A"), 0);
}

}  // namespace
}  // namespace qv
