/*
 * Checks that a vector replaces its contents as a whole and destroys each element it made, also
 * when a constructor throws midway. An element type that counts its live objects makes leaks and
 * double destruction visible as a wrong count.
 */
#include "model/base/simple_vector.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace qv {
namespace {

// Counts live elements; the constructor throws once the countdown reaches zero.
struct Tracked {
  static inline int alive = 0;
  static inline int throwAfter = -1;
  int value = 7;
  Tracked() {
    if (throwAfter == 0) throw std::runtime_error("construction failed");
    if (throwAfter > 0) --throwAfter;
    ++alive;
  }
  ~Tracked() { --alive; }
};

class SimpleVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counters are static and outlast a test, so each test starts by resetting them.
    Tracked::alive = 0;
    Tracked::throwAfter = -1;
  }
};

TEST_F(SimpleVectorTest, EmptyVectorHasNullPointersAndSizeZero) {
  SimpleVector<int> v;
  EXPECT_EQ(v.begin(), nullptr);
  EXPECT_EQ(v.end(), nullptr);
  EXPECT_EQ(v.size(), 0u);
}

TEST_F(SimpleVectorTest, SetSizeReplacesEveryElementByFreshOnes) {
  SimpleVector<Tracked> v;
  v.SetSize(5);
  ASSERT_EQ(v.size(), 5u);
  // The value 42 differs from the default 7, so an element kept by the next SetSize would show.
  for (Tracked& t : v) t.value = 42;
  v.SetSize(3);
  EXPECT_EQ(Tracked::alive, 3);
  ASSERT_EQ(v.size(), 3u);
  for (const Tracked& t : v) EXPECT_EQ(t.value, 7);

  v.SetSize(0);
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(v.begin(), nullptr);
  EXPECT_EQ(v.end(), nullptr);
  v.SetSize(0);
  EXPECT_EQ(v.begin(), nullptr);
}

TEST_F(SimpleVectorTest, NestedVectorsStartEmptyAndAreDestroyedWithTheOuterOne) {
  {
    SimpleVector<SimpleVector<Tracked>> outer;
    outer.SetSize(4);
    for (auto& inner : outer) EXPECT_EQ(inner.size(), 0u);
    outer[1].SetSize(2);
    outer[3].SetSize(5);
    EXPECT_EQ(Tracked::alive, 7);
  }
  EXPECT_EQ(Tracked::alive, 0);
}

TEST_F(SimpleVectorTest, FailedAllocationLeavesAnEmptyVectorThatDestroysCleanly) {
  SimpleVector<Tracked> v;
  v.SetSize(4);
  // Two elements of the new block succeed and the third throws. The four old ones are already gone
  // by then, and the two new ones must be destroyed as well.
  Tracked::throwAfter = 2;
  EXPECT_THROW(v.SetSize(6), std::runtime_error);
  // The old elements are gone and no pointer into the freed block is left behind.
  EXPECT_EQ(Tracked::alive, 0);
  EXPECT_EQ(v.begin(), nullptr);
  EXPECT_EQ(v.end(), nullptr);
  Tracked::throwAfter = -1;
  v.SetSize(1);
  EXPECT_EQ(v.size(), 1u);
}

}  // namespace
}  // namespace qv
