#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// Each sequence decodes to its code point and length, or is malformed: -1 and one byte, so that a
// caller takes the lead byte on its own and goes on with the next.
TEST(Utf8, DecodesWellFormedSequencesAndRefusesMalformedOnes) {
  struct Case {
    const char* what;
    std::string bytes;
    int32_t code_point;
    size_t length;
  } cases[] = {
      {"ASCII", "A", 'A', 1},
      {"two bytes", "\xC3\xA4", 0xE4, 2},
      {"three bytes", "\xE2\x82\xAC", 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
      {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"stray continuation byte", "\x80", -1, 1},
      {"lead byte at the end", "\xC3", -1, 1},
      {"sequence cut short", "\xE2\x82", -1, 1},
      {"continuation byte missing", "\xC3" "A", -1, 1},
      {"overlong NUL", "\xC0\x80", -1, 1},
      {"overlong three-byte form", "\xE0\x80\xAF", -1, 1},
      {"surrogate", "\xED\xA0\x80", -1, 1},
      {"above U+10FFFF", "\xF4\x90\x80\x80", -1, 1},
      {"no lead byte", "\xFF", -1, 1},
  };
  for (const Case& c : cases) {
    size_t length = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, 0, length), c.code_point) << c.what;
    EXPECT_EQ(length, c.length) << c.what;
  }
}

TEST(Utf8, EncodesEveryLengthAndReadsItBack) {
  for (uint32_t code_point : {0x41u, 0xE4u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string bytes;
    AppendUtf8(bytes, code_point);
    size_t length = 0;
    EXPECT_EQ(DecodeUtf8(bytes, 0, length), static_cast<int32_t>(code_point)) << code_point;
    EXPECT_EQ(length, bytes.size()) << code_point;
  }
}

}  // namespace
}  // namespace qv
