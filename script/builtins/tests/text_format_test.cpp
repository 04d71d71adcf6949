// Formatted output and input (StrFormatVector 54, StrFormat 55, StrScan 67): the C conversions
// with their flags, "*" fields and 32-bit integer readings, binary fields in both byte orders,
// scanning with widths, suppression, sets and stops; bounded output and the C locale.
#include "script/builtins/text_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "script/tests/builtin_calls.h"
#include "testing/locale_scope.h"

namespace qv::script::testing::text_format {
namespace {

enum : uint16_t { kFormatVector = 54, kFormat = 55, kScan = 67 };

// A StrFormatVector row for the vector of the items.
BuiltInCase Format(std::vector<Value> items, std::string expected) {
  return {kFormatVector, {V(items)}, std::move(expected)};
}

BuiltInCase Scan(Value text, const char* format, std::string expected) {
  return {kScan, {std::move(text), S(format)}, std::move(expected)};
}

TEST(TextFormat, ConversionsOfTheCLibrary) {
  CheckBuiltInCases({
      Format({S("%5.2f|%-4d|%s"), N(3.14159), N(7), S("x")}, R"(" 3.14|7   |x")"),
      Format({S("%d%%")}, R"("0%")"),  // a missing value reads as the empty string
      Format({S("%s")}, R"("")"),
      Format({S("%x"), N(-1)}, R"("ffffffff")"),
      Format({S("%u"), N(-1)}, R"("4294967295")"),
      Format({S("%d"), N(4294967295.0)}, R"("-1")"),  // integers are the low 32 bits
      Format({S("%d"), N(-7.9)}, R"("-7")"),
      Format({S("%d"), N(1e20)}, R"("0")"),
      Format({S("%d"), S("12abc")}, R"("12")"),
      Format({S("%05d"), N(42)}, R"("00042")"),
      Format({S("%-05d|"), N(42)}, R"("42   |")"),
      Format({S("%+.3e"), N(12345.678)}, R"("+1.235e+04")"),
      Format({S("%#o %X % d"), N(8), N(255), N(5)}, R"("010 FF  5")"),
      Format({S("%ld %hd %Lf"), N(5), N(70000), N(0.5)}, R"("5 70000 0.500000")"),
      Format({S("%.1s|%5s|%-5s|"), S("abc"), S("ab"), S("ab")}, R"("a|   ab|ab   |")"),
      Format({S("%s"), Bytes(std::string("a\0b", 3))}, R"("a")"),
      Format({S("%s %s"), N(0.1), V({N(1)})}, R"("0.1 ")"),
      Format({S("%c%c"), N(65), N(0)}, R"("A\x00")"),
      Format({S("%5c|"), N(321)}, R"("A|")"),  // flag and width do not apply to a byte
      Format({S("%q%"), N(1)}, R"("q")"),      // no conversion: ordinary text, nothing at the end
      Format({S("a%5%b")}, R"("a%b")"),
      Format({S("%lld|%d"), N(5)}, R"("ld|5")"),  // one length byte only: the second "l" is text
      Format({Bytes(std::string("%d\0%d", 5)), N(1), N(2)}, R"("1")"),  // the format ends at its zero
      {kFormatVector, {S("abc")}, R"("")"},
      {kFormatVector, {V({})}, R"("")"},
      {kFormat, {S("%d-%s"), N(1), S("z")}, R"("1-z")"},
      {kFormat, {N(12)}, R"("12")"},
  });
}

TEST(TextFormat, StarFieldsTakeTheNextValues) {
  CheckBuiltInCases({
      Format({S("%*d"), N(6), N(42)}, R"("    42")"),
      Format({S("%.*f"), N(2), N(3.14159)}, R"("3.14")"),
      Format({S("%*d|"), N(-4), N(7)}, R"("7   |")"),  // a negative width aligns left
      Format({S("%.*f"), N(-2), N(1.5)}, R"("1.500000")"),  // a negative precision counts as none
      Format({S("%*d"), N(7)}, R"("      0")"),
      Format({S("%*.*f|"), N(6)}, R"("     0|")"),  // "*" without a value is dropped: "." alone is 0
  });
}

TEST(TextFormat, BinaryFields) {
  CheckBuiltInCases({
      Format({S("A%<16U>B"), N(258)}, R"("A\x01\x02B")"),
      Format({S("A%<16u>B"), N(258)}, R"("A\x02\x01B")"),
      Format({S("%<32f>"), N(1)}, R"("\x00\x00\x80?")"),
      Format({S("%<32F>"), N(1)}, R"("?\x80\x00\x00")"),
      Format({S("%<64f>"), N(-2)}, R"("\x00\x00\x00\x00\x00\x00\x00\xC0")"),
      Format({S("%<80f>"), N(1)}, R"("\x00\x00\x00\x00\x00\x00\x00\x80\xFF?")"),
      Format({S("%<8i>%<32i>"), N(-1), N(-2)}, R"("\xFF\xFE\xFF\xFF\xFF")"),
      Format({S("%<12u>"), N(5)}, R"("")"),              // invalid: nothing, the value is consumed
      Format({S("%<12u>%d"), N(5), N(6)}, R"("6")"),
      Format({S("%<16x>%d"), N(5), N(6)}, R"("6")"),
      Format({S("%-5<16u>"), N(258)}, R"("\x02\x01")"),  // flag and width are ignored
      Format({S("%<16u:any text>."), N(1)}, R"("\x01\x00.")"),
      Format({S("%<16uabc"), N(1)}, R"("\x01\x00")"),   // without ">" the rest is skipped
  });
}

TEST(TextFormat, ScanningConversions) {
  CheckBuiltInCases({
      Scan(S("12 abc 3.5"), "%d %s %f", R"([12, "abc", 3.5])"),
      Scan(S("1,2"), "%d %d", "[1]"),  // a blank in the format needs a blank in the input
      Scan(S("x=0x1F"), "x=%i", "[31]"),
      Scan(S("010 ff 17"), "%i %x %o", "[8, 255, 15]"),
      Scan(S("12345"), "%3d%d", "[123, 45]"),
      Scan(S("3.14159"), "%5f", "[3.141]"),
      Scan(S("abc"), "%d", R"("")"),
      Scan(S("-1"), "%u", "[4294967295]"),
      Scan(S("99999999999 -99999999999"), "%d %d", "[2147483647, -2147483648]"),
      Scan(S("  7"), "%ld", "[7]"),
      Scan(S("1%2"), "%d%%%d", "[1, 2]"),
      Scan(S("a b"), "%*s %s", R"(["b"])"),
      Scan(S("\xE4" "bc"), "%s", R"([""])"),  // a byte from 0x80 ends a word
      Scan(S("ab\xE4" "cd"), "%s", R"(["ab"])"),
      Scan(S(" ab"), "%c%c", R"([" ", "a"])"),  // characters do not skip blanks
      Scan(S("abcdef"), "%3c%c", R"(["abc", "d"])"),
      Scan(Bytes(std::string("ab\0cd", 5)), "%9c", R"(["ab"])"),
      Scan(Bytes(std::string("a\0b", 3)), "%c%c%c", R"(["a", "\x00", "b"])"),
      Scan(S("7"), "%d%s%d", "[7]"),  // a word at the end stores nothing; the scan goes on and stops
      Scan(S("x"), "%q", R"("")"),
      Scan(S("5"), "%d%", "[5]"),
      Scan(N(123), "%d", "[123]"),
  });
}

TEST(TextFormat, ScanningSets) {
  CheckBuiltInCases({
      Scan(S("key: value"), "%[a-z]: %s", R"(["key", "value"])"),
      Scan(S("zz9"), "%[a-z]", R"(["zz"])"),
      Scan(S("ab,cd"), "%[^,],%s", R"(["ab", "cd"])"),
      Scan(S("a-z!"), "%[z-a]", R"(["a-z"])"),  // not a range: three members
      Scan(S("a-]"), "%[a-]", R"(["a-"])"),
      Scan(S("x"), "%[]x", R"([""])"),          // "[]" is an empty set
      Scan(S("9x"), "%[^]", R"(["9x"])"),
      Scan(S("abc"), "%[a-", R"("")"),          // a set without "]" stops the scan
      Scan(S("abab"), "%*[a]%[b]", R"(["b"])"),
      Scan(Bytes(std::string("aa\0aa", 5)), "%[a]", R"(["aa"])"),
  });
}

TEST(TextFormat, ScanningBinaryFields) {
  CheckBuiltInCases({
      Scan(Bytes(std::string("\x00\x00\x80\x3F", 4)), "%<32f>", "[1]"),
      Scan(S("\x01\x02\x03\x04"), "%<16I>%<16i>", "[258, 1027]"),
      Scan(S("\xFF\xFF\xFF\xFF"), "%<32i>", "[-1]"),
      Scan(S("\xFF\xFF\xFF\xFF"), "%<32u>", "[4294967295]"),
      Scan(S("\xFF\xFE"), "%<8i>%<8I>", "[255, 254]"),  // narrow signed fields read unsigned
      Scan(Bytes(std::string("\0\0\0\0\0\0\0\x80\xFF\x3F", 10)), "%<80f>", "[1]"),
      Scan(Bytes(std::string("\xC0\0\0\0\0\0\0\0", 8)), "%<64F>", "[-2]"),
      Scan(S("ab"), "%<32u>", R"("")"),         // too few bytes left
      Scan(S("abcd"), "%<12u>", R"("")"),       // invalid field
      Scan(S("abcd"), "%<16u", R"("")"),        // no ">"
      Scan(S("abcd"), "%*<16u>%<8u>", "[99]"),  // suppressed fields still advance
  });
}

std::string FormatOne(const char* format, double value) {
  Value result = CallDirect(kFormat, {S(format), N(value)});
  return std::string(SimpleStringText(result->string), SimpleStringLength(result->string));
}

TEST(TextFormat, WidthAndPrecisionAreBounded) {
  using qv::script::kMaxFormatField;
  EXPECT_EQ(FormatOne("%*d", 1e9).size(), 0u + kMaxFormatField);  // 1e9 as a width, 0 as the value
  EXPECT_EQ(FormatOne("%999999999999999999999d", 5).size(), 0u + kMaxFormatField);
  EXPECT_EQ(FormatOne("%.999999999999f", 1).size(), 2u + kMaxFormatField);
  EXPECT_EQ(FormatOne("%.5000f", 1e308).size(), 309u + 1 + kMaxFormatField);
  EXPECT_EQ(FormatOne("%-2147483648d|", 1), std::string(kMaxFormatField - 1, ' ').insert(0, "1") + "|");
  Value huge = CallDirect(kFormat, {S("%*.*e"), N(-2147483648.0), N(2147483647.0), N(1)});
  EXPECT_EQ(SimpleStringLength(huge->string), 6u + kMaxFormatField);  // "1." digits "e+00"
}

// Formats and inputs made of random bytes, rich in the bytes that steer the routines: every
// reading stays inside its text (the sanitizers watch) and the output stays bounded.
TEST(TextFormat, AnyFormatAndInputBytesAreHandledSafely) {
  std::mt19937 random(122);
  const std::string steering = "%%%*.<>[]^-0123456789dsucfx lhNF\xff";
  auto randomText = [&](size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i)
      text.push_back(random() % 3 ? steering[random() % steering.size()] : static_cast<char>(random() % 256));
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    Value format = Bytes(randomText(random() % 24));
    std::vector<Value> items = {format};
    for (int i = 0; i < 4; ++i) {
      double number = std::ldexp(double(random()), int(random() % 80) - 40) * (random() % 2 ? 1 : -1);
      items.push_back(random() % 2 ? N(number) : Bytes(randomText(random() % 8)));
    }
    Value output = CallDirect(kFormatVector, {V(items)});
    ASSERT_EQ(output->tag, pcString);
    EXPECT_LE(SimpleStringLength(output->string), 24u * (qv::script::kMaxFormatField + 400));
    Value scanned = CallDirect(kScan, {Bytes(randomText(random() % 24)), format});
    bool nothingRead = scanned->tag == pcString && SimpleStringLength(scanned->string) == 0;
    EXPECT_TRUE(scanned->tag == pcVector || nothingRead);
  }
}

TEST(TextFormat, NumbersIgnoreTheProcessLocale) {
  qv::testing::GermanLocaleScope german;
  if (!german.active()) GTEST_SKIP() << "no German locale";
  CheckBuiltInCases({
      Format({S("%.2f %g %s"), N(3.14159), N(0.5), N(0.25)}, R"("3.14 0.5 0.25")"),
      Scan(S("2.5 1,5"), "%f %f", "[2.5, 1]"),
  });
}

}  // namespace
}  // namespace qv::script::testing::text_format
