#include "model/base/variant.h"

#include <gtest/gtest.h>

#include <string>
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

}  // namespace
