/*
 * Checks the lookup of sections, keys, values and numbers in key=value text, and the helpers for
 * string lists, comma lists, escapes and quotes. The fixture writes a text to a scratch file and
 * loads it into one IniFile; the tests then query it with a default that tells a failed lookup
 * from a found value. ReadProfileText and the helpers are called directly on memory, where the
 * size of the output decides the result.
 */
#include "model/textdata/ini_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "testing/locale_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Copies a list of zero-terminated strings that ends at an empty string. A null list and an empty
// one both give an empty vector, so the list tests check GetStringListSize as well.
std::vector<std::string> ListOf(const char* list) {
  std::vector<std::string> strings;
  if (!list) return strings;
  for (const char* s = list; *s; s = GetNextListString(s)) strings.emplace_back(s);
  return strings;
}

using Strings = std::vector<std::string>;

class IniFileTest : public ::testing::Test {
 protected:
  // Rewrites the same path and reloads the same IniFile on each call, so an earlier returned
  // reference shows the newest content too.
  IniFile& Load(const std::string& text) {
    const std::string path = dir_.File("desc.ini");
    EXPECT_TRUE(ReplaceFileContents(path, text));
    ini_.Load(path.c_str());
    return ini_;
  }
  testing::ScratchDirectory dir_;
  IniFile ini_;
};

TEST_F(IniFileTest, SectionAndKeyNamesIgnoreCaseAndTheFirstMatchWins) {
  IniFile& ini = Load("[A]\nx = 1 \n[a]\nX=2\n");
  EXPECT_STREQ(ini.GetString("A", "x", "d"), "1");
  EXPECT_STREQ(ini.GetString("a", "X", "d"), "1");
  EXPECT_STREQ(ini.GetString("A", "xx", "d"), "d");  // keys match in length
  EXPECT_STREQ(ini.GetString("AA", "x", "d"), "d");
}

TEST_F(IniFileTest, Values) {
  IniFile& ini = Load(
      "top=before any section\r\n"
      "[S]\r\n"
      "  plain=\t  value with blanks  \r\n"
      ";x=1\r\n"
      "empty=\r\n"
      "comma=1,5\r\n"
      "eq=a=b\r\n"
      "[T]\r\n"
      "num=2.5e1\r\n");
  EXPECT_STREQ(ini.GetString("S", "plain", "d"), "value with blanks");
  EXPECT_STREQ(ini.GetString("S", ";x", "d"), "1");  // no comment syntax
  EXPECT_STREQ(ini.GetString("S", "empty", "d"), "");
  EXPECT_STREQ(ini.GetString("S", "eq", "d"), "a=b");
  EXPECT_STREQ(ini.GetString("S", "top", "d"), "d");
  EXPECT_STREQ(ini.GetString("S", "num", "d"), "d");  // in another section
  {
    // In a locale with a decimal comma, a conversion that followed it would give 1.5 for "1,5" and
    // stop at the point of "2.5e1".
    qv::testing::GermanLocaleScope german;
    EXPECT_EQ(ini.GetNumber("S", "comma", -1), 1.0);
    EXPECT_EQ(ini.GetNumber("T", "num", -1), 25.0);
  }
  // A key whose value holds no number gives the default, just as a missing key does.
  EXPECT_EQ(ini.GetNumber("S", "empty", -1), -1.0);
  EXPECT_EQ(ini.GetNumber("S", "missing", -1), -1.0);
}

TEST_F(IniFileTest, KeyAndSectionSearchesStayOnTheirLine) {
  IniFile& ini = Load("[S]\nx\n=5\n[broken\nname]\ny=1\n");
  EXPECT_STREQ(ini.GetString("S", "x", "d"), "d");
  EXPECT_STREQ(ini.GetString("S", "", "d"), "5");  // the line "=5" has the empty key
  // "[broken" is no section line, so y still belongs to S.
  EXPECT_STREQ(ini.GetString("S", "y", "d"), "1");
  EXPECT_STREQ(ini.GetString("broken\nname", "y", "d"), "d");
  EXPECT_EQ(ListOf(ini.GetString(nullptr, nullptr, "")), (Strings{"S"}));
}

TEST_F(IniFileTest, SectionAndLineLists) {
  IniFile& ini = Load("[P]\n  a = 1  \n\n junk line \n[Q]\n");
  const char* sections = ini.GetString(nullptr, nullptr, "d");
  EXPECT_EQ(ListOf(sections), (Strings{"P", "Q"}));
  EXPECT_EQ(GetStringListCount(sections), 2u);
  // "P", "Q" and the closing empty string, with their zero bytes: 2 + 2 + 1 = 5 bytes.
  EXPECT_EQ(GetStringListSize(sections), 5u);
  const char* lines = ini.GetString("p", nullptr, "d");
  EXPECT_EQ(ListOf(lines), (Strings{"a = 1", "junk line"}));
  // Q exists but has no lines: the answer is an empty list, a single zero byte, and not the
  // default.
  const char* none = ini.GetString("Q", nullptr, "d");
  EXPECT_EQ(GetStringListSize(none), 1u);
  EXPECT_EQ(GetStringListSize(nullptr), 0u);
  EXPECT_EQ(GetStringListCount(nullptr), 0u);
  EXPECT_EQ(GetNextListString(nullptr), nullptr);
}

TEST(ReadProfileText, ListsThatDoNotFitAndSmallOutputs) {
  const char* text = "[Long]\nabcdefghij\n[S]\nk=0123456789\n";
  char out[8];
  EXPECT_FALSE(ReadProfileText("Long", nullptr, "d", out, sizeof out, text));
  EXPECT_FALSE(ReadProfileText(nullptr, nullptr, "d", out, 4, text));  // below 5 bytes
  // A value longer than the output is skipped: the default stays.
  EXPECT_FALSE(ReadProfileText("S", "k", "dflt", out, sizeof out, text));
  EXPECT_STREQ(out, "dflt");
  // The 16 characters of this default do not fit into 8 bytes either; the output then becomes
  // empty and does not hold a cut default.
  EXPECT_FALSE(ReadProfileText("S", "k", "default too long", out, sizeof out, text));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(ReadProfileText("S", "k", "d", nullptr, 8, text));
  EXPECT_FALSE(ReadProfileText("S", "k", "d", out, 0, text));
  char big[16];
  EXPECT_TRUE(ReadProfileText("S", "k", nullptr, big, sizeof big, text));
  EXPECT_STREQ(big, "0123456789");
}

TEST_F(IniFileTest, MissingOrEmptyFileGivesDefaults) {
  ini_.Load(dir_.File("missing.ini").c_str());
  EXPECT_TRUE(ini_.empty());
  EXPECT_STREQ(ini_.GetString("S", "k", "d"), "d");
  EXPECT_STREQ(ini_.GetString(nullptr, nullptr, "d"), "d");
  EXPECT_EQ(ini_.GetNumber("S", "k", 7), 7.0);
  Load("");
  EXPECT_TRUE(ini_.empty());
  // A second load replaces the content.
  Load("[S]\nk=1\n");
  EXPECT_STREQ(ini_.GetString("S", "k", "d"), "1");
  Load("[S]\nk=2\n");
  EXPECT_STREQ(ini_.GetString("S", "k", "d"), "2");
}

TEST_F(IniFileTest, BinaryJunkGivesDefaultsWithoutHarm) {
  std::string junk;
  // 7919 is odd, so 256 successive steps yield each byte value once, zero bytes and line ends
  // included.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919) & 0xFF));
  junk += "[[[===]]]\n[\n]\n=\n[S";
  IniFile& ini = Load(junk);
  EXPECT_STREQ(ini.GetString("S", "k", "d"), "d");
  ini.GetString(nullptr, nullptr, "d");
  ini.GetString("[", nullptr, "d");
}

TEST(SplitCommaList, SplitsQuotedAndBareItems) {
  struct Case {
    std::string text;
    Strings items;
  } cases[] = {
      {"a, \"b,c\" , 'd\\x41'", {"a", "b,c", "dA"}},
      {"  one  ,two,,three  ", {"one", "two", "", "three"}},
      {"'unclosed, x", {"'unclosed", "x"}},
      {"'q'junk,next", {"q", "unk", "next"}},  // the character after the quote is skipped as the comma
      {"\"\"", {""}},
      {"", {}},
      {"'a\\'b'", {"a'b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> buffer(c.text.begin(), c.text.end());
    buffer.resize(buffer.size() + 2, '\0');  // its zero byte and the spare byte for the closing zero
    SplitCommaList(buffer.data());
    // An empty item looks like the list's end, so read as many strings as expected, then the end.
    Strings items;
    const char* s = buffer.data();
    for (size_t i = 0; i < c.items.size(); ++i, s = GetNextListString(s)) items.emplace_back(s);
    EXPECT_EQ(items, c.items);
    EXPECT_STREQ(s, "");
  }
}

TEST(UnescapeCString, DecodesEscapes) {
  struct Case {
    std::string input;
    std::string output;
  } cases[] = {
      {"\\101\\8", "A8"},     {"\\477", "'7"},        {"\\x4a\\X4Bz", "JKz"}, {"\\xg", "xg"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"}, {"\\\\\\'\\\"\\?", "\\'\"?"},
      {"\xE4\\q", "\xE4q"},  {"end\\", "end"},        {"", ""},
  };
  // An octal escape stops before its value would exceed a byte: "\477" is 319 in octal, so it
  // gives \47 (39, the apostrophe) and a plain 7. A backslash before a character that forms no
  // escape is dropped, as in "\8" and "\xg".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    char out[32] = {};
    // The preset 99 makes the empty input prove that the count is set to 0.
    uint32_t written = 99;
    EXPECT_TRUE(UnescapeCString(out, sizeof out, &written, c.input.c_str(), -1));
    EXPECT_EQ(std::string(out, written), c.output);
  }
  char small[2];
  uint32_t written = 0;
  // Two bytes hold "ab" without a closing zero; false tells that the text was cut, and written
  // still counts the stored bytes.
  EXPECT_FALSE(UnescapeCString(small, sizeof small, &written, "abc", 3));
  EXPECT_EQ(written, 2u);
  EXPECT_FALSE(UnescapeCString(small, 0, &written, "abc", 3));
}

TEST(FindClosingQuote, Positions) {
  EXPECT_EQ(FindClosingQuote("abc", 3), 0u);
  EXPECT_EQ(FindClosingQuote("'ab'c", 5), 3u);
  // The quote at index 3 follows a backslash and is passed over, so the closing one is at 5.
  // Without a closing quote the result is the text's length, and without an opening one it is 0.
  EXPECT_EQ(FindClosingQuote("'a\\'b'", 6), 5u);
  EXPECT_EQ(FindClosingQuote("\"abc", 4), 4u);
  EXPECT_EQ(FindClosingQuote("", 0), 0u);
}

}  // namespace
}  // namespace qv
