/*
 * Drives the language dialog's presenter without a window: each test builds a Form1Presenter on an
 * INI file, calls FormShow, perhaps clicks a row, and ends with OK or Cancel where the outcome
 * matters. Results are read from four places: the presenter's view, its modal result, the messages
 * caught by ScriptedUserInterface, and the registry. FormShow has to come first, since it fills
 * the list and highlights the preselected row that OK acts on when nothing was clicked.
 */
#include "language/core/form1_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/ui/ui_services.h"
#include "platform/registry.h"
#include "testing/settings_scope.h"

namespace qv::language {
namespace {

// The trailing separator matters because "<ExeDir>" is replaced as plain text: "<ExeDir>wexla.INI"
// becomes the value name "/opt/quorvik/wexla.INI".
constexpr const char* kExeDir = "/opt/quorvik/";
constexpr const char* kLanguages = "Software\\Quorvik\\Languages";

class Form1PresenterTest : public ::testing::Test {
 protected:
  std::string WriteIni(const std::string& text) {
    const std::string path = settings_.File("wexla.INI");
    // Binary mode keeps line ends as the test spells them, and the temporary stream is closed at
    // the end of the statement, so the file is complete before a presenter reads it.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  static std::string SampleIni() { return std::string(QV_LANGUAGE_TEST_DATA) + "/wexla.INI"; }

  // The string value, or "(none)".
  static std::string Value(HKEY root, const std::string& key, const std::string& name) {
    Registry registry(root);
    std::string value;
    // A stored empty string comes back as "", which stays distinct from "(none)" for a missing key
    // or value.
    if (!registry.OpenKeyReadOnly(key) || !registry.ReadString(name, value)) return "(none)";
    return value;
  }
  // Stricter than looking up single values: a hive file under either root fails the check,
  // whatever key or value caused it.
  static bool NothingWritten() {
    return !std::filesystem::exists(RegistryHiveFile(HKEY_CURRENT_USER)) &&
           !std::filesystem::exists(RegistryHiveFile(HKEY_LOCAL_MACHINE));
  }
  static std::vector<std::string> Rows(const Form1Presenter& form) { return form.view().Find("ListBox")->items; }
  static void Click(Form1Presenter& form, int row) {
    // ListBoxClick takes no row, so the view must hold the new index before the handler runs.
    form.view()["ListBox"].item_index = row;
    form.ListBoxClick();
  }

  testing::SettingsScope settings_;
  ScriptedUserInterface user_;
  // Holds a reference to user_, so it must be declared after it: members are built in this order
  // and destroyed in reverse.
  UserInterfaceScope user_scope_{user_};
};

TEST_F(Form1PresenterTest, PreselectsByLanguageIdThenPrimaryLanguageAndACheckEntryOverridesBoth) {
  // The Swiss section comes last on purpose. 0x0807 and 1031 (0x0407) share the low 10 bits, 7, so
  // a single pass that accepted primary matches would stop at row 0 instead of finding 2055
  // (0x0807) in row 2. That section has no "Check" key, so it can be chosen only through the
  // user's language.
  const std::string ini = WriteIni(
      "[Deutsch]\r\nLangID=1031\r\nCheck=HKCU\\Software\\Quorvik\\Languages,korax,DEU\r\n"
      "[English]\r\nLangID=1033\r\nCheck=HKCU\\Software\\Quorvik\\Languages,korax,ENU\r\n"
      "[Schweizerdeutsch]\r\nLangID=2055\r\n");
  struct Case {
    uint16_t user;
    const char* stored;  // the value the check entries look at; null: none
    int preselected;
  };
  const Case cases[] = {
      {0x0C07, nullptr, 0},  // Austrian German: the primary language of "Deutsch"
      {0x0807, nullptr, 2},  // Swiss German: its own identifier before the earlier primary match
      {0x0409, nullptr, 1},
      {0x0809, nullptr, 1},
      {0x040C, nullptr, 0},  // French: none fits, the first
      {0x0407, "enu", 1},    // the language in effect wins over the user's
      {0x0409, "DEU", 0},
      {0x0407, "FRA", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    Registry registry(HKEY_CURRENT_USER);
    // All cases share one registry, so each starts without the value that an earlier one may have
    // stored.
    registry.DeleteKey(kLanguages);
    if (c.stored) {
      ASSERT_TRUE(registry.OpenKey(kLanguages, true));
      ASSERT_TRUE(registry.WriteString("korax", c.stored));
    }
    Form1Presenter form(ini, kExeDir, c.user);
    form.FormShow();
    EXPECT_EQ(form.preselected(), c.preselected);
    EXPECT_EQ(form.view().Find("ListBox")->item_index, c.preselected);
  }
}

TEST_F(Form1PresenterTest, TheDialogSpeaksTheClickedLanguageWithThePreselectedNamesInParentheses) {
  Form1Presenter form(SampleIni(), kExeDir, 0x0409);
  form.FormShow();
  ASSERT_EQ(form.preselected(), 0);
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"English", "German", "French"}));
  EXPECT_EQ(form.view().caption, "Language");
  EXPECT_EQ(form.view().Find("OkButton")->text, "OK");
  EXPECT_EQ(form.view().Find("CancelButton")->text, "Cancel");
  EXPECT_TRUE(form.view().Find("OkButton")->is_default);

  Click(form, 1);
  // The clicked language's name for each row comes first, the preselected language's name follows
  // in parentheses. While the preselected language itself is highlighted, the rows are plain.
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"Englisch (English)", "Deutsch (German)",
                                                  "Franz\xF6sisch (French)"}));
  EXPECT_EQ(form.view().caption, "Sprache");
  EXPECT_EQ(form.view().Find("CancelButton")->text, "Abbrechen");
  EXPECT_EQ(form.view().Find("ListBox")->item_index, 1);

  Click(form, 2);
  // The literal is split because a hex escape takes every hex digit that follows, and the "a" of
  // "ais" would become part of it.
  EXPECT_EQ(Rows(form)[2], "Fran\xE7" "ais (French)");
  EXPECT_EQ(form.view().Find("CancelButton")->text, "Annuler");

  Click(form, 0);
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"English", "German", "French"}));
  EXPECT_EQ(form.view().caption, "Language");
}

// Each section gives its language's name as written in every language, under that language's section
// name: "Deutsch" has no name in English here.
TEST_F(Form1PresenterTest, ALanguageWithoutANameInAnotherIsShownUnderItsSectionName) {
  Form1Presenter form(
      WriteIni("[English]\nEnglish=English\nDeutsch=Englisch\nLangID=1033\n[Deutsch]\nDeutsch=Deutsch\n"), kExeDir,
      0x0409);
  form.FormShow();
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"English", "Deutsch"}));
  Click(form, 1);
  // The parentheses appear even where both names are the same, so they depend on the clicked row
  // and not on a comparison of the names.
  EXPECT_EQ(Rows(form), (std::vector<std::string>{"Englisch (English)", "Deutsch (Deutsch)"}));
  EXPECT_EQ(form.view().Find("OkButton")->text, "Ok");
}

TEST_F(Form1PresenterTest, OkWritesTheHighlightedLanguagesValuesAndShowsItsMessage) {
  Form1Presenter form(SampleIni(), kExeDir, 0x0409);
  form.FormShow();
  Click(form, 1);
  // A click only changes what the dialog shows; the registry is left alone until OK.
  EXPECT_TRUE(NothingWritten());
  form.OkButtonClick();

  EXPECT_EQ(form.modal_result(), IDOK);
  EXPECT_EQ(Value(HKEY_CURRENT_USER, kLanguages, "/opt/quorvik/korax"), "DEU");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, kLanguages, "/opt/quorvik/lorbic"), "DEU");
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Quorvik\\KORAX\\1.0\\Options", "Language"), "Deutsch, Deutschland");
  ASSERT_EQ(user_.shown().size(), 1u);
  EXPECT_EQ(user_.shown()[0].text, "Die Programme sprechen ab ihrem n\xE4" "chsten Start Deutsch.");
  EXPECT_EQ(user_.shown()[0].caption, "Sprache");
  EXPECT_EQ(user_.shown()[0].flags, 0x40u);

  // Next time the language in effect is preselected although the user's language is English.
  Form1Presenter again(SampleIni(), kExeDir, 0x0409);
  again.FormShow();
  // The same user language gave row 0 above; the value stored by OK makes the difference.
  EXPECT_EQ(again.preselected(), 1);
}

TEST_F(Form1PresenterTest, InvalidEntriesAreSkippedAndTheOthersWritten) {
  // Reg2 and Reg4 are the valid entries: Reg0 has no value name, Reg1 has an unsupported root and
  // Reg3 an empty name. "L" is preselected as the only language, so OK needs no click.
  Form1Presenter form(WriteIni("[L]\nRegCount=5\n"
                               "Reg0=HKCU\\Software\\Quorvik\\Only\n"
                               "Reg1=HKCR\\Software\\Quorvik,Name,x\n"
                               "Reg2=HKLM\\Software\\Quorvik,<ExeDir>wexla.INI,machine\n"
                               "Reg3=HKCU\\Software\\Quorvik,,empty name\n"
                               "Reg4=HKCU\\Software\\Quorvik,Name\n"),
                      kExeDir, 0x0409);
  form.FormShow();
  form.OkButtonClick();
  Registry user(HKEY_CURRENT_USER);
  // A skipped entry must not leave an empty key behind either.
  EXPECT_FALSE(user.KeyExists("Software\\Quorvik\\Only"));
  ASSERT_TRUE(user.OpenKeyReadOnly("Software\\Quorvik"));
  // Reg3 shares this key with Reg4, so writing it would show up here as a second, nameless value.
  EXPECT_EQ(user.GetValueNames(), std::vector<std::string>{"Name"});
  EXPECT_EQ(Value(HKEY_CURRENT_USER, "Software\\Quorvik", "Name"), "");
  EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, "Software\\Quorvik", "/opt/quorvik/wexla.INI"), "machine");
  EXPECT_EQ(form.modal_result(), IDOK);
}

TEST_F(Form1PresenterTest, CancelWritesNothing) {
  Form1Presenter form(SampleIni(), kExeDir, 0x0409);
  form.FormShow();
  // Moves the highlight off the preselected row first, so that there is a changed choice for
  // Cancel to drop.
  Click(form, 2);
  form.CancelButtonClick();
  EXPECT_EQ(form.modal_result(), IDCANCEL);
  EXPECT_TRUE(NothingWritten());
  EXPECT_TRUE(user_.shown().empty());
}

TEST_F(Form1PresenterTest, AMissingOrDamagedIniFileIsReportedAndNothingIsWritten) {
  struct Case {
    const char* name;
    // No content means that no file is created, while "" creates one of zero bytes; the two give
    // different messages.
    std::optional<std::string> content;
    const char* says;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "cannot be read"},
      {"empty", "", "holds no languages"},
      {"no sections", "RegCount=1\r\nReg0=HKCU\\Software\\Quorvik,Language,DEU\r\n", "holds no languages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = settings_.File(std::string(c.name) + ".INI");
    if (c.content) std::ofstream(path, std::ios::binary) << *c.content;
    // A fresh recorder for each case keeps the count of shown messages at one.
    ScriptedUserInterface user;
    UserInterfaceScope scope(user);
    Form1Presenter form(path, kExeDir, 0x0409);
    form.FormShow();
    // FormShow itself ends the dialog when there is nothing to choose from.
    EXPECT_EQ(form.modal_result(), IDCANCEL);
    ASSERT_EQ(user.shown().size(), 1u);
    EXPECT_NE(user.shown()[0].text.find(c.says), std::string::npos) << user.shown()[0].text;
    EXPECT_EQ(user.shown()[0].caption, "Wexla");
    EXPECT_EQ(user.shown()[0].flags, MB_ICONERROR);
    EXPECT_TRUE(Rows(form).empty());
    form.OkButtonClick();  // nothing highlighted: nothing to write
    EXPECT_TRUE(NothingWritten());
  }
}

}  // namespace
}  // namespace qv::language
