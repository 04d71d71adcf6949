#include "tool/field_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The fields of a line, decoded.
std::vector<std::string> Fields(const char* line) {
  tCStringArray arr;
  arr.AssignLine(line);
  std::vector<std::string> fields;
  for (uint32_t i = 0; i < arr.GetSize(); ++i) {
    uint32_t length = 0;
    const char* data = arr.GetData(i, &length);
    fields.emplace_back(data, length);
  }
  return fields;
}

using Strings = std::vector<std::string>;

TEST(FieldLine, SplitsLines) {
  struct Case {
    const char* line;
    Strings fields;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,b,c,", {"a", "b", "c", ""}},
      {",", {"", ""}},
      {"  x ", {"x"}},
      {"\" a\\t\"", {" a\t"}},
      {"'a'=3,b", {"", "", "", "a", "b"}},
      {"x,'y'=9", {"x", "", "", "", "", "", "", "", "", "y"}},
      {"k=5", {"k=5"}},
      {"   ", {""}},
      {"a\\b, c d ", {"a\\b", "c d"}},            // a bare backslash is an ordinary byte
      {"'a,b' , \"it's\"", {"a,b", "it's"}},      // the next character after a quote is the separator
      {"'a'x'b'", {"a", "b"}},                    // ... whatever it is
      {"'unclosed, still", {"unclosed, still"}},  // the rest of the line is the field
      {"'a' = 0x2 , b", {"", "", "a", "b"}},      // hexadecimal position with blanks around "="
      {"'a'=010,b", {"", "", "", "", "", "", "", "", "a", "b"}},  // octal
      {"'a'=2,'b'=0", {"b", "", "a", ""}},        // a later position may go back
      {"'a'=zz", {"a", "z"}},  // not a number: position 0, the first z is the separator
      {"'x\\'y'", {"x'y"}},
      {"\"\"", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Fields(c.line), c.fields);
  }
}

TEST(FieldLine, PositionsOutOfBoundsKeepTheRunningPosition) {
  // A negative or huge position would grow the array to that index: it is ignored instead.
  EXPECT_EQ(Fields("a,'b'=-1,c"), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Fields("a,'b'=4294967296,c"), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Fields("'b'=99999999999999999999999"), (Strings{"b"}));
  EXPECT_EQ(Fields("'b'=2000000,c"), (Strings{"b", "c"}));
}

TEST(FieldLine, LinesWithMoreFieldsThanAPositionMayNameKeepThemAll) {
  // The bound applies to positions named after "=", not to fields that simply follow each other.
  const uint32_t count = (1u << 20) + 2;
  std::string line;
  line.reserve(2 * count);
  for (uint32_t i = 0; i + 1 < count; ++i) line += "x,";
  line += "last";
  tCStringArray arr;
  arr.AssignLine(line.c_str());
  ASSERT_EQ(arr.GetSize(), count);
  uint32_t length = 0;
  const char* data = arr.GetData(count - 1, &length);
  EXPECT_EQ(std::string(data, length), "last");
}

TEST(FieldLine, NullOrEmptyLineGivesNullAndReleasesTheOldArray) {
  tbCStringArray* arr = tbCStringArrayAssignLine(nullptr, "a,b");
  ASSERT_NE(arr, nullptr);
  arr = tbCStringArrayAssignLine(arr, "");
  EXPECT_EQ(arr, nullptr);
  arr = tbCStringArrayAssignLine(tbCStringArrayAssignLine(nullptr, "x"), nullptr);
  EXPECT_EQ(arr, nullptr);  // the leak check proves both arrays were released
}

TEST(FieldLine, BareFieldsAreStoredEscaped) {
  tCStringArray arr;
  arr.AssignLine("a?b, \"q\\x41\"");
  EXPECT_STREQ(arr.GetCStr(0), "a\\?b");
  EXPECT_STREQ(arr.GetCStr(1), "q\\x41");  // quoted text is kept as written
  EXPECT_STREQ(arr.GetData(1), "qA");
}

TEST(FieldLine, JoinsFields) {
  tCStringArray arr;
  arr.AssignData(0, "a");
  arr.AssignData(2, "x,y");
  EXPECT_EQ(arr.GetSize(), 3u);
  EXPECT_STREQ(arr.GetLine(), "a,,\"x,y\"");

  tCStringArray quoted;
  quoted.AssignData(0, " lead");
  quoted.AssignData(1, "tab\there");
  quoted.AssignData(2, "k=5");
  EXPECT_STREQ(quoted.GetLine(), "\" lead\",\"tab\\there\",k=5");

  tCStringArray empty;
  EXPECT_STREQ(empty.GetLine(), "");
  EXPECT_STREQ(tbCStringArrayGetLine(nullptr), "");
}

TEST(FieldLine, ElementAccess) {
  tbCStringArray* arr = tbCStringArrayAssignData(nullptr, 1, "v\0w", 3);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(tbCStringArrayGetSize(arr), 2u);
  EXPECT_STREQ(tbCStringArrayGetCStr(arr, 1), "v\\000w");
  uint32_t length = 99;
  const char* data = tbCStringArrayGetData(arr, 1, &length);
  EXPECT_EQ(std::string(data, length), std::string("v\0w", 3));
  EXPECT_STREQ(tbCStringArrayGetData(arr, 1, nullptr), "v");

  // Beyond the last element: "" and length 0.
  EXPECT_STREQ(tbCStringArrayGetCStr(arr, 5), "");
  length = 99;
  EXPECT_STREQ(tbCStringArrayGetData(arr, 5, &length), "");
  EXPECT_EQ(length, 0u);

  arr = tbCStringArrayAssignCStr(arr, 0, "\\t");
  EXPECT_STREQ(tbCStringArrayGetData(arr, 0, nullptr), "\t");
  arr = tbCStringArrayAssignCStr(arr, 0, nullptr);
  EXPECT_STREQ(tbCStringArrayGetCStr(arr, 0), "");
  arr = tbCStringArrayAssignData(arr, 0, nullptr, 7);
  EXPECT_STREQ(tbCStringArrayGetCStr(arr, 0), "");

  // An index no field list needs is refused; the array stays as it was.
  arr = tbCStringArrayAssignData(arr, 0xFFFFFFFFu, "x", -1);
  arr = tbCStringArrayAssignCStr(arr, 0x7FFFFFFFu, "x");
  EXPECT_EQ(tbCStringArrayGetSize(arr), 2u);
  tbCStringArrayDestroy(arr);

  EXPECT_EQ(tbCStringArrayGetSize(nullptr), 0u);
  EXPECT_STREQ(tbCStringArrayGetCStr(nullptr, 0), "");
  EXPECT_STREQ(tbCStringArrayGetData(nullptr, 0, &length), "");
  tbCStringArrayDestroy(nullptr);
  tCStringArray unused;  // destroying a null wrapper does nothing
}

TEST(FieldLine, RandomFieldsSurviveJoinAndSplit) {
  std::mt19937 random(11);
  static const char kSyntax[] = "ab ,'\"\\=?\t\n\x01\x7F\x80\xFF";
  const std::string alphabet = std::string(kSyntax, sizeof kSyntax);  // with a zero byte
  for (int round = 0; round < 500; ++round) {
    Strings fields(1 + random() % 6);
    for (std::string& field : fields) {
      field.resize(random() % 8);
      for (char& c : field) {
        // Mostly characters that matter to the syntax, sometimes any byte.
        c = random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() & 0xFF);
      }
    }
    if (fields.size() == 1 && fields[0].empty()) continue;  // the empty line reads as no array
    tCStringArray out;
    for (uint32_t i = 0; i < fields.size(); ++i)
      out.AssignData(i, fields[i].data(), static_cast<int32_t>(fields[i].size()));
    std::string line = out.GetLine();
    SCOPED_TRACE(line);
    EXPECT_EQ(Fields(line.c_str()), fields);
  }
}

TEST(FieldLine, ArbitraryLinesSplitAndJoinWithoutHarm) {
  std::mt19937 random(5);
  static const char kSyntax[] = "'\",= \\x0\t";
  for (int round = 0; round < 2000; ++round) {
    std::string line(1 + random() % 24, 'a');
    for (char& c : line) {
      c = random() % 2 ? kSyntax[random() % (sizeof kSyntax - 1)] : static_cast<char>(1 + random() % 255);
    }
    tCStringArray arr;
    arr.AssignLine(line.c_str());
    ASSERT_LE(arr.GetSize(), line.size() + 1);
    // Whatever was read joins into a line that reads back as the same fields.
    std::vector<std::string> fields;
    for (uint32_t i = 0; i < arr.GetSize(); ++i) {
      uint32_t length = 0;
      const char* data = arr.GetData(i, &length);
      fields.emplace_back(data, length);
    }
    tCStringArray again;
    for (uint32_t i = 0; i < fields.size(); ++i)
      again.AssignData(i, fields[i].data(), static_cast<int32_t>(fields[i].size()));
    std::string joined = again.GetLine();
    if (!joined.empty()) {
      EXPECT_EQ(Fields(joined.c_str()), fields) << line;
    }
  }
}

}  // namespace
