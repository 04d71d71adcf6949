// The vector built-ins 80-85, through the dispatcher and from compiled scripts, and the value sort
// behind VecSort and VecSortIndex: the order of kinds, NaN, shared vectors, and ranges of every
// size around the insertion-sort threshold.
#include "script/builtins/value_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "script/owned_variable.h"
#include "script/tests/builtin_calls.h"

namespace qv::script::testing::array_builtins {
namespace {

enum : uint16_t { kFind = 80, kSort, kSortIndex, kReverse, kMid, kConcat };

TEST(ArrayBuiltIns, SearchReverseCutAndJoin) {
  CheckBuiltInCases({
      {kFind, {V({N(3), S("3"), N(3)}), S("3")}, "1"},  // the number 3 does not equal the string "3"
      {kFind, {V({N(1), N(2)}), N(5)}, "-1"},
      {kFind, {N(7), N(7)}, "-1"},
      {kFind, {V({N(1), V({N(2)})}), V({N(2)})}, "1"},
      {kReverse, {V({N(1), N(2), N(3)})}, "[3, 2, 1]"},
      {kReverse, {S("abc")}, R"("abc")"},
      {kReverse, {V({})}, "[]"},
      {kMid, {V({S("a"), S("b"), S("c"), S("d")}), N(1), N(2)}, R"(["b", "c"])"},
      {kMid, {V({S("a"), S("b"), S("c")}), N(5)}, R"(["c"])"},  // a start beyond the end: the last
      {kMid, {V({S("a"), S("b"), S("c")}), N(1)}, R"(["b", "c"])"},
      {kMid, {V({S("a"), S("b"), S("c")}), N(-1), N(1)}, R"(["a"])"},
      {kMid, {V({S("a"), S("b"), S("c")}), N(1), N(0)}, "[]"},
      {kMid, {V({}), N(0), N(3)}, "[]"},
      {kMid, {N(4), N(0), N(1)}, "0"},
      {kConcat, {V({N(1), N(2)}), N(3), V({N(4), V({N(5)})})}, "[1, 2, 3, 4, [5]]"},
      {kConcat, {N(1)}, "[1]"},
      {kConcat, {V({})}, "[]"},
      {kConcat, {S("a"), V({}), S("b")}, R"(["a", "b"])"},
      {kConcat, {}, "[]"},
  });
}

TEST(ArrayBuiltIns, SortInTheValueOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  CheckBuiltInCases({
      {kSort, {V({N(3), S("a"), N(1), V({N(0)}), S("B")})}, R"([1, 3, "B", "a", [0]])"},
      {kSort, {N(5)}, "5"},
      {kSort, {V({})}, "[]"},
      {kSort, {V({S("ab"), S("a"), S(""), S("\xE4"), S("b")})}, R"(["", "a", "ab", "b", "\xE4"])"},
      {kSort, {V({V({N(1), N(2)}), V({N(1)}), V({N(0), N(9)})})}, "[[0, 9], [1], [1, 2]]"},
      {kSort, {V({N(nan), N(2), N(-inf), N(nan), N(inf), N(-1)})}, "[-inf, -1, 2, inf, nan, nan]"},
      {kSortIndex, {V({N(30), N(10), N(20)})}, "[1, 2, 0]"},
      {kSortIndex, {V({S("b"), N(5), S("a")})}, "[1, 2, 0]"},
      {kSortIndex, {V({})}, "0"},
      {kSortIndex, {S("x")}, "0"},
  });
}

TEST(ArrayBuiltIns, SortingASharedVectorLeavesTheOtherHolderAlone) {
  Value original = V({N(3), N(1), N(2)});
  Value shared = original;  // one block, two holders
  EXPECT_EQ(Render(CallDirect(kSort, {shared})), "[1, 2, 3]");
  EXPECT_EQ(Render(CallDirect(kReverse, {shared})), "[2, 1, 3]");
  EXPECT_EQ(Render(original), "[3, 1, 2]");
  EXPECT_EQ(Render(shared), "[3, 1, 2]");
  EXPECT_EQ(original->vector, shared->vector);
}

// Random vectors of every size around the insertion-sort threshold and a few large ones, with
// many equal values and NaNs mixed in: the sort gives an ascending permutation, and the index sort
// the positions of one.
TEST(ArrayBuiltIns, SortsAnyMixOfValuesInsideTheVector) {
  std::mt19937 random(28);
  std::vector<size_t> sizes;
  for (size_t n = 0; n <= 40; ++n) sizes.push_back(n);
  for (size_t n : {100u, 1000u, 5000u}) sizes.push_back(n);
  for (size_t n : sizes) {
    for (int kinds = 0; kinds < 3; ++kinds) {
      std::vector<Value> items;
      for (size_t i = 0; i < n; ++i) {
        int pick = static_cast<int>(random() % 10);
        if (kinds >= 1 && pick < 3)
          items.push_back(N(std::nan("")));
        else if (kinds == 2 && pick < 5)
          items.push_back(S(std::to_string(random() % 7).c_str()));
        else
          items.push_back(N(static_cast<double>(random() % 5)));
      }
      Value v = V(items);
      Value sorted = CallDirect(kSort, {v});
      Value order = CallDirect(kSortIndex, {v});
      ASSERT_EQ(pcbVariableGetSize(sorted.get()), n);
      for (size_t i = 1; i < n; ++i)
        EXPECT_LE(pcbVariableCompare(pcbVariableGetConstElt(sorted.get(), uint32_t(i - 1)),
                                     pcbVariableGetConstElt(sorted.get(), uint32_t(i))), 0) << n << " at " << i;
      if (n == 0) continue;
      std::vector<bool> seen(n);
      for (size_t k = 0; k < n; ++k) {
        auto position = static_cast<uint32_t>(pcbVariableGetDouble(pcbVariableGetConstElt(order.get(), uint32_t(k))));
        ASSERT_LT(position, n);
        EXPECT_FALSE(seen[position]);
        seen[position] = true;
        EXPECT_EQ(pcbVariableCompare(pcbVariableGetConstElt(v.get(), position),
                                     pcbVariableGetConstElt(sorted.get(), uint32_t(k))), 0) << n << " at " << k;
      }
    }
  }
}

TEST(ArrayBuiltIns, SortRoutineKeepsEveryValueExactlyOnce) {
  // Values are moved bitwise, never copied: after sorting strings in place every block still has
  // exactly one holder (the sanitizers check that nothing is released twice or leaked).
  qv::OwnedVariables values(300);
  for (size_t i = 0; i < values.size(); ++i) {
    tbSimpleString* s = tbSimpleStringCreateFromString(std::to_string((i * 7919) % 300).c_str());
    pcbVariableInitFromString(&values[i], s);
    tbSimpleStringDestroy(s);
  }
  qv::script::SortValues(values.data(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(values[i].string->refCount, 1u);
    if (i > 0) {
      EXPECT_LT(pcbVariableCompare(&values[i - 1], &values[i]), 0);
    }
  }
}

}  // namespace
}  // namespace qv::script::testing::array_builtins
