/*
 * Checks the escape codec and the record that holds a value in plain and escaped form. Most tests
 * walk a table of cases, naming the failing one through SCOPED_TRACE. The Encode and Decode
 * helpers call the codec on a buffer prefilled with 'X', so bytes it fails to write show up in the
 * comparison. The later tests cover the reference-counted record and its wrapper, where assigning
 * either form must update the other.
 */
#include "tool/escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Takes the value by length, so embedded zero bytes reach the codec. strnlen bounds the result
// because a completely filled buffer has no terminator.
std::string Encode(const std::string& value, uint32_t size = 256, bool* ok = nullptr) {
  std::string dst(size, 'X');
  bool result = str_to_cstr(dst.data(), size, value.data(), static_cast<int32_t>(value.size()));
  if (ok) *ok = result;
  return std::string(dst.c_str(), strnlen(dst.data(), size));
}

// If the codec never wrote length, 12345 would make substr return the entire buffer and the
// comparison would fail.
std::string Decode(const std::string& escaped, uint32_t size = 256, bool* ok = nullptr) {
  std::string dst(size, 'X');
  uint32_t length = 12345;
  bool result = cstr_to_str(dst.data(), size, &length, escaped.data(), static_cast<int32_t>(escaped.size()));
  if (ok) *ok = result;
  return dst.substr(0, length);
}

TEST(EscapeCodec, EncodesBytes) {
  struct Case {
    std::string plain;
    std::string escaped;
  } cases[] = {
      {"\tA\x80", "\\tA\\200"},
      {"?", "\\?"},
      {"\"", "\\\""},
      {"'\\", "\\'\\\\"},
      {"\a\b\f\n\r\v", "\\a\\b\\f\\n\\r\\v"},
      {std::string("\0\xFF\x7F\x1F", 4), "\\000\\377\\177\\037"},
      {"plain text, with = signs", "plain text, with = signs"},
  };
  // Each pair is checked in both directions. Octal escapes have three digits, as in 0x80 to \200,
  // so a digit that follows in the text cannot be taken for part of the escape.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    bool ok = false;
    EXPECT_EQ(Encode(c.plain, 256, &ok), c.escaped);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Decode(c.escaped, 256, &ok), c.plain);
    EXPECT_TRUE(ok);
  }
}

TEST(EscapeCodec, EncodingStopsWhenTheNextOutputDoesNotFit) {
  bool ok = true;
  EXPECT_EQ(Encode("ab\t", 3, &ok), "ab");  // the tab needs 2 bytes, 1 is left
  EXPECT_FALSE(ok);
  // \001 needs 4 bytes and only 3 are left after the "a"; an escape is left out whole rather than
  // cut.
  EXPECT_EQ(Encode("a\x01", 4, &ok), "a");
  EXPECT_FALSE(ok);
  // Exactly filling the destination succeeds; the output is then not terminated.
  char exact[2] = {'X', 'X'};
  EXPECT_TRUE(str_to_cstr(exact, 2, "\n", -1));
  EXPECT_EQ(std::string(exact, 2), "\\n");
  // An empty source gives true and an all-zero destination; no room at all gives false.
  char buffer[4] = {'X', 'X', 'X', 'X'};
  EXPECT_TRUE(str_to_cstr(buffer, 4, "", -1));
  EXPECT_EQ(std::string(buffer, 4), std::string(4, '\0'));
  EXPECT_FALSE(str_to_cstr(buffer, 0, "a", -1));
}

// Hex escapes take at most two digits and octal ones at most three. \400 would be 256, too large
// for a byte, so only \40 (a space) is taken and the 0 stays as text. A backslash before any other
// character gives that character, and a lone one at the end is dropped.
TEST(EscapeCodec, DecodesEveryEscapeForm) {
  struct Case {
    std::string escaped;
    std::string plain;
  } cases[] = {
      {"\\x41", "A"},        {"\\x4G", "\x04G"},  {"\\xZ", "xZ"},        {"\\X7e", "~"},
      {"\\x414", "A4"},      {"\\101", "A"},      {"\\400", " 0"},       {"\\8", "8"},
      {"\\q\\,", "q,"},      {"a\\", "a"},        {"\\0", std::string(1, '\0')},
      {"\\3777", "\xFF" "7"}, {"\\12", "\n"},     {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    bool ok = false;
    EXPECT_EQ(Decode(c.escaped, 64, &ok), c.plain);
    EXPECT_TRUE(ok);
  }
}

TEST(EscapeCodec, DecodingIntoATooSmallDestination) {
  bool ok = true;
  // The three decoded bytes fill the buffer without a terminator; false reports that "cd" was
  // lost.
  EXPECT_EQ(Decode("ab\\tcd", 3, &ok), "ab\t");
  EXPECT_FALSE(ok);
  uint32_t length = 77;
  char buffer[1];
  EXPECT_FALSE(cstr_to_str(buffer, 0, &length, "a", -1));
  EXPECT_EQ(length, 77u);  // not written when there is no room at all
}

TEST(EscapeCodec, RandomBytesSurviveTheRoundTrip) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string value(random() % 40, '\0');
    for (char& c : value) c = static_cast<char>(random() & 0xFF);
    // The worst-case size must be enough for any bytes, including a value that needs four output
    // bytes for each input byte.
    int32_t size = max_cstr_len(value.data(), static_cast<int32_t>(value.size()));
    std::string escaped = Encode(value, static_cast<uint32_t>(size));
    EXPECT_EQ(escaped.find('\0'), std::string::npos);
    EXPECT_EQ(Decode(escaped, static_cast<uint32_t>(value.size() + 1)), value);
  }
}

// The bound is 4 * n + 1: four bytes per input byte and a terminator, so 10 gives 41.
TEST(EscapeCodec, MaximumLengths) {
  EXPECT_EQ(max_cstr_len("0123456789", 10), 41);
  EXPECT_EQ(max_cstr_len("abc", -1), 13);
  EXPECT_EQ(max_cstr_len(nullptr, -1), 1);
  EXPECT_EQ(max_cstr_len(nullptr, 0x3FFFFFFF), -1);
  // 4 * 0x3FFFFFFE + 1 is 0xFFFFFFF9, which is negative as int32_t. Callers must read the result
  // as unsigned, with -1 alone meaning that the length is too large; one more input byte already
  // gives -1.
  EXPECT_EQ(static_cast<uint32_t>(max_cstr_len(nullptr, 0x3FFFFFFE)), 0xFFFFFFF9u);
}

// Quoting is needed for blanks at either end, a leading quote, control or high bytes, and any
// character in specials. A quote further in does not count.
TEST(EscapeCodec, QuotingTest) {
  struct Case {
    const char* text;
    const char* specials;
    bool required;
  } cases[] = {
      {" a", nullptr, true},   {"", nullptr, false},    {"a,b", ",\\", true},  {"a,b", nullptr, false},
      {"a ", nullptr, true},   {"'a", nullptr, true},   {"\"a", nullptr, true}, {"a'", nullptr, false},
      {"a\tb", nullptr, true}, {"a\x80", nullptr, true}, {"a\\tb", ",\\", true}, {"x=5", ",\\", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_cstr_required(c.text, -1, c.specials), c.required);
  }
  EXPECT_FALSE(is_cstr_required("ab ", 2, nullptr));  // only the given length counts
}

// The position is 0 when the text does not open with a quote, and the text's length when the quote
// is never closed. In 'a\'b' the escaped quote at 3 is passed over and 5 is returned; a quote of
// the other kind does not close either.
TEST(EscapeCodec, ClosingQuote) {
  struct Case {
    const char* text;
    uint32_t position;
  } cases[] = {
      {"abc", 0},  {"'abcde", 6},      {"'a\\\\'", 4}, {"'a\\'b'", 5},
      {"\"a'b\"x", 4}, {"''", 1}, {"'", 1}, {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cstr_len(c.text, -1), c.position);
  }
}

// Flag 1 trims the front and flag 2 the back. The offset is dropped first: "key = value " from 5
// is " value ", which trims to "value". The result is moved to the start of the buffer.
TEST(EscapeCodec, Trimming) {
  struct Case {
    const char* text;
    uint32_t flags;
    uint32_t offset;
    const char* result;
  } cases[] = {
      {"  inner text \t", 3, 0, "inner text"},
      {"key = value ", 3, 5, "value"},
      {"  a  ", 1, 0, "a  "},
      {"  a  ", 2, 0, "  a"},
      {"abcdef", 0, 2, "cdef"},
      {"abc", 3, 10, ""},  // an offset past the end leaves an empty text
      {"   ", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer = c.text;
    str_trim(buffer.data(), c.flags, c.offset);
    EXPECT_STREQ(buffer.c_str(), c.result);
  }
  str_trim(nullptr, 3, 0);
}

TEST(SimpleCString, KeepsBothForms) {
  tbSimpleCString* record = tbSimpleCStringCreate();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->data, nullptr);
  EXPECT_EQ(record->cstr, nullptr);
  EXPECT_EQ(record->refCount, 1u);

  tbSimpleCStringAssignData(record, "x\n", 2);
  EXPECT_STREQ(SimpleStringText(record->cstr), "x\\n");
  EXPECT_EQ(record->cstr->length, 3u);
  EXPECT_EQ(record->data->length, 2u);

  tbSimpleCStringAssignCStr(record, "a\\tb");
  EXPECT_EQ(std::string(SimpleStringText(record->data), record->data->length), "a\tb");
  EXPECT_STREQ(SimpleStringText(record->cstr), "a\\tb");

  tbSimpleCStringAssignData(record, std::string("\0z", 2).data(), 2);
  EXPECT_STREQ(SimpleStringText(record->cstr), "\\000z");

  // A null source counts as empty whatever length is given, and both blocks still exist
  // afterwards.
  tbSimpleCStringAssignData(record, nullptr, 5);
  EXPECT_EQ(record->data->length, 0u);
  EXPECT_STREQ(SimpleStringText(record->cstr), "");
  tbSimpleCStringAssignCStr(record, nullptr);
  EXPECT_EQ(record->data->length, 0u);
  EXPECT_EQ(record->cstr->length, 0u);

  tbSimpleCStringAssignData(nullptr, "a", 1);
  tbSimpleCStringAssignCStr(nullptr, "a");
  tbSimpleCStringDestroy(record);
  tbSimpleCStringDestroy(nullptr);
}

TEST(SimpleCString, UniqueCopiesASharedRecord) {
  tbSimpleCString* record = tbSimpleCStringCreate();
  tbSimpleCStringAssignCStr(record, "v\\x41");
  // A sole holder gets the same record back, without a copy.
  EXPECT_EQ(tbSimpleCStringUnique(record), record);
  ++record->refCount;  // a second holder
  // Unique gives up one reference of the shared record, so the count falls from 2 to 1, and record
  // and copy are each destroyed once below.
  tbSimpleCString* copy = tbSimpleCStringUnique(record);
  ASSERT_NE(copy, record);
  EXPECT_EQ(record->refCount, 1u);
  EXPECT_NE(copy->data, record->data);
  EXPECT_STREQ(SimpleStringText(copy->data), "vA");
  // Changing the copy must leave the first holder's text alone.
  tbSimpleCStringAssignCStr(copy, "other");
  EXPECT_STREQ(SimpleStringText(record->cstr), "v\\x41");
  tbSimpleCStringDestroy(copy);
  tbSimpleCStringDestroy(record);
  EXPECT_EQ(tbSimpleCStringUnique(nullptr), nullptr);
}

// The escaped size for 0x3FFFFFFF bytes does not fit, so the old value is dropped and both
// pointers become null, rather than leaving two forms that disagree.
TEST(SimpleCString, ValueTooLongToEscapeLeavesBothEmpty) {
  tbSimpleCString* record = tbSimpleCStringCreate();
  tbSimpleCStringAssignCStr(record, "old");
  // The length is checked before any byte is read, so a short buffer is enough to provoke it.
  tbSimpleCStringAssignData(record, "", 0x3FFFFFFF);
  EXPECT_EQ(record->data, nullptr);
  EXPECT_EQ(record->cstr, nullptr);
  tbSimpleCStringDestroy(record);
}

TEST(SimpleCStringWrapper, ForwardsAssignments) {
  tSimpleCString value;
  EXPECT_STREQ(value.cstr(), "");
  value.AssignData("a,b\x01", 4);
  // The comma stays bare: escaping alone does not protect list separators, which is what the
  // quoting test with specials is for.
  EXPECT_STREQ(value.cstr(), "a,b\\001");
  value.AssignCStr("\\x7e");
  EXPECT_STREQ(value.data(), "~");
  EXPECT_EQ(value.length(), 1u);
}

}  // namespace
