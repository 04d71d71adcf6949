#include "model/ui/ui_services.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ScriptedUserInterface, AnswersAsToldThenWithTheDefaultButton) {
  ScriptedUserInterface ui;
  ui.Answer(IDNO);
  ui.Answer(IDYES | kQuestionCheckedBit);
  EXPECT_EQ(ui.MessageBox("a", "c", MB_YESNO), IDNO);
  EXPECT_EQ(ui.ShowMessageForm("q", "c", false, false), IDYES | kQuestionCheckedBit);
  struct Case {
    uint32_t flags;
    int32_t result;
  };
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                 Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, Case{MB_YESNOCANCEL, IDYES}}) {
    EXPECT_EQ(ui.MessageBox("m", "c", c.flags), c.result) << c.flags;
  }
  EXPECT_EQ(ui.ShowMessageForm("q", "c", true, true), IDNO | kQuestionCheckedBit);
  EXPECT_EQ(ui.ShowMessageForm("q", "c", false, false), IDYES);
  ui.ShowStatusText("Searching COM1");
  EXPECT_EQ(ui.status_texts(), std::vector<std::string>{"Searching COM1"});
  ASSERT_EQ(ui.shown().size(), 9u);
  EXPECT_EQ(ui.shown()[1].kind, ScriptedUserInterface::Kind::Question);
  EXPECT_EQ(ui.shown()[7].checked, true);
  EXPECT_EQ(ui.shown()[7].no_default, true);
}

TEST(ScriptedUserInterface, ProgressIsCappedAndCancels) {
  ScriptedUserInterface ui;
  ui.CancelProgressAt(600);
  {
    auto progress = ui.CreateProgressForm();
    progress->Start("of file saved", 1000, 1048576, "MB/s");
    EXPECT_TRUE(progress->SetProgress(500));
    EXPECT_FALSE(progress->SetProgress(700));
    EXPECT_FALSE(progress->SetProgress(2000));
    EXPECT_EQ(progress->Position, 1000u);  // capped at the total
  }
  ASSERT_EQ(ui.progress_windows().size(), 1u);
  const auto& record = *ui.progress_windows()[0];
  ASSERT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.starts[0].text, "of file saved");
  EXPECT_EQ(record.positions, (std::vector<uint32_t>{500, 700, 1000}));
}

TEST(CurrentUserInterface, ScopeInstallsAndRestores) {
  UserInterface* before = &CurrentUserInterface();
  ScriptedUserInterface ui;
  {
    UserInterfaceScope scope(ui);
    EXPECT_EQ(&CurrentUserInterface(), &ui);
  }
  EXPECT_EQ(&CurrentUserInterface(), before);
}

TEST(CurrentUserInterface, BatchServicesTakeTheDefaultButtons) {
  UserInterface& batch = CurrentUserInterface();
  EXPECT_EQ(batch.MessageBox("m", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(batch.MessageBox("m", "c", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(batch.ShowMessageForm("q", "c", true, false), IDYES | kQuestionCheckedBit);
  auto progress = batch.CreateProgressForm();
  progress->Start("t", 10, 1, "B");
  EXPECT_TRUE(progress->SetProgress(10));
}

}  // namespace
}  // namespace qv
