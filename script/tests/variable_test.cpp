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
  std::memcpy(bytes, &v.v, sizeof bytes);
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
      {Value::Vector({Value(3)}), 0}, {Value::Function(7), 0},
  };
  for (Case& c : cases) {
    EXPECT_EQ(pcbVariableGetDouble(&c.value), c.expected) << Show(&c.value);
    pcbVariableCastToDouble(&c.value);
    EXPECT_EQ(c.value.v.tag, pcNumber);
    EXPECT_EQ(c.value.v.number, c.expected);
  }
}

TEST(Variable, ConvertsToStrings) {
  struct Case {
    Value value;
    const char* expected;  // null: no string
  } cases[] = {
      {Value(0.1), "0.1"}, {Value(3), "3"}, {Value(-1e20), "-1e+20"}, {Value("text"), "text"},
      {Value::Vector({Value(1)}), nullptr}, {Value::Function(3), nullptr},
  };
  for (Case& c : cases) {
    tbSimpleString* out = tbSimpleStringCreateFromString("old");
    pcbVariableGetString(&c.value, &out);
    if (c.expected) {
      EXPECT_STREQ(SimpleStringText(out), c.expected);
    } else {
      EXPECT_EQ(out, nullptr);
    }
    tbSimpleStringDestroy(out);
    pcbVariableCastToString(&c.value);
    ASSERT_EQ(c.value.v.tag, pcString);
    EXPECT_STREQ(SimpleStringText(c.value.v.string), c.expected ? c.expected : "");
    // The in-place cast of a vector or a function reference gives a real, empty block.
    EXPECT_NE(c.value.v.string, nullptr);
  }
  Value one(1);
  pcbVariableGetString(&one, nullptr);  // a null out is ignored
}

TEST(Variable, OrdersByTagThenWithinTheTag) {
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
      {Value::Vector({Value(1), Value(2)}), Value::Vector({Value(1), Value(2), Value(3), Value(4)}), -2},
      {Value::Vector({Value(2)}), Value::Vector({Value(1), Value(5)}), 1},
      {Value::Vector({Value(1), Value(2)}), Value::Vector({Value(1), Value(2)}), 0},
      {Value::Vector({}), Value::Vector({}), 0},
      {Value::Vector({}), Value::Function(0), -1},
      {Value::Function(0x80000000u), Value::Function(1), 1},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(Show(&c.a) + " vs " + Show(&c.b));
    EXPECT_EQ(pcbVariableCompare(&c.a, &c.b), c.compare);
    EXPECT_EQ(pcbVariableIsEqual(&c.a, &c.b), c.compare == 0);
    EXPECT_EQ(pcbVariableIsLessThan(&c.a, &c.b), c.compare < 0);
    EXPECT_EQ(pcbVariableIsGreaterThan(&c.a, &c.b), c.compare > 0);
  }
}

TEST(Variable, NullBlocksEqualEmptyOnes) {
  Value nullVector = Value::Vector({});
  EXPECT_EQ(nullVector.v.vector, nullptr);
  Value emptyBlock = Value::Vector({Value(1)});
  pcbVariableErase(&emptyBlock, 0, 1);
  EXPECT_NE(emptyBlock.v.vector, nullptr);
  EXPECT_TRUE(pcbVariableIsEqual(&nullVector, &emptyBlock));

  Value nullString;
  pcbVariableAssignString(&nullString, nullptr);
  Value empty("");
  EXPECT_TRUE(pcbVariableIsEqual(&nullString, &empty));
  EXPECT_EQ(pcbVariableGetLength(&nullString), 0u);
}

TEST(Variable, CopiesShareBlocksAndCountReferences) {
  Value a = Value::Vector({Value(1), Value("s")});
  EXPECT_EQ(a.v.vector->refCount, 1u);
  {
    Value b = a;
    EXPECT_EQ(b.v.vector, a.v.vector);
    EXPECT_EQ(a.v.vector->refCount, 2u);
    Value c;
    pcbVariableInitFromVector(&c.v, a.v.vector);  // Init treats c as raw storage
    EXPECT_EQ(a.v.vector->refCount, 3u);
  }
  EXPECT_EQ(a.v.vector->refCount, 1u);

  // Assigning a value to itself keeps its only reference.
  pcbVariableAssignVariable(&a, &a.v);
  pcbVariableAssignVector(&a, a.v.vector);
  EXPECT_EQ(a.v.vector->refCount, 1u);
  tbSimpleString* s = pcbVariableGetConstElt(&a, 1)->string;
  Value str("x");
  pcbVariableAssignString(&str, str.v.string);
  EXPECT_EQ(Show(&str), "\"x\"");
  EXPECT_EQ(s->refCount, 1u);
}

TEST(Variable, ChangesThroughAnEltCopyTheSharedBlockFirst) {
  Value first = Value::Vector({Value(1), Value(2), Value(3)});
  Value second;
  pcbVariableAssignVariable(&second, &first.v);
  pcbVariableAssignDouble(pcbVariableGetElt(&second, 1), 20);
  EXPECT_EQ(Show(&first), "[1, 2, 3]");
  EXPECT_EQ(Show(&second), "[1, 20, 3]");
  EXPECT_NE(first.v.vector, second.v.vector);
  EXPECT_EQ(first.v.vector->refCount, 1u);

  // Making a vector private copies one level: nested blocks stay shared.
  Value outer = Value::Vector({Value::Vector({Value(5)})});
  Value copy = outer;
  pcbVariableUnique(&copy);
  EXPECT_NE(copy.v.vector, outer.v.vector);
  EXPECT_EQ(pcbVariableGetConstElt(&copy, 0)->vector, pcbVariableGetConstElt(&outer, 0)->vector);

  Value text("abc");
  Value textCopy = text;
  pcbVariableUnique(&textCopy);
  EXPECT_NE(textCopy.v.string, text.v.string);
  EXPECT_EQ(Show(&textCopy), "\"abc\"");
}

TEST(Variable, GetEltTurnsValuesIntoVectorsAndGrowsThem) {
  Value v(7);
  pcVariable* last = pcbVariableGetElt(&v, 5);
  EXPECT_EQ(Show(&v), "[0, 0, 0, 0, 0, 0]");
  EXPECT_EQ(last, pcbVariableGetConstElt(&v, 5));
  EXPECT_EQ(v.v.vector->capacity, 8u);
  pcbVariableGetElt(&v, 8);
  EXPECT_EQ(v.v.vector->capacity, 16u);
  pcbVariableGetElt(&v, 40);
  EXPECT_EQ(v.v.vector->capacity, 64u);
  EXPECT_EQ(pcbVariableGetSize(&v), 41u);

  Value untouched(7);
  pcVariable* scratch = pcbVariableGetElt(&untouched, -1);
  pcbVariableAssignDouble(scratch, 99);
  EXPECT_EQ(Show(&untouched), "7");
  EXPECT_EQ(pcbVariableGetElt(&untouched, -2), scratch);
  pcbVariableAssignDouble(scratch, 0);

  EXPECT_EQ(Show(pcbVariableGetConstElt(&untouched, 0)), "0");
  Value shortVector = Value::Vector({Value(1)});
  EXPECT_EQ(Show(pcbVariableGetConstElt(&shortVector, 1)), "0");
  EXPECT_EQ(pcbVariableGetSize(&shortVector), 1u);
}

TEST(Variable, VectorsFromArraysHoldAtLeastEightPlaces) {
  Value small = Value::Vector({Value(1), Value(2)});
  EXPECT_EQ(small.v.vector->capacity, 8u);
  std::vector<Value> many(11, Value(1));
  Value large = Value::Vector(many);
  EXPECT_EQ(large.v.vector->capacity, 11u);
  Value none;
  pcbVariableInitFromVariableArray(&none.v, nullptr, 3);
  EXPECT_EQ(none.v.tag, pcVector);
  EXPECT_EQ(none.v.vector, nullptr);
}

TEST(Variable, InsertErasePushBackAndCast) {
  Value item("i");
  Value abc = Value::Vector({Value("a"), Value("b"), Value("c")});
  EXPECT_TRUE(pcbVariableInsert(&abc, 0, 1, &item.v));
  EXPECT_EQ(Show(&abc), "[\"i\", \"a\", \"b\", \"c\"]");

  Value a = Value::Vector({Value("a")});
  EXPECT_TRUE(pcbVariableInsert(&a, 5, 1, &item.v));
  EXPECT_EQ(Show(&a), "[\"a\", 0, 0, 0, 0, \"i\"]");

  EXPECT_TRUE(pcbVariableInsert(&a, 1, 0, nullptr));
  EXPECT_FALSE(pcbVariableInsert(&a, 1, 1, nullptr));

  // Items taken from the vector itself survive its growth.
  Value self = Value::Vector({Value("x"), Value("y")});
  EXPECT_TRUE(pcbVariableInsert(&self, 1, 2, pcbVariableGetConstElt(&self, 0)));
  EXPECT_EQ(Show(&self), "[\"x\", \"x\", \"y\", \"y\"]");

  Value seven(7);
  EXPECT_TRUE(pcbVariablePushBack(&seven, &item.v));
  EXPECT_EQ(Show(&seven), "[7, \"i\"]");
  EXPECT_TRUE(pcbVariablePushBack(&seven, &seven.v));
  EXPECT_EQ(Show(&seven), "[7, \"i\", [7, \"i\"]]");

  Value erased = Value::Vector({Value("a"), Value("b"), Value("c")});
  Value shared = erased;
  pcbVariableErase(&erased, 1, 10);
  EXPECT_EQ(Show(&erased), "[\"a\"]");
  EXPECT_EQ(Show(&shared), "[\"a\", \"b\", \"c\"]");
  pcbVariableErase(&erased, 1, 1);  // position at the size: nothing
  pcbVariableErase(&shared, 0, 1);
  EXPECT_EQ(Show(&shared), "[\"b\", \"c\"]");
  Value notVector(3);
  pcbVariableErase(&notVector, 0, 1);
  EXPECT_EQ(Show(&notVector), "3");

  Value x("x");
  pcbVariableCastToVector(&x);
  EXPECT_EQ(Show(&x), "[\"x\"]");
  pcbVariableCastToVector(&x);
  EXPECT_EQ(Show(&x), "[\"x\"]");
}

TEST(Variable, CopyInitialisationOfNullGivesZero) {
  pcVariable v;
  pcbVariableInitFromVariable(&v, nullptr);
  EXPECT_EQ(Show(&v), "0");
  pcbVariableInitFromString(&v, nullptr);
  EXPECT_EQ(Show(&v), "\"\"");
  pcbVariableDestroyData(&v);
}

// The owning holders free each value once: a moved-from holder is left empty, a holder assigned to
// gives its old value back first, and values side by side go with their holder.
TEST(OwnedVariable, HoldsEachValueOnceAcrossMovesAndFreesItWhenItGoes) {
  Value text("shared");
  const tbSimpleString* block = text.v.string;
  ASSERT_EQ(block->refCount, 1u);
  {
    qv::OwnedVariable copy = qv::OwnedVariable::CopyOf(&text);
    EXPECT_EQ(block->refCount, 2u);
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

    qv::OwnedVariables items(3);
    for (pcVariable& item : items) pcbVariableAssignVariable(&item, &text);
    EXPECT_EQ(block->refCount, 4u);
    const qv::OwnedVariable array = qv::OwnedVariable::ArrayOf(items.data(), items.size());
    EXPECT_EQ(Show(array.get()), R"(["shared", "shared", "shared"])");
    qv::OwnedVariables taken = std::move(items);
    EXPECT_EQ(items.size(), 0u);
  }
  EXPECT_EQ(block->refCount, 1u);
}

}  // namespace
