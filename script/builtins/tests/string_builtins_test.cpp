// The string built-ins 50-73, through the dispatcher and from compiled scripts: argument readings
// (texts, lengths, integers), the cutting rules, zero bytes, trimming blanks, field lines, code
// pages and byte vectors.
#include "script/builtins/string_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/owned_variable.h"
#include "script/tests/builtin_calls.h"

namespace qv::script::testing::string_builtins {
namespace {

enum : uint16_t {
  kConcat = 50, kMid, kLeft, kRight, kUpper = 56, kLower, kCharCode, kFromCharCode, kRepeat, kFind,
  kReplace, kReverse, kTrim, kTrimLeft, kTrimRight, kSplit = 68, kJoin, kOemToAnsi, kAnsiToOem,
  kFromBytes, kToBytes,
};

TEST(StringBuiltIns, JoinAndCutTexts) {
  CheckBuiltInCases({
      {kConcat, {N(1), S("x")}, R"("1x")"},
      {kConcat, {S("a"), V({N(1), N(2)})}, R"("a")"},  // a vector reads as the empty text
      {kConcat, {N(0.1), N(-3)}, R"("0.1-3")"},
      {kConcat, {Bytes(std::string("a\0b", 3)), S("c")}, R"("a\x00bc")"},  // all bytes of both
      {kMid, {S("abcdef"), N(2), N(3)}, R"("cde")"},
      {kMid, {S("abcdef"), N(4)}, R"("ef")"},
      {kMid, {S("abc"), N(7), N(2)}, R"("c")"},  // a start beyond the end selects the last byte
      {kMid, {S("abc"), N(-3), N(2)}, R"("ab")"},
      {kMid, {S("abc"), N(1), N(-2)}, R"("")"},
      {kMid, {N(12345), N(1), N(2)}, R"("")"},  // not a string value
      {kMid, {S(""), N(0), N(5)}, R"("")"},
      {kMid, {S("abc"), N(1.9), N(1e9)}, R"("bc")"},
      {kMid, {S("abc"), N(1), N(1e12)}, R"("")"},  // 32-bit integers: 1e12 reads as a negative count
      {kLeft, {S("abc"), N(5)}, R"("abc")"},
      {kLeft, {S("abc"), N(-1)}, R"("")"},
      {kLeft, {N(123), N(2)}, R"("")"},  // a number has length 0 here
      {kRight, {S("abc"), N(2)}, R"("bc")"},
      {kRight, {S("abc"), N(9)}, R"("abc")"},
      {kRepeat, {S("ab"), N(3)}, R"("ababab")"},
      {kRepeat, {S("ab"), N(0)}, R"("")"},
      {kRepeat, {N(7), N(2)}, R"("77")"},
      {kReverse, {Bytes(std::string("ab\0c", 4))}, R"("c\x00ba")"},
  });
}

TEST(StringBuiltIns, CaseAndCharacterCodes) {
  CheckBuiltInCases({
      {kUpper, {Bytes(std::string("a\0b", 3))}, R"("A\x00b")"},  // bytes behind the zero keep their case
      {kUpper, {S("x\xE4y")}, R"("X\xE4Y")"},                    // only ASCII letters change
      {kLower, {S("MiXeD 12")}, R"("mixed 12")"},
      {kUpper, {N(1e20)}, R"("1E+20")"},
      {kCharCode, {S("A")}, "65"},
      {kCharCode, {S("AB"), N(5)}, "0"},
      {kCharCode, {S("AB"), N(-2)}, "65"},
      {kCharCode, {S("\xFF")}, "255"},
      {kCharCode, {N(5)}, "53"},  // the number's text
      {kCharCode, {S("")}, "0"},
      {kFromCharCode, {N(321)}, R"("A")"},
      {kFromCharCode, {N(0)}, R"("\x00")"},
      {kFromCharCode, {N(-1)}, R"("\xFF")"},
  });
}

TEST(StringBuiltIns, FindAndReplace) {
  CheckBuiltInCases({
      {kFind, {S("hello"), S("l")}, "2"},
      {kFind, {S("hello"), S("z")}, "-1"},
      {kFind, {S("hello"), S("")}, "0"},
      {kFind, {Bytes(std::string("ab\0cd", 5)), S("cd")}, "-1"},  // the text ends at its zero byte
      {kFind, {N(1234), N(3)}, "2"},
      {kReplace, {S("a,b,c"), S(","), S(";")}, R"("a;b;c")"},
      {kReplace, {S("abc"), S("x"), S("y")}, R"("abc")"},
      {kReplace, {S("aaaa"), S("aa"), S("a")}, R"("aa")"},         // no overlaps, no second pass
      {kReplace, {S("abab"), S("b"), S("bb")}, R"("abbabb")"},     // replacements are not searched
      {kReplace, {S("abc"), S(""), S("x")}, R"("abc")"},           // an empty search ends at once
      {kReplace, {Bytes(std::string("a-b\0-c", 6)), S("-"), S("+")}, R"("a+b")"},
  });
}

TEST(StringBuiltIns, TrimBlanks) {
  CheckBuiltInCases({
      {kTrim, {S("  ab  ")}, R"("ab")"},
      {kTrim, {S(" a ")}, R"("a")"},
      {kTrim, {S(" \t\r\n ")}, R"("")"},
      {kTrim, {S("\xE4x\xFF")}, R"("x")"},  // bytes from 0x80 count as blanks
      {kTrimRight, {S("a")}, R"("a")"},
      {kTrimRight, {S(" a \x01")}, R"(" a")"},
      {kTrimRight, {S("   ")}, R"("")"},
      {kTrimLeft, {S("\xE4 b ")}, R"("b ")"},
      {kTrimLeft, {Bytes(std::string(" a\0 b", 5))}, R"("a")"},
      {kTrim, {N(42)}, R"("42")"},
  });
}

TEST(StringBuiltIns, FieldLines) {
  CheckBuiltInCases({
      {kSplit, {S("1,'a,b',3")}, R"(["1", "a,b", "3"])"},
      {kSplit, {S("")}, R"("")"},
      {kSplit, {S(" x , \"y\\tz\"")}, R"(["x", "y\x09z"])"},
      {kSplit, {N(5)}, R"(["5"])"},
      {kJoin, {V({S("a"), N(2), S("c")})}, R"("a,2,c")"},
      {kJoin, {N(5)}, R"("")"},
      {kJoin, {V({})}, R"("")"},
  });
  // A field that needs quoting comes back whole through a split.
  Value line = CallDirect(kJoin, {V({S("a,b"), S("q\"x"), Bytes(std::string("z\0", 2)), V({N(1)})})});
  EXPECT_EQ(Render(CallDirect(kSplit, {line})), R"(["a,b", "q\x22x", "z\x00", ""])");
}

TEST(StringBuiltIns, CodePagesAndBytes) {
  CheckBuiltInCases({
      {kOemToAnsi, {S("Gr\x81\xE1" "e \xC4\xC4")}, R"("Gr\xFC\xDFe --")"},
      {kAnsiToOem, {S("Gr\xFC\xDF" "e")}, R"("Gr\x81\xE1e")"},
      {kAnsiToOem, {Bytes(std::string("\xE4\0\xE4", 3))}, R"("\x84")"},  // up to the zero byte
      {kFromBytes, {V({N(72), N(105)})}, R"("Hi")"},
      {kFromBytes, {V({N(256), N(-1), S("65"), N(66.9)})}, R"("\x00\xFFAB")"},
      {kFromBytes, {S("Hi")}, R"("")"},
      {kToBytes, {S("Hi")}, "[72, 105]"},
      {kToBytes, {Bytes(std::string("\0\xFF", 2))}, "[0, 255]"},
      {kToBytes, {S("")}, "0"},
      {kToBytes, {N(12)}, "0"},  // not a string value: length 0
  });
}

TEST(StringBuiltIns, MissingArgumentsReadAsTheEmptyString) {
  // Compiled scripts pass what each built-in reads; a nested run may pass fewer.
  EXPECT_EQ(Render(CallDirect(kConcat, {})), R"("")");
  EXPECT_EQ(Render(CallDirect(kMid, {S("abc")})), R"("")");
  EXPECT_EQ(Render(CallDirect(kReplace, {S("abc")})), R"("abc")");
  EXPECT_EQ(Render(CallDirect(kCharCode, {})), "0");
  EXPECT_EQ(Render(CallDirect(kFind, {S("abc")})), "0");
}

TEST(StringBuiltIns, TrimModesOfTheTrimRoutine) {
  struct Case {
    int mode;
    const char* in;
    const char* out;
  } cases[] = {
      {qv::script::kTrimLeading, "  a  ", "\"a  \""},
      {qv::script::kTrimTrailing, "  a  ", "\"  a\""},
      {qv::script::kTrimBoth, "  a  ", "\"a\""},
      {0, "  a  ", "\"  a  \""},
  };
  for (const Case& c : cases) {
    Value in = S(c.in);
    Value result;
    qv::script::pcTrimText(in.get(), c.mode, result.get());
    EXPECT_EQ(Render(result), c.out) << c.mode;
  }
}

TEST(StringBuiltIns, EveryTextAndArrayBuiltInMayWriteItsResultOverAnArgument) {
  // A script may name an argument's stack position as the result position; each built-in must read
  // its arguments before it replaces the result (the sanitizers check the reads).
  std::vector<Value> arguments = {V({S("%s-%d"), S("b,a"), N(3)}), S("b,a"), N(1), N(2)};
  for (uint16_t number = 50; number <= 85; ++number) {
    for (size_t target = 0; target < 2; ++target) {
      qv::OwnedVariables raw;
      for (const Value& argument : arguments) pcbVariableInitFromVariable(&raw.Append(), argument.get());
      qv::script::DispatchBuiltIn(nullptr, number, raw.data(), raw.size(), &raw[target]);
      Value separate = CallDirect(number, arguments);
      if (separate->tag != pcNumber || separate->number != -12345.0) {  // not an empty built-in
        EXPECT_EQ(Render(&raw[target]), Render(separate)) << "built-in " << number << " over argument " << target;
      }
    }
  }
}

}  // namespace
}  // namespace qv::script::testing::string_builtins
