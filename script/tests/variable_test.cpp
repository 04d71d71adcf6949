// Script values: conversions, order, sharing and copy on write, element access and editing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "script/owned_variable.h"
#include "script/rtm.h"
#include "script/tests/test_values.h"

namespace {

using qv::script::testing::Show;
using qv::script::testing::Value;

TEST(Variable, LayoutKeepsTheTagFirstAndThePayloadAtEight) {
  Value v(2.5);
  unsigned char bytes[sizeof(pcVariable)];
  // Copying the raw bytes out checks the layout itself, without going through the member names, so
  // a reordered or repacked struct fails here even when code using the members still compiles.
  std::memcpy(bytes, v.get(), sizeof bytes);
  // The shift binds tighter than the or, so the first two bytes are joined low byte first into a
  // 16-bit tag.
  EXPECT_EQ(bytes[0] | bytes[1] << 8, pcNumber);
  double payload;
  std::memcpy(&payload, bytes + 8, 8);
  EXPECT_EQ(payload, 2.5);
}

TEST(Variable, ConvertsToNumbers) {
  struct Case {
    Value value;
    double expected;
  } cases[] = {
      {Value(4.25), 4.25},  {Value("12abc"), 12}, {Value("abc"), 0},  {Value(""), 0},
      {Value::ArrayOf({Value(3)}), 0}, {Value::FunctionReference(7), 0},
  };
  // The reference matters because the cast changes the case's value in place. The plain read comes
  // first, while the value still has its original tag; the cast must then arrive at the same
  // number.
  for (Case& c : cases) {
    EXPECT_EQ(pcbVariableGetDouble(c.value.get()), c.expected) << Show(c.value.get());
    pcbVariableCastToDouble(c.value.get());
    EXPECT_EQ(c.value->tag, pcNumber);
    EXPECT_EQ(c.value->number, c.expected);
  }
}

TEST(Variable, ConvertsToStrings) {
  struct Case {
    Value value;
    const char* expected;  // null: no string
  } cases[] = {
      {Value(0.1), "0.1"}, {Value(3), "3"}, {Value(-1e20), "-1e+20"}, {Value("text"), "text"},
      {Value::ArrayOf({Value(1)}), nullptr}, {Value::FunctionReference(3), nullptr},
  };
  for (Case& c : cases) {
    // Starting from "old" shows that the call replaces what the out pointer held: for the vector
    // and the function reference it must become null, not keep the earlier text.
    tbSimpleString* out = tbSimpleStringCreateFromString("old");
    pcbVariableGetString(c.value.get(), &out);
    if (c.expected) {
      EXPECT_STREQ(SimpleStringText(out), c.expected);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    tbSimpleStringDestroy(out);
    // The cast comes after the read since it overwrites the value. Where the read gave null, the
    // cast gives an empty string, hence the fallback to "" below.
    pcbVariableCastToString(c.value.get());
    ASSERT_EQ(c.value->tag, pcString);
    EXPECT_STREQ(SimpleStringText(c.value->string), c.expected ? c.expected : "");
    // The in-place cast of a vector or a function reference gives a real, empty block.
    EXPECT_NE(c.value->string, nullptr);
  }
  Value one(1);
  pcbVariableGetString(one.get(), nullptr);  // a null out is ignored
}

TEST(Variable, OrdersByTagThenWithinTheTag) {
  // The expected result is the exact number, not just its sign. Tags decide first: number, string,
  // vector, function. Strings go by their characters, so "10" sorts before "2". Vectors go by
  // their first differing element, so [2] beats the longer [1, 5]; with an equal prefix the size
  // difference counts, 2 - 4 = -2. Function numbers compare unsigned, or 0x80000000 would come
  // before 1.
  struct Case {
    Value a, b;
    int32_t compare;
  } cases[] = {
      {Value(1), Value("1"), -1},
      {Value("1"), Value(1), 1},
      {Value(2), Value(10), -1},
      {Value("10"), Value("2"), -1},
      {Value("ab"), Value("abc"), -1},
      {Value(""), Value(), 1},
      {Value::ArrayOf({Value(1), Value(2)}), Value::ArrayOf({Value(1), Value(2), Value(3), Value(4)}), -2},
      {Value::ArrayOf({Value(2)}), Value::ArrayOf({Value(1), Value(5)}), 1},
      {Value::ArrayOf({Value(1), Value(2)}), Value::ArrayOf({Value(1), Value(2)}), 0},
      {Value::ArrayOf({}), Value::ArrayOf({}), 0},
      {Value::ArrayOf({}), Value::FunctionReference(0), -1},
      {Value::FunctionReference(0x80000000u), Value::FunctionReference(1), 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(Show(c.a.get()) + " vs " + Show(c.b.get()));
    EXPECT_EQ(pcbVariableCompare(c.a.get(), c.b.get()), c.compare);
    EXPECT_EQ(pcbVariableIsEqual(c.a.get(), c.b.get()), c.compare == 0);
    EXPECT_EQ(pcbVariableIsLessThan(c.a.get(), c.b.get()), c.compare < 0);
    EXPECT_EQ(pcbVariableIsGreaterThan(c.a.get(), c.b.get()), c.compare > 0);
  }
}

TEST(Variable, NullBlocksEqualEmptyOnes) {
  Value nullVector = Value::ArrayOf({});
  EXPECT_EQ(nullVector->vector, nullptr);
  Value emptyBlock = Value::ArrayOf({Value(1)});
  // Erasing the last element leaves an allocated block of size zero, the second form an empty
  // vector can take beside the null pointer.
  pcbVariableErase(emptyBlock.get(), 0, 1);
  EXPECT_NE(emptyBlock->vector, nullptr);
  EXPECT_TRUE(pcbVariableIsEqual(nullVector.get(), emptyBlock.get()));

  Value nullString;
  pcbVariableAssignString(nullString.get(), nullptr);
  Value empty("");
  EXPECT_TRUE(pcbVariableIsEqual(nullString.get(), empty.get()));
  EXPECT_EQ(pcbVariableGetLength(nullString.get()), 0u);
}

TEST(Variable, CopiesShareBlocksAndCountReferences) {
  Value a = Value::ArrayOf({Value(1), Value("s")});
  EXPECT_EQ(a->vector->refCount, 1u);
  {
    Value b = a;
    EXPECT_EQ(b->vector, a->vector);
    EXPECT_EQ(a->vector->refCount, 2u);
    Value c;
    // Nothing is lost by overwriting c without a release, since a default value is a number and
    // owns no block. The call adds a reference of its own, which c gives back at the end of the
    // scope together with b's, taking the count from 3 to 1.
    pcbVariableInitFromVector(c.get(), a->vector);  // Init treats c as raw storage
    EXPECT_EQ(a->vector->refCount, 3u);
  }
  EXPECT_EQ(a->vector->refCount, 1u);

  // Assigning a value to itself keeps its only reference.
  pcbVariableAssignVariable(a.get(), a.get());
  // Here the block has a single reference, so releasing the old value before taking the new one
  // would free the very block being assigned.
  pcbVariableAssignVector(a.get(), a->vector);
  EXPECT_EQ(a->vector->refCount, 1u);
  tbSimpleString* s = pcbVariableGetConstElt(a.get(), 1)->string;
  Value str("x");
  pcbVariableAssignString(str.get(), str->string);
  EXPECT_EQ(Show(str.get()), "\"x\"");
  EXPECT_EQ(s->refCount, 1u);
}

TEST(Variable, ChangesThroughAnEltCopyTheSharedBlockFirst) {
  Value first = Value::ArrayOf({Value(1), Value(2), Value(3)});
  Value second;
  pcbVariableAssignVariable(second.get(), first.get());
  // Asking for a writable element is what separates the two: the block is copied before the
  // pointer is returned, so the write of 20 can't reach first, whose count falls back to 1.
  pcbVariableAssignDouble(pcbVariableGetElt(second.get(), 1), 20);
  EXPECT_EQ(Show(first.get()), "[1, 2, 3]");
  EXPECT_EQ(Show(second.get()), "[1, 20, 3]");
  EXPECT_NE(first->vector, second->vector);
  EXPECT_EQ(first->vector->refCount, 1u);

  // Making a vector private copies one level: nested blocks stay shared.
  Value outer = Value::ArrayOf({Value::ArrayOf({Value(5)})});
  Value copy = outer;
  pcbVariableUnique(copy.get());
  EXPECT_NE(copy->vector, outer->vector);
  EXPECT_EQ(pcbVariableGetConstElt(copy.get(), 0)->vector, pcbVariableGetConstElt(outer.get(), 0)->vector);

  Value text("abc");
  Value textCopy = text;
  pcbVariableUnique(textCopy.get());
  EXPECT_NE(textCopy->string, text->string);
  EXPECT_EQ(Show(textCopy.get()), "\"abc\"");
}

TEST(Variable, GetEltTurnsValuesIntoVectorsAndGrowsThem) {
  Value v(7);
  // The 7 is dropped, not kept as element 0, and the new places are filled with zeros up to index
  // 5.
  pcVariable* last = pcbVariableGetElt(v.get(), 5);
  EXPECT_EQ(Show(v.get()), "[0, 0, 0, 0, 0, 0]");
  EXPECT_EQ(last, pcbVariableGetConstElt(v.get(), 5));
  EXPECT_EQ(v->vector->capacity, 8u);
  // Index 8 needs nine places, one more than the capacity of 8, so it doubles to 16. Index 40
  // needs 41, which takes two more doublings, 32 and then 64.
  pcbVariableGetElt(v.get(), 8);
  EXPECT_EQ(v->vector->capacity, 16u);
  pcbVariableGetElt(v.get(), 40);
  EXPECT_EQ(v->vector->capacity, 64u);
  EXPECT_EQ(pcbVariableGetSize(v.get()), 41u);

  Value untouched(7);
  // A negative index yields a scratch place outside the value, so writing 99 leaves the 7 alone.
  // Different negative indexes share that place.
  pcVariable* scratch = pcbVariableGetElt(untouched.get(), -1);
  pcbVariableAssignDouble(scratch, 99);
  EXPECT_EQ(Show(untouched.get()), "7");
  EXPECT_EQ(pcbVariableGetElt(untouched.get(), -2), scratch);
  // The scratch place outlives this call and is handed out again, so the 99 is cleared before
  // anything else reads it.
  pcbVariableAssignDouble(scratch, 0);

  // Const access never converts or grows: a number has no element 0, and an index at the size
  // reads as 0 while the size stays 1.
  EXPECT_EQ(Show(pcbVariableGetConstElt(untouched.get(), 0)), "0");
  Value shortVector = Value::ArrayOf({Value(1)});
  EXPECT_EQ(Show(pcbVariableGetConstElt(shortVector.get(), 1)), "0");
  EXPECT_EQ(pcbVariableGetSize(shortVector.get()), 1u);
}

TEST(Variable, VectorsFromArraysHoldAtLeastEightPlaces) {
  Value small = Value::ArrayOf({Value(1), Value(2)});
  EXPECT_EQ(small->vector->capacity, 8u);
  std::vector<Value> many(11, Value(1));
  Value large = Value::ArrayOf(many);
  EXPECT_EQ(large->vector->capacity, 11u);
  Value none;
  // A null array wins over the count of 3: the result is an empty vector without a block, not
  // three zeros.
  pcbVariableInitFromVariableArray(none.get(), nullptr, 3);
  EXPECT_EQ(none->tag, pcVector);
  EXPECT_EQ(none->vector, nullptr);
}

TEST(Variable, InsertErasePushBackAndCast) {
  Value item("i");
  Value abc = Value::ArrayOf({Value("a"), Value("b"), Value("c")});
  EXPECT_TRUE(pcbVariableInsert(abc.get(), 0, 1, item.get()));
  EXPECT_EQ(Show(abc.get()), "[\"i\", \"a\", \"b\", \"c\"]");

  Value a = Value::ArrayOf({Value("a")});
  // Position 5 lies past the size of 1, so places 1 to 4 are filled with zeros and the item lands
  // at index 5.
  EXPECT_TRUE(pcbVariableInsert(a.get(), 5, 1, item.get()));
  EXPECT_EQ(Show(a.get()), "[\"a\", 0, 0, 0, 0, \"i\"]");

  // A null item pointer is accepted when the count is 0 and refused when there is something to
  // copy.
  EXPECT_TRUE(pcbVariableInsert(a.get(), 1, 0, nullptr));
  EXPECT_FALSE(pcbVariableInsert(a.get(), 1, 1, nullptr));

  // Items taken from the vector itself survive its growth.
  Value self = Value::ArrayOf({Value("x"), Value("y")});
  EXPECT_TRUE(pcbVariableInsert(self.get(), 1, 2, pcbVariableGetConstElt(self.get(), 0)));
  EXPECT_EQ(Show(self.get()), "[\"x\", \"x\", \"y\", \"y\"]");

  Value seven(7);
  // Unlike element access, appending to a number keeps it as the first element.
  EXPECT_TRUE(pcbVariablePushBack(seven.get(), item.get()));
  EXPECT_EQ(Show(seven.get()), "[7, \"i\"]");
  // The vector is appended to itself as it stood before the call, with two elements, so no cycle
  // arises.
  EXPECT_TRUE(pcbVariablePushBack(seven.get(), seven.get()));
  EXPECT_EQ(Show(seven.get()), "[7, \"i\", [7, \"i\"]]");

  Value erased = Value::ArrayOf({Value("a"), Value("b"), Value("c")});
  Value shared = erased;
  // The count is cut to what is left: two elements follow position 1, though 10 are asked for. The
  // copy in shared keeps all three.
  pcbVariableErase(erased.get(), 1, 10);
  EXPECT_EQ(Show(erased.get()), "[\"a\"]");
  EXPECT_EQ(Show(shared.get()), "[\"a\", \"b\", \"c\"]");
  pcbVariableErase(erased.get(), 1, 1);  // position at the size: nothing
  pcbVariableErase(shared.get(), 0, 1);
  EXPECT_EQ(Show(shared.get()), "[\"b\", \"c\"]");
  Value notVector(3);
  pcbVariableErase(notVector.get(), 0, 1);
  EXPECT_EQ(Show(notVector.get()), "3");

  Value x("x");
  pcbVariableCastToVector(x.get());
  EXPECT_EQ(Show(x.get()), "[\"x\"]");
  // A value that is already a vector stays as it is; wrapping it again would give [["x"]].
  pcbVariableCastToVector(x.get());
  EXPECT_EQ(Show(x.get()), "[\"x\"]");
}

TEST(Variable, CopyInitialisationOfNullGivesZero) {
  // A bare variable without a holder: the Init calls need no earlier value, and the string it ends
  // with has to be destroyed by hand.
  pcVariable v;
  pcbVariableInitFromVariable(&v, nullptr);
  EXPECT_EQ(Show(&v), "0");
  pcbVariableInitFromString(&v, nullptr);
  EXPECT_EQ(Show(&v), "\"\"");
  pcbVariableDestroyData(&v);
}

// The owning holders free each value once: a moved-from holder is left empty, a holder assigned to
// gives its old value back first, and values side by side go with their holder.
TEST(OwnedVariable, HoldsEachValueOnceAcrossCopiesAndMovesAndFreesItWhenItGoes) {
  Value text("shared");
  // This pointer takes no reference, so it doesn't disturb the counts; text keeps the block alive
  // to the end of the test.
  const tbSimpleString* block = text->string;
  ASSERT_EQ(block->refCount, 1u);
  {
    qv::OwnedVariable copy = qv::OwnedVariable::CopyOf(text.get());
    EXPECT_EQ(block->refCount, 2u);
    // Moving hands the reference over, so the count stays at 2 where a copy would make it 3.
    qv::OwnedVariable moved = std::move(copy);
    EXPECT_EQ(copy->tag, pcNumber);  // the moved-from holder is empty
    EXPECT_EQ(moved->string, block);
    EXPECT_EQ(block->refCount, 2u);
    qv::OwnedVariable other(4.0);
    other = std::move(moved);
    EXPECT_EQ(Show(other.get()), "\"shared\"");
    EXPECT_EQ(block->refCount, 2u);
    other = qv::OwnedVariable(1.5);  // the text goes back at once
    EXPECT_EQ(block->refCount, 1u);
    // A copy of the holder shares the text; an assignment gives the old value back first.
    {
      const qv::OwnedVariable copied = text;
      qv::OwnedVariable assigned(Value::ArrayOf({text, copied}));
      // The four are text, copied and the array's two elements; the temporaries of the initialiser
      // list are already gone.
      EXPECT_EQ(block->refCount, 4u);
      // Dropping the array gives back two references and the copy takes one: 4 - 2 + 1 = 3.
      assigned = copied;
      EXPECT_EQ(assigned->string, block);
      EXPECT_EQ(block->refCount, 3u);
      const qv::OwnedVariable& same = assigned;
      assigned = same;  // to itself: nothing is given back
      EXPECT_EQ(Show(assigned.get()), "\"shared\"");
    }
    EXPECT_EQ(block->refCount, 1u);

    qv::OwnedVariables items(3);
    for (pcVariable& item : items) pcbVariableAssignVariable(&item, text.get());
    EXPECT_EQ(block->refCount, 4u);
    const qv::OwnedVariable array = qv::OwnedVariable::ArrayOf(items.data(), items.size());
    EXPECT_EQ(Show(array.get()), R"(["shared", "shared", "shared"])");
    // The three values change hands as a group and items is left with none, so they are freed
    // once, by taken.
    qv::OwnedVariables taken = std::move(items);
    EXPECT_EQ(items.size(), 0u);
  }
  // A lost release would leave the count above 1, and a double one would take it below.
  EXPECT_EQ(block->refCount, 1u);
}

}  // namespace
