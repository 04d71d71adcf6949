/*
 * Drives the language dialog through real mouse and key events and checks what the user would see
 * and what ends up in the registry. Each test sets up the settings scope and a scripted user
 * interface before the form, so the form's message boxes are recorded in `user` and can be
 * counted. The first test goes from highlighting a language to OK; the second covers the two ways
 * out that must leave the registry untouched.
 */
#include "language/qt/form1.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "gui/qt/binder.h"
#include "model/ui/ui_services.h"
#include "platform/registry.h"
#include "testing/settings_scope.h"

namespace qv::language {
namespace {

std::string SampleIni() { return std::string(QV_LANGUAGE_TEST_DATA) + "/wexla.INI"; }

void ClickRow(QListWidget& list, int row) {
  // visualItemRect answers in the viewport's coordinates, so the click has to go to the viewport
  // and not to the list itself.
  const QRect rect = list.visualItemRect(list.item(row));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

TEST(Form1, SelectingALanguageAndOkWritesItsRegistryValues) {
  testing::SettingsScope settings;
  ScriptedUserInterface user;
  UserInterfaceScope scope(user);
  Form1 form(SampleIni(), "/opt/quorvik/", 0x0409);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  auto* list = form.findChild<QListWidget*>("ListBox");
  auto* ok = form.findChild<QPushButton*>("OkButton");
  auto* cancel = form.findChild<QPushButton*>("CancelButton");
  ASSERT_TRUE(list && ok && cancel);
  EXPECT_GE(form.width(), 387);
  EXPECT_GE(form.height(), 294);
  EXPECT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(form.windowTitle(), "Language");
  EXPECT_TRUE(ok->isDefault());

  ClickRow(*list, 2);
  EXPECT_EQ(form.windowTitle(), "Langue");
  EXPECT_EQ(cancel->text(), "Annuler");
  EXPECT_EQ(list->item(2)->text(), QString::fromUtf8("Français (French)"));
  EXPECT_EQ(list->currentRow(), 2);

  // The keys move the highlight and the dialog's language with it.
  list->setFocus();
  // Up goes from row 2 to row 1, German, and the list names the languages anew in it.
  QTest::keyClick(list, Qt::Key_Up);
  EXPECT_EQ(form.windowTitle(), "Sprache");
  EXPECT_EQ(list->item(0)->text(), "Englisch (English)");

  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), IDOK);
  Registry registry(HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKeyReadOnly("Software\\Quorvik\\Languages"));
  std::string value;
  // The value names start with the folder handed to the form.
  EXPECT_TRUE(registry.ReadString("/opt/quorvik/korax", value));
  EXPECT_EQ(value, "DEU");
  EXPECT_TRUE(registry.ReadString("/opt/quorvik/lorbic", value));
  EXPECT_EQ(value, "DEU");
  ASSERT_EQ(user.shown().size(), 1u);
  EXPECT_EQ(user.shown()[0].caption, "Sprache");
}

TEST(Form1, EscapeCancelsAndAMissingFileClosesTheDialogWritingNothing) {
  testing::SettingsScope settings;
  ScriptedUserInterface user;
  UserInterfaceScope scope(user);
  {
    Form1 form(SampleIni(), "/opt/quorvik/", 0x0407);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), "Sprache");
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), IDCANCEL);
  }
  {
    Form1 form(settings.File("missing.INI"), "/opt/quorvik/", 0x0407);
    form.show();
    // The form closes itself through a queued call made in showEvent, so the event loop must run
    // before it is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
    EXPECT_EQ(form.result(), IDCANCEL);
    // Both dialogs share `user`, so a count of one also shows that the cancelled one opened no
    // box.
    ASSERT_EQ(user.shown().size(), 1u);
    EXPECT_NE(user.shown()[0].text.find("cannot be read"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(RegistryHiveFile(HKEY_CURRENT_USER)));
}

}  // namespace
}  // namespace qv::language
