#include "gui/qt/message_form.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <functional>

#include <gtest/gtest.h>

#include "gui/qt/tests/access_keys.h"
#include "model/settings/config.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "testing/settings_scope.h"

namespace qv::gui {
namespace {

QPushButton* Button(MessageForm& form, const char* name) { return form.findChild<QPushButton*>(name); }

TEST(MessageForm, TheCheckBoxRenamesTheButtonsAndTheResultCarriesIt) {
  MessageForm form;
  form.Fill("Search for the logger first?", "Program Device", true, false);
  form.show();
  EXPECT_EQ(form.windowTitle(), "Program Device");
  EXPECT_EQ(form.findChild<QLabel*>("Label")->text(), "Search for the logger first?");
  EXPECT_EQ(Button(form, "YesButton")->text(), "&Always");
  EXPECT_EQ(Button(form, "NoButton")->text(), "Ne&ver");
  EXPECT_TRUE(Button(form, "YesButton")->isDefault());

  QTest::mouseClick(form.findChild<QCheckBox*>("Remember"), Qt::LeftButton);
  EXPECT_EQ(Button(form, "YesButton")->text(), "&Yes");
  EXPECT_EQ(Button(form, "NoButton")->text(), "&No");
  QTest::mouseClick(form.findChild<QCheckBox*>("Remember"), Qt::LeftButton);

  QTest::mouseClick(Button(form, "NoButton"), Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), IDNO);
  EXPECT_EQ(form.presenter().Result(), IDNO | kQuestionCheckedBit);
}

TEST(MessageForm, NoAsDefaultAndEscapeCancels) {
  MessageForm form;
  form.Fill("q", "c", true, true);
  form.show();
  EXPECT_TRUE(Button(form, "NoButton")->isDefault());
  EXPECT_FALSE(Button(form, "YesButton")->isDefault());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_EQ(form.presenter().Result(), IDCANCEL);  // never with the check box bit
}

// Each access key reaches one control in both states of the check box: Alt+D unticks it, and Alt+A
// answers Always at the first press.
TEST(MessageForm, EachAccessKeyAnswersAtTheFirstPress) {
  MessageForm form;
  form.Fill("Search for the logger first?", "Program Device", true, false);
  form.show();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* remember = form.findChild<QCheckBox*>("Remember");
  EXPECT_EQ(testing::AccessKeyClashes(form), std::vector<std::string>{});
  // An access key clicks its button as the mouse would, a moment after the press.
  QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !remember->isChecked(); }));
  EXPECT_EQ(Button(form, "YesButton")->text(), "&Yes");
  EXPECT_EQ(testing::AccessKeyClashes(form), std::vector<std::string>{});
  QTest::keyClick(&form, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return remember->isChecked(); }));

  QTest::keyClick(&form, Qt::Key_A, Qt::AltModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }));
  EXPECT_EQ(form.presenter().Result(), IDYES | kQuestionCheckedBit);
}

// The question box driven by a simulated user through its real widgets, in place of a modal loop.
class ClickingUser : public ScriptedUserInterface {
 public:
  std::function<void(MessageForm&)> act;
  std::vector<std::string> yes_captions;

  int32_t ShowMessageForm(const std::string& text, const std::string& caption, bool checked,
                          bool no_default) override {
    MessageForm form;
    form.Fill(text, caption, checked, no_default);
    form.show();
    yes_captions.push_back(Binder::SuiteTextFromQString(form.findChild<QPushButton*>("YesButton")->text()));
    no_defaults.push_back(form.findChild<QPushButton*>("NoButton")->isDefault());
    act(form);
    return form.presenter().Result();
  }
  std::vector<bool> no_defaults;
};

TEST(MessageForm, RememberedQuestionThroughTheBox) {
  testing::SettingsScope settings;
  ClickingUser user;
  UserInterfaceScope scope(user);
  auto click = [](const char* name) {
    return [name](MessageForm& form) { QTest::mouseClick(form.findChild<QAbstractButton*>(name), Qt::LeftButton); };
  };

  // Unticked by the user, answered No: stored 2; asked again with No as the default.
  user.act = [&](MessageForm& form) {
    click("Remember")(form);
    click("NoButton")(form);
  };
  EXPECT_EQ(AskRememberedQuestion("UpdateQDM", "Search?", "Program Device", true), 0);
  EXPECT_EQ(ReadSettingInteger("Answers", "", "UpdateQDM", -1), 2);

  // Cancel: stored 2, returns 0.
  user.act = click("CancelButton");
  EXPECT_EQ(AskRememberedQuestion("UpdateQDM", "Search?", "Program Device", true), 0);
  EXPECT_EQ(ReadSettingInteger("Answers", "", "UpdateQDM", -1), 2);

  // Ticked and Always: stored 1, and not asked any more.
  user.act = [&](MessageForm& form) {
    click("Remember")(form);
    click("YesButton")(form);
  };
  EXPECT_EQ(AskRememberedQuestion("UpdateQDM", "Search?", "Program Device", true), 1);
  EXPECT_EQ(ReadSettingInteger("Answers", "", "UpdateQDM", -1), 1);
  EXPECT_EQ(AskRememberedQuestion("UpdateQDM", "Search?", "Program Device", true), 1);
  ASSERT_EQ(user.yes_captions.size(), 3u);
  EXPECT_EQ(user.yes_captions, (std::vector<std::string>{"&Always", "&Yes", "&Yes"}));
  EXPECT_EQ(user.no_defaults, (std::vector<bool>{false, true, true}));

  // Discarded: asked again as the caller says.
  ForgetRememberedAnswers();
  user.act = click("YesButton");
  EXPECT_EQ(AskRememberedQuestion("UpdateQDM", "Search?", "Program Device", true), 1);
  EXPECT_EQ(user.yes_captions.back(), "&Always");
}

}  // namespace
}  // namespace qv::gui
