/*
 * Checks a reference-counted string whose header and text lie in one block, and the wrapper class
 * that holds a reference to it. The changing functions take over the reference passed in and
 * return the one to use from then on, which may be the same block, a new one or null, so the tests
 * go on with the result. A block with more than one holder must be left as it was, which is
 * checked through second references and counts. The later tests cover comparing, number parsing
 * and the wrapper.
 */
#include "tool/simple_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "testing/locale_scope.h"

namespace {

// Built from the stored length, so zero bytes inside a value take part in the comparison instead
// of ending it.
std::string Value(const tbSimpleString* s) { return std::string(SimpleStringText(s), SimpleStringLength(s)); }

// Every byte from the length up to the capacity is zero.
bool TailIsZero(const tbSimpleString* s) {
  // The text starts directly behind the header, so stepping one header further gives its first
  // byte.
  const char* text = reinterpret_cast<const char*>(s + 1);
  for (uint32_t i = s->length; i < s->capacity; ++i)
    if (text[i] != 0) return false;
  return true;
}

// For "abc" the words are length 3, capacity 4 (three bytes and the terminator) and reference
// count 1. Three words of four bytes put the text at byte 12.
TEST(SimpleString, BlockLayoutIsThreeWordsThenText) {
  tbSimpleString* s = tbSimpleStringCreateFromString("abc");
  ASSERT_NE(s, nullptr);
  const auto* words = reinterpret_cast<const uint32_t*>(s);
  EXPECT_EQ(words[0], 3u);
  EXPECT_EQ(words[1], 4u);
  EXPECT_EQ(words[2], 1u);
  EXPECT_STREQ(reinterpret_cast<const char*>(s) + 12, "abc");
  tbSimpleStringDestroy(s);
}

// A length of -1 means up to the terminator, so "ab" with -1 and "cdef" with 2 give "abcd". A null
// array adds nothing, whatever its length. Doubles show 15 significant digits, as in the value for
// 1/3. The largest double needs more: rounded to 15 digits it would be 1.79769313486232e+308,
// which is beyond the range of a double and could not be read back.
TEST(SimpleString, CreatingFunctionsGiveLengthPlusOneCapacity) {
  struct Case {
    const char* name;
    tbSimpleString* s;
    std::string value;
  } cases[] = {
      {"FromChar", tbSimpleStringCreateFromChar('z', 3), "zzz"},
      {"FromCharArray", tbSimpleStringCreateFromCharArray("a\0b", 3), std::string("a\0b", 3)},
      {"FromString", tbSimpleStringCreateFromString("hello"), "hello"},
      {"FromTwoArrays", tbSimpleStringCreateFromTwoCharArrays("ab", -1, "cdef", 2), "abcd"},
      {"NullFirstArray", tbSimpleStringCreateFromTwoCharArrays(nullptr, 5, "ab", -1), "ab"},
      {"BothNull", tbSimpleStringCreateFromTwoCharArrays(nullptr, 3, nullptr, -1), ""},
      {"FromLong", tbSimpleStringCreateFromLong(-2147483647 - 1), "-2147483648"},
      {"FromDouble", tbSimpleStringCreateFromDouble(0.1), "0.1"},
      {"FromDoubleLarge", tbSimpleStringCreateFromDouble(1e20), "1e+20"},
      {"FromDoublePrecision", tbSimpleStringCreateFromDouble(1.0 / 3), "0.333333333333333"},
      {"FromDoubleLargest", tbSimpleStringCreateFromDouble(-1.7976931348623157e308), "-1.7976931348623157e+308"},
      {"FromFloat", tbSimpleStringCreateFromFloat(1.5f), "1.5"},
      {"FromFloatPrecision", tbSimpleStringCreateFromFloat(0.1f), "0.1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.s, nullptr);
    EXPECT_EQ(Value(c.s), c.value);
    EXPECT_EQ(c.s->capacity, c.value.size() + 1);
    EXPECT_EQ(c.s->refCount, 1u);
    // With a capacity of length + 1, this looks at exactly one byte, the terminator.
    EXPECT_TRUE(TailIsZero(c.s));
    tbSimpleStringDestroy(c.s);
  }
}

// German number formatting uses a comma as decimal mark. Formatting that followed the locale would
// give "0,1", and parsing that followed it would stop at the point in "0.1" and return 0.
TEST(SimpleString, NumbersAreFormattedWithAPointUnderAGermanLocale) {
  qv::testing::GermanLocaleScope german;
  // Without the locale in force the expectations below would pass without proving anything, so the
  // test fails here instead.
  ASSERT_TRUE(german.active());
  tbSimpleString* d = tbSimpleStringCreateFromDouble(0.1);
  tbSimpleString* f = tbSimpleStringCreateFromFloat(2.25f);
  EXPECT_EQ(Value(d), "0.1");
  EXPECT_EQ(Value(f), "2.25");
  EXPECT_EQ(tbSimpleStringGetDouble(d), 0.1);
  EXPECT_EQ(tbSimpleStringGetFloat(f), 2.25f);
  tbSimpleStringDestroy(d);
  tbSimpleStringDestroy(f);
}

// A null array gives a null string here, while the function taking two arrays turns two nulls into
// an empty string. Reading a null string gives zero or empty text.
TEST(SimpleString, NullPointersAreTheEmptyString) {
  tbSimpleStringDestroy(nullptr);
  EXPECT_EQ(tbSimpleStringNewRef(nullptr), nullptr);
  EXPECT_EQ(tbSimpleStringCreateFromCharArray(nullptr, 3), nullptr);
  EXPECT_EQ(tbSimpleStringCreateFromString(nullptr), nullptr);
  EXPECT_EQ(tbSimpleStringUnique(nullptr), nullptr);
  EXPECT_EQ(tbSimpleStringGetLong(nullptr), 0);
  EXPECT_EQ(tbSimpleStringGetUnsignedLong(nullptr), 0u);
  EXPECT_EQ(tbSimpleStringGetDouble(nullptr), 0.0);
  EXPECT_EQ(tbSimpleStringGetFloat(nullptr), 0.0f);
  EXPECT_STREQ(SimpleStringText(nullptr), "");
}

TEST(SimpleString, SharedEmptyStringIsCountedAndNeverFreed) {
  tbSimpleString* a = tbSimpleStringCreateEmpty();
  // The starting count is read rather than taken to be 1, because the block is shared across the
  // program and may have other holders. The later checks compare against this value.
  uint32_t count = a->refCount;
  tbSimpleString* b = tbSimpleStringCreateEmpty();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->length, 0u);
  EXPECT_EQ(a->capacity, 0u);
  EXPECT_EQ(b->refCount, count + 1);
  // Although the capacity is 0, a zero byte follows the header, so the block reads as terminated
  // text.
  EXPECT_STREQ(reinterpret_cast<const char*>(a) + 12, "");
  tbSimpleString* c = tbSimpleStringNewRef(a);
  EXPECT_EQ(c->refCount, count + 2);
  tbSimpleStringDestroy(c);
  tbSimpleStringDestroy(b);
  EXPECT_EQ(a->refCount, count);

  // Writing through the library never changes the shared block.
  tbSimpleString* written = tbSimpleStringAssignString(tbSimpleStringCreateEmpty(), "x");
  EXPECT_NE(written, a);
  EXPECT_EQ(Value(written), "x");
  EXPECT_EQ(a->length, 0u);
  // The assignment gave up the reference it received from the create call, so the count is back at
  // its start.
  EXPECT_EQ(a->refCount, count);
  tbSimpleStringDestroy(written);

  // Resizing it to its own length gives a private block that still reads as a terminated text.
  tbSimpleString* resized = tbSimpleStringResize(tbSimpleStringCreateEmpty(), 0);
  ASSERT_NE(resized, nullptr);
  EXPECT_NE(resized, a);
  EXPECT_EQ(resized->refCount, 1u);
  EXPECT_GE(resized->capacity, 1u);
  tbSimpleStringDestroy(resized);
  tbSimpleStringDestroy(a);
}

// Unlike the functions that create from a value, these add no byte for a terminator. A block of
// capacity 0 therefore has no room for one, yet SimpleStringText must still give an empty text for
// it.
TEST(SimpleString, CreateAndReserveGiveExactlyTheCapacityAsked) {
  tbSimpleString* s = tbSimpleStringCreate(16);
  EXPECT_EQ(s->length, 0u);
  EXPECT_EQ(s->capacity, 16u);
  EXPECT_TRUE(TailIsZero(s));
  tbSimpleStringDestroy(s);

  tbSimpleString* zero = tbSimpleStringCreate(0);
  EXPECT_EQ(zero->capacity, 0u);
  EXPECT_STREQ(SimpleStringText(zero), "");
  tbSimpleStringDestroy(zero);

  tbSimpleString* reserved = tbSimpleStringReserve(nullptr, 7);
  EXPECT_EQ(reserved->capacity, 7u);
  EXPECT_EQ(reserved->length, 0u);
  tbSimpleStringDestroy(reserved);
}

TEST(SimpleString, ReserveKeepsTheValueAndNeverShrinks) {
  tbSimpleString* s = tbSimpleStringCreateFromString("abc");
  tbSimpleString* other = tbSimpleStringNewRef(s);
  // Not above the capacity: the same block, even when shared.
  EXPECT_EQ(tbSimpleStringReserve(s, 2), s);
  EXPECT_EQ(s->refCount, 2u);

  // Growing a shared block copies it and gives up the caller's reference. The count of the old
  // block falls from 2 to 1, and s must not be used as a holder afterwards.
  tbSimpleString* bigger = tbSimpleStringReserve(s, 100);
  ASSERT_NE(bigger, nullptr);
  EXPECT_NE(bigger, other);
  EXPECT_EQ(bigger->capacity, 100u);
  EXPECT_EQ(Value(bigger), "abc");
  EXPECT_TRUE(TailIsZero(bigger));
  EXPECT_EQ(other->refCount, 1u);
  EXPECT_EQ(Value(other), "abc");
  tbSimpleStringDestroy(bigger);
  tbSimpleStringDestroy(other);
}

TEST(SimpleString, UniqueCopiesOnlyASharedBlock) {
  // The capacity is raised from 4 to 10 first, so that the check below can tell a copy that keeps
  // the capacity from one sized to fit the text.
  tbSimpleString* s = tbSimpleStringReserve(tbSimpleStringCreateFromString("abc"), 10);
  EXPECT_EQ(tbSimpleStringUnique(s), s);

  tbSimpleString* second = tbSimpleStringNewRef(s);
  tbSimpleString* third = tbSimpleStringNewRef(s);
  // Three references exist at this point. Unique trades the one held by third for a private copy,
  // which leaves two on s.
  tbSimpleString* copy = tbSimpleStringUnique(third);
  ASSERT_NE(copy, s);
  EXPECT_EQ(s->refCount, 2u);
  EXPECT_EQ(copy->refCount, 1u);
  EXPECT_EQ(copy->capacity, 10u);  // the room for growth is kept
  EXPECT_EQ(Value(copy), "abc");
  tbSimpleStringDestroy(copy);
  tbSimpleStringDestroy(second);
  tbSimpleStringDestroy(s);
}

TEST(SimpleString, ResizeFollowsItsRules) {
  // Null: a new zero-filled string of that length.
  tbSimpleString* fresh = tbSimpleStringResize(nullptr, 4);
  EXPECT_EQ(fresh->length, 4u);
  EXPECT_EQ(fresh->capacity, 5u);
  EXPECT_EQ(Value(fresh), std::string(4, '\0'));
  tbSimpleStringDestroy(fresh);

  // Longer within the capacity, count 1: in place, old bytes kept, added bytes zero.
  tbSimpleString* s = tbSimpleStringReserve(tbSimpleStringCreateFromString("abcdef"), 20);
  // Cutting to 2 and growing to 5 stays inside the same block, where "cde" once stood. Unless the
  // library clears those bytes, they would come back as part of the value.
  s = tbSimpleStringResize(s, 2);
  tbSimpleString* same = s;
  s = tbSimpleStringResize(s, 5);
  EXPECT_EQ(s, same);
  EXPECT_EQ(Value(s), std::string("ab\0\0\0", 5));
  EXPECT_TRUE(TailIsZero(s));

  // Same length, count 1: the same block.
  EXPECT_EQ(tbSimpleStringResize(s, 5), same);

  // Beyond the capacity: a new block of length + 1.
  s = tbSimpleStringResize(s, 30);
  // 30 exceeds the capacity of 20, so the new block gets 30 + 1 bytes.
  EXPECT_EQ(s->capacity, 31u);
  EXPECT_EQ(Value(s).substr(0, 2), "ab");
  tbSimpleStringDestroy(s);
}

TEST(SimpleString, ChangesNeverTouchASharedBlock) {
  tbSimpleString* original = tbSimpleStringCreateFromString("hello");
  tbSimpleString* other = tbSimpleStringNewRef(original);

  // Every changing call in this test is given a reference of its own, which it uses up. That is
  // why the count of the original is 2 again at the end, for original and other.
  tbSimpleString* shorter = tbSimpleStringResize(tbSimpleStringNewRef(original), 2);
  EXPECT_NE(shorter, original);
  EXPECT_EQ(Value(shorter), "he");

  tbSimpleString* assigned = tbSimpleStringAssignString(tbSimpleStringNewRef(original), "world");
  EXPECT_NE(assigned, original);
  EXPECT_EQ(Value(assigned), "world");

  tbSimpleString* same_length = tbSimpleStringResize(tbSimpleStringNewRef(original), 5);
  EXPECT_NE(same_length, original);

  EXPECT_EQ(Value(original), "hello");
  EXPECT_EQ(original->refCount, 2u);
  for (tbSimpleString* s : {shorter, assigned, same_length, other, original}) tbSimpleStringDestroy(s);
}

TEST(SimpleString, AssignFunctions) {
  tbSimpleString* s = tbSimpleStringAssignChar(nullptr, 'q', 3);
  EXPECT_EQ(Value(s), "qqq");
  s = tbSimpleStringAssignCharArray(s, "x\0y", 3);
  EXPECT_EQ(Value(s), std::string("x\0y", 3));
  // The null second array is ignored together with its length of 9.
  s = tbSimpleStringAssignTwoCharArrays(s, "12", -1, nullptr, 9);
  EXPECT_EQ(Value(s), "12");
  // Length 1 takes just the "a" of "ab", and -1 takes all of "cd", giving "acd".
  s = tbSimpleStringAssignTwoCharArrays(s, "ab", 1, "cd", -1);
  EXPECT_EQ(Value(s), "acd");
  s = tbSimpleStringAssignString(s, "");
  EXPECT_EQ(s->length, 0u);
  EXPECT_TRUE(TailIsZero(s));
  // Assigning null releases the old block and returns null, whereas assigning "" above keeps a
  // string of length 0.
  s = tbSimpleStringAssignString(s, nullptr);
  EXPECT_EQ(s, nullptr);
  s = tbSimpleStringAssignCharArray(tbSimpleStringCreateFromString("a"), nullptr, 1);
  EXPECT_EQ(s, nullptr);
}

// The capacity has to be length + 1. For 0xFFFFFFFF that sum wraps to 0 in 32 bits, so an
// unchecked size would give a block far too small for the text.
TEST(SimpleString, LengthsThatCannotHaveATerminatorFail) {
  EXPECT_EQ(tbSimpleStringCreateFromChar('a', 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(tbSimpleStringResize(nullptr, 0xFFFFFFFFu), nullptr);
  // The failing change releases the reference it was given (the leak check would see it otherwise).
  EXPECT_EQ(tbSimpleStringResize(tbSimpleStringCreateFromString("abc"), 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(tbSimpleStringAssignChar(tbSimpleStringCreateFromString("abc"), 'x', 0xFFFFFFFFu), nullptr);
}

// Bytes compare as unsigned values, so "\x80" sorts after "a"; as signed characters it would be
// negative and sort before. A prefix sorts before the longer text, and null equals the empty
// string. The result is exactly -1, 0 or 1, not just a sign.
TEST(SimpleString, SortOrder) {
  auto make = [](const char* text) { return text ? tbSimpleStringCreateFromString(text) : nullptr; };
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"ab", "abc", -1}, {"b", "abc", 1},  {nullptr, "", 0},  {"", nullptr, 0}, {"a", nullptr, 1},
      {nullptr, "a", -1}, {"abc", "abc", 0}, {"\x80", "a", 1}, {"A", "a", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)"));
    tbSimpleString* a = make(c.a);
    tbSimpleString* b = make(c.b);
    EXPECT_EQ(tbSimpleStringCompare(a, b), c.expected);
    EXPECT_EQ(tbSimpleStringIsLessThan(a, b), c.expected < 0);
    EXPECT_EQ(tbSimpleStringIsGreaterThan(a, b), c.expected > 0);
    EXPECT_EQ(tbSimpleStringIsEqual(a, b), c.expected == 0);
    tbSimpleStringDestroy(a);
    tbSimpleStringDestroy(b);
  }
  // Bytes after a zero byte still count.
  tbSimpleString* a = tbSimpleStringCreateFromCharArray("a\0b", 3);
  tbSimpleString* b = tbSimpleStringCreateFromCharArray("a\0c", 3);
  // A comparison that stopped at the zero byte would call these two equal.
  EXPECT_EQ(tbSimpleStringCompare(a, b), -1);
  tbSimpleStringDestroy(a);
  tbSimpleStringDestroy(b);
}

// Base zero lets the prefix choose the base of the integer readers: "0x1F" is 31 and "010" is
// octal 8, while the double reader takes "010" as 10. Integers stop at the first character that
// does not fit, so "2.5e3" gives 2. As unsigned, -12 wraps to 0xFFFFFFF4, but values out of range
// are held at the limits.
TEST(SimpleString, ParsesNumbersWithBaseZero) {
  struct Case {
    const char* text;
    int32_t as_long;
    uint32_t as_unsigned;
    double as_double;
  } cases[] = {
      {"0x1F", 31, 31, 31.0},
      {"010", 8, 8, 10.0},
      {" -12abc", -12, 0xFFFFFFF4u, -12.0},
      {"abc", 0, 0, 0.0},
      {"99999999999", INT32_MAX, UINT32_MAX, 99999999999.0},
      {"-99999999999", INT32_MIN, UINT32_MAX, -99999999999.0},
      {"2.5e3", 2, 2, 2500.0},
  };
  qv::testing::GermanLocaleScope german;
  ASSERT_TRUE(german.active());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    tbSimpleString* s = tbSimpleStringCreateFromString(c.text);
    EXPECT_EQ(tbSimpleStringGetLong(s), c.as_long);
    EXPECT_EQ(tbSimpleStringGetUnsignedLong(s), c.as_unsigned);
    EXPECT_EQ(tbSimpleStringGetDouble(s), c.as_double);
    EXPECT_EQ(tbSimpleStringGetFloat(s), static_cast<float>(c.as_double));
    tbSimpleStringDestroy(s);
  }
  tbSimpleString* huge = tbSimpleStringCreateFromString("1e300");
  // 1e300 fits a double but is beyond the range of a float, so the conversion gives infinity.
  EXPECT_TRUE(std::isinf(tbSimpleStringGetFloat(huge)));
  tbSimpleStringDestroy(huge);
}

// The two digits fill the whole capacity of 2, leaving no terminator. A parser that looked for a
// zero byte would read past the block, so it has to go by the length.
TEST(SimpleString, ParsingABlockFilledToItsCapacityStopsAtItsLength) {
  tbSimpleString* s = tbSimpleStringCreate(2);
  std::memcpy(SimpleStringBuffer(s), "42", 2);
  s->length = 2;
  EXPECT_EQ(tbSimpleStringGetLong(s), 42);
  tbSimpleStringDestroy(s);
}

TEST(SimpleStringWrapper, CopiesShareAndReleaseTheirReference) {
  tSimpleString empty;  // destroying a null wrapper does nothing
  EXPECT_STREQ(empty.text(), "");
  tSimpleString first("text");
  {
    tSimpleString copy(first);
    EXPECT_EQ(copy.get(), first.get());
    EXPECT_EQ(first.get()->refCount, 2u);
    tSimpleString assigned;
    assigned = copy;
    const tSimpleString& same = assigned;
    // Assigns the object to itself through a reference. The count must stay at 3, for first, copy
    // and assigned.
    assigned = same;
    EXPECT_EQ(first.get()->refCount, 3u);
    // Assign gives this wrapper a block of its own and drops its share of the old one. When copy
    // goes out of scope too, first is the sole holder again.
    assigned.Assign("changed");
    EXPECT_STREQ(assigned.text(), "changed");
  }
  EXPECT_EQ(first.get()->refCount, 1u);
  EXPECT_STREQ(first.text(), "text");
  EXPECT_EQ(first.length(), 4u);

  // Moving hands over the pointer and leaves first null, so no extra reference is taken.
  tSimpleString moved(std::move(first));
  EXPECT_EQ(first.get(), nullptr);
  EXPECT_STREQ(moved.text(), "text");
  tSimpleString adopted = tSimpleString::Adopt(tbSimpleStringCreateFromLong(7));
  EXPECT_EQ(tbSimpleStringGetLong(adopted.get()), 7);
  tSimpleString other(adopted);
  // The block is shared with other at this point, so MutableData must separate adopted before the
  // write; otherwise other would read "8" as well.
  adopted.MutableData()[0] = '8';
  EXPECT_STREQ(adopted.text(), "8");
  EXPECT_STREQ(other.text(), "7");
  EXPECT_TRUE(other < adopted);
}

}  // namespace
