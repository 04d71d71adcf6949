/*
 * Checks how locale names become numeric language ids and which environment variable supplies the
 * name. Territories of one language share the low ten bits: de_AT gives 0x0C07 and de_DE 0x0407.
 */
#include "platform/language_id.h"

#include <gtest/gtest.h>

#include "testing/settings_scope.h"

namespace qv {
namespace {

TEST(LanguageId, FromLocaleNamesWithTerritoryLanguageOrNeither) {
  EXPECT_EQ(LanguageIdFromLocaleName("de_AT.UTF-8"), 0x0C07);
  EXPECT_EQ(LanguageIdFromLocaleName("de_DE.UTF-8@euro"), 0x0407);
  EXPECT_EQ(LanguageIdFromLocaleName("fr_FR.UTF-8"), 0x040C);
  EXPECT_EQ(LanguageIdFromLocaleName("C"), 0x0409);
  EXPECT_EQ(LanguageIdFromLocaleName(""), 0x0409);
}

TEST(LanguageId, UserDefaultFollowsTheMessagesLocale) {
  testing::SettingsScope scope;
  // LC_ALL is cleared first because a value from outside would outrank LC_MESSAGES.
  scope.Set("LC_ALL", std::nullopt);
  scope.Set("LC_MESSAGES", "sv_SE.UTF-8");
  scope.Set("LANG", "de_AT.UTF-8");
  EXPECT_EQ(GetUserDefaultLangID(), 0x041D);
  scope.Set("LC_ALL", "de_CH.UTF-8");
  EXPECT_EQ(GetUserDefaultLangID(), 0x0807);
}

}  // namespace
}  // namespace qv
