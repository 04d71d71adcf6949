/*
 * Checks that the compact text keeps its contents across the border between inline and heap
 * storage, and that the sparse variant map behaves like a plain one. The text tests carry each
 * length through copy, move and assignment, then assign texts from parts of themselves and
 * compare, join and print them. The map test stores through both ways of writing, then changes the
 * source to show that a copy stands alone.
 */
#include "model/base/compact_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "model/base/variant.h"

namespace {

using namespace qv;

// Lengths around the 15 bytes held in the object itself, with a zero byte inside.
TEST(CompactText, KeepsEveryLengthAndByteThroughCopiesMovesAndAssignments) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{14}, size_t{15}, size_t{16}, size_t{17}, size_t{300}}) {
    std::string bytes;
    // The zero at index 3 is there from length 4 on, so code that stopped at the first zero byte
    // would fail the longer cases.
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(i == 3 ? 0 : 'a' + i % 26));
    const tCompactText text(bytes);
    EXPECT_EQ(text.size(), n);
    EXPECT_EQ(text.empty(), n == 0);
    EXPECT_EQ(text.str(), bytes);
    EXPECT_EQ(text.c_str()[n], 0) << n;  // closed by a zero byte for C callers

    tCompactText copy(text);
    EXPECT_EQ(copy, text);
    tCompactText moved(std::move(copy));
    EXPECT_EQ(moved.str(), bytes);
    EXPECT_TRUE(copy.empty());  // a moved-from text is empty
    // The target starts with a heap block, so the assignments have to replace it by both inline
    // and heap texts.
    tCompactText assigned("something longer than fifteen bytes");
    assigned = moved;
    EXPECT_EQ(assigned.str(), bytes);
    assigned = std::move(moved);
    EXPECT_EQ(assigned.str(), bytes);
    tCompactText short_one("x");
    short_one = assigned;
    EXPECT_EQ(short_one.str(), bytes);
  }
}

TEST(CompactText, TakesPartsOfItselfAndReadsLikeAString) {
  tCompactText text("a name of twenty bytes");
  // The source lies in the block being replaced, and the four bytes end up inline.
  text = text.view().substr(2, 4);
  EXPECT_EQ(text, "name");
  tCompactText longer("0123456789abcdefXYZ");
  // Here 19 bytes become 18, so both the old and the new text need a block.
  longer = longer.view().substr(1);
  EXPECT_EQ(longer, std::string("123456789abcdefXYZ"));
  longer += "!";
  EXPECT_EQ(longer.str(), "123456789abcdefXYZ!");

  const tCompactText unit("km/h");
  EXPECT_EQ("[" + unit + "]", "[km/h]");
  EXPECT_EQ(unit + std::string(" x"), "km/h x");
  // The reversed comparison and != have no operator of their own; C++20 derives both from
  // operator==.
  EXPECT_TRUE(unit == std::string("km/h") && std::string("km/h") == unit && unit != "km");
  EXPECT_LT(tCompactText("ab"), tCompactText("b"));
  EXPECT_EQ(unit.find('/'), 2u);
  EXPECT_EQ(unit.substr(3), "h");
  const std::string as_string = unit;
  EXPECT_EQ(as_string, "km/h");
  std::ostringstream out;
  out << unit;
  EXPECT_EQ(out.str(), "km/h");
  tCompactText cleared("a text that has its own block");
  cleared.clear();
  EXPECT_TRUE(cleared.empty());
  EXPECT_EQ(cleared.c_str()[0], 0);
}

TEST(SparseVariantMap, HoldsAMapOnlyOnceSomethingIsStoredAndCopiesItWhole) {
  tSparseVariantMap map;
  const tVariantMap& read = map;
  EXPECT_TRUE(read.empty());
  EXPECT_EQ(FindVariant(map, tVariant("k")).kind, tVariant::kEmpty);
  map[tVariant("k")] = tVariant("v");
  map.Mutable()[tVariant::Number(1)] = tVariant::Number(2);
  EXPECT_EQ(map.size(), 2u);

  tSparseVariantMap copy(map);
  // The copy was taken before this change and must keep the old value.
  map[tVariant("k")] = tVariant("changed");
  EXPECT_EQ(FindVariantString(copy, tVariant("k")), "v");
  EXPECT_EQ(FindVariantString(map, tVariant("k")), "changed");

  tVariantMap plain;
  plain[tVariant("p")] = tVariant::Number(3);
  copy = plain;
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(FindVariantDouble(copy, tVariant("p"), 0), 3.0);
  copy = tVariantMap();
  EXPECT_TRUE(copy.empty());
  map.clear();
  EXPECT_TRUE(map.empty());
  // A cleared map must still give a pair of iterators that compare equal, so that loops over it
  // end at once.
  EXPECT_EQ(map.begin(), map.end());
}

}  // namespace
