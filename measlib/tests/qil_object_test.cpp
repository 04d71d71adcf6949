/*
 * Checks the parsing of class ids, the formatting of Time64 values and the property tree a
 * QilKoraxObject has before anything is loaded. The id parsed in the first test is also the one
 * CreateQilObject turns into that object. In the last test the effective language follows from the
 * stored one and the locale environment, so its steps build on one another.
 */
#include "measlib/qil_object.h"

#include <gtest/gtest.h>

#include <memory>

#include "testing/environment_scope.h"

namespace qv::measlib {

namespace {

constexpr char kClassId[] = "{35F0EC67-B7ED-4627-9EF6-563016B176B5}";

TEST(ParseClassIdText, AcceptsEitherCaseAndRejectsOtherForms) {
  QilClassId upper{}, lower{}, other{};
  ASSERT_TRUE(ParseClassIdText(kClassId, upper));
  ASSERT_TRUE(ParseClassIdText("{35f0ec67-b7ed-4627-9ef6-563016b176b5}", lower));
  EXPECT_EQ(upper, lower);
  // Least significant byte first: the last two digits are byte 0, the first two byte 15.
  EXPECT_EQ(upper[0], 0xB5);
  EXPECT_EQ(upper[15], 0x35);
  // In turn: no braces, a digit that is not hexadecimal, one digit too few, a misplaced hyphen, a
  // trailing space and no text at all.
  for (const char* bad : {"35F0EC67-B7ED-4627-9EF6-563016B176B5", "{35F0EC67-B7ED-4627-9EF6-563016B176BG}",
                          "{35F0EC67-B7ED-4627-9EF6-563016B176B}", "{35F0EC67B-7ED-4627-9EF6-563016B176B5}",
                          "{35F0EC67-B7ED-4627-9EF6-563016B176B5} ", ""}) {
    EXPECT_FALSE(ParseClassIdText(bad, other)) << bad;
  }
  // A malformed id and a well-formed but unknown one both give null.
  EXPECT_EQ(CreateQilObject("{35F0EC67-B7ED-4627-9EF6-563016B176B5"), nullptr);
  EXPECT_EQ(CreateQilObject("{00000000-0000-0000-0000-000000000000}"), nullptr);
  // The caller owns the created object, so it goes straight into a unique_ptr.
  std::unique_ptr<QilObject> object(CreateQilObject("{35f0ec67-b7ed-4627-9ef6-563016b176b5}"));
  EXPECT_NE(dynamic_cast<QilKoraxObject*>(object.get()), nullptr);
}

TEST(FormatTime64Text, GivesDateAndTimeToTheMicrosecond) {
  // Zero counts as no time and gives an empty text, not midnight of day 0, 1899-12-30.
  EXPECT_EQ(FormatTime64Text(0.0), "");
  EXPECT_EQ(FormatTime64Text(1.5), "1899-12-31 12:00:00.000000");
  EXPECT_EQ(FormatTime64Text(36526.25), "2000-01-01 06:00:00.000000");
  // 3723.000001 seconds are 1 h 2 min 3 s and one microsecond. Near day 36526 a double moves in
  // steps of about 0.6 microseconds, so the last digit is at the limit of what the value can hold.
  EXPECT_EQ(FormatTime64Text(36526 + (3723.000001 / 86400)), "2000-01-01 01:02:03.000001");
  // Before 1899-12-30 the fraction counts forward from that day's midnight.
  EXPECT_EQ(FormatTime64Text(-1.25), "1899-12-29 06:00:00.000000");
}

TEST(QilObject, FixedTreeAndLanguage) {
  // Set before the object exists. LC_ALL takes precedence over LANG and the other locale
  // variables, so the settings of the machine do not matter.
  const qv::testing::EnvironmentScope language("LC_ALL", "de_AT.UTF-8");
  QilKoraxObject object;
  QilProperty* root = object.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Type(), kQilNode);
  QilProperty* stored = root->GetProperty(1, nullptr)->GetProperty(1, nullptr);
  QilProperty* effective = root->GetProperty(1, nullptr)->GetProperty(2, nullptr);
  QilProperty* path = root->GetProperty(3, nullptr)->GetProperty(3, nullptr);
  EXPECT_EQ(path->Type(), kQilString);
  EXPECT_EQ(root->GetProperty(2, nullptr)->ChildCount(), 0u);
  EXPECT_EQ(object.Contents()->ChildCount(), 0u);

  uint16_t value = 0;
  ASSERT_TRUE(stored->GetValue(kQilUInt16, &value));
  // While 0x400 is stored, the effective language is taken from the environment.
  EXPECT_EQ(value, 0x400);
  ASSERT_TRUE(effective->GetValue(kQilUInt16, &value));
  EXPECT_EQ(value, 0x0C07);  // from the locale environment

  const uint16_t german = 0x0407;
  ASSERT_TRUE(stored->SetValue(kQilUInt16, &german));
  ASSERT_TRUE(stored->GetValue(kQilUInt16, &value));
  EXPECT_EQ(value, 0x0407);
  ASSERT_TRUE(effective->GetValue(kQilUInt16, &value));
  EXPECT_EQ(value, 0x0407);
  // The effective language is derived and refuses writes; it changes through the stored one.
  EXPECT_FALSE(effective->SetValue(kQilUInt16, &german));
  const int32_t too_large = 70000;
  // 70000 does not fit 16 bits and is refused instead of being cut to 4464.
  EXPECT_FALSE(stored->SetValue(kQilInt32, &too_large));
  const uint16_t zero = 0;
  // A stored zero also falls back to the environment.
  ASSERT_TRUE(stored->SetValue(kQilUInt16, &zero));
  ASSERT_TRUE(effective->GetValue(kQilUInt16, &value));
  EXPECT_EQ(value, 0x0C07);

  QilString text;
  EXPECT_FALSE(path->GetString(&text)) << "no path before a load";
}

}  // namespace

}  // namespace qv::measlib
