#include "model/base/variant.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "testing/locale_scope.h"

namespace {

using namespace qv;

TEST(Variant, MapOrdersEmptyThenNumbersThenTextsByteWise) {
  tVariantMap map;
  map[tVariant("abc")] = tVariant::Number(1);
  map[tVariant("ABCD")] = tVariant::Number(2);
  map[tVariant("5")] = tVariant::Number(3);
  map[tVariant::Number(5)] = tVariant::Number(4);
  map[tVariant("\xE4")] = tVariant::Number(5);  // a byte above 0x7F sorts after every ASCII text
  map[tVariant("ABC")] = tVariant::Number(6);
  map[tVariant::Number(-2)] = tVariant::Number(7);
  map[tVariant()] = tVariant::Number(8);
  std::vector<double> order;
  for (const auto& [key, value] : map) order.push_back(value.number);
  EXPECT_EQ(order, (std::vector<double>{8, 7, 4, 3, 6, 2, 1, 5}));

  // The number 5 and the text 5 are different keys; every empty value is the same key.
  EXPECT_EQ(map.size(), 8u);
  tVariant empty_with_text;
  empty_with_text.text = "left over";
  EXPECT_EQ(FindVariant(map, empty_with_text).number, 8);
}

// A NaN key (a script's 0/0, a damaged document) is a key of its own after every number: it neither
// finds nor replaces the value of another number.
TEST(Variant, NotANumberIsOneKeyAfterAllNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  tVariantMap map;
  const std::pair<double, const char*> numbers[] = {{5, "5"}, {7, "7"}, {-inf, "-inf"}, {inf, "inf"}, {1, "1"}};
  for (const auto& [key, label] : numbers) map[tVariant::Number(key)] = tVariant(label);
  EXPECT_EQ(FindVariant(map, tVariant::Number(nan)).kind, tVariant::kEmpty);
  map[tVariant::Number(nan)] = tVariant("not a number");
  map[tVariant::Number(-nan)] = tVariant("again");  // every NaN is the same key
  map[tVariant("")] = tVariant("text");
  std::vector<std::string> order;
  for (const auto& [key, value] : map) order.push_back(VariantToString(value));
  EXPECT_EQ(order, (std::vector<std::string>{"-inf", "1", "5", "7", "inf", "again", "text"}));
}

TEST(Variant, FindAndEraseLeaveOtherKeysAlone) {
  tVariantMap map;
  map[tVariant("Gain")] = tVariant::Number(2.5);
  map[tVariant("Unit")] = tVariant("bar");
  const tVariant& absent = FindVariant(map, tVariant("gain"));
  EXPECT_EQ(absent.kind, tVariant::kEmpty);
  EXPECT_EQ(&absent, &FindVariant(map, tVariant::Number(1)));  // the one shared empty value
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(VariantToDouble(absent, 7), 7);
  EXPECT_EQ(VariantToString(absent), "");
  EXPECT_EQ(VariantToStringOr(absent, "none"), "none");

  EraseVariant(map, tVariant("missing"));
  EraseVariant(map, tVariant("Gain"));
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(VariantToString(FindVariant(map, tVariant("Unit"))), "bar");
}

TEST(Variant, ConversionsToNumberAndText) {
  // Under a German locale as well: the conversions never use the user's separators.
  qv::testing::GermanLocaleScope german;
  struct Case {
    tVariant value;
    double number;      // VariantToDouble with default 7
    std::string text;   // VariantToStringOr with default "none"
  };
  const Case cases[] = {
      {tVariant("1,25"), 1.25, "1,25"},
      {tVariant("1,250,000"), 1.25, "1,250,000"},  // only the first comma becomes a point
      {tVariant("abc"), 0.0, "abc"},                // a text without a number is 0, not the default
      {tVariant("2.5e3 V"), 2500, "2.5e3 V"},
      {tVariant(""), 0.0, ""},
      {tVariant::Number(0.1), 0.1, "0.1"},
      {tVariant::Number(1e20), 1e20, "1e+20"},
      {tVariant::Number(1.0 / 3), 1.0 / 3, "0.333333333333333"},
      {tVariant(), 7, "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VariantToDouble(c.value, 7), c.number) << c.value.text;
    EXPECT_EQ(VariantToStringOr(c.value, "none"), c.text) << c.value.text;
  }
}

TEST(Variant, LookupsByKeyAndByName) {
  tVariantMap map;
  map[tVariant("Gain")] = tVariant::Number(2.5);
  map[tVariant("Offset")] = tVariant("0,5");
  tVariant kindless;
  kindless.kind = 3;
  map[tVariant("Odd")] = kindless;
  map[tVariant::Number(4)] = tVariant("by number");
  const tVariantMap before = map;

  EXPECT_EQ(FindVariantDouble(map, tVariant("Gain"), 7), 2.5);
  EXPECT_EQ(FindVariantDoubleByName(map, "Offset", 7), 0.5);
  EXPECT_EQ(FindVariantDoubleByName(map, "Missing", 7), 7);
  EXPECT_EQ(FindVariantDoubleByName(map, "Odd", 7), 7);
  EXPECT_EQ(FindVariantString(map, tVariant::Number(4)), "by number");
  EXPECT_EQ(FindVariantStringByName(map, "Gain"), "2.5");
  EXPECT_EQ(FindVariantStringByName(map, "Missing"), "");
  EXPECT_EQ(FindVariantStringByNameOr(map, "Missing", "none"), "none");
  EXPECT_EQ(FindVariantStringByNameOr(map, "Odd", "none"), "none");
  EXPECT_EQ(FindVariantStringByNameOr(map, "Offset", "none"), "0,5");
  EXPECT_EQ(map.size(), before.size());  // lookups never add keys
}

}  // namespace
