/*
 * Checks the services without any window: scripted services answer from queues filled beforehand
 * and record what they were asked, while batch services print to a stream. A typical test queues
 * its answers, makes the calls, then compares results and records by index, so a call added in the
 * middle shifts the indexes after it. Tests of the current services install a local object through
 * a scope, or install nothing and so reach the built-in batch services. The button rules both
 * kinds share are checked from a table of flags.
 */
#include "model/ui/ui_services.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qv {
namespace {

TEST(ScriptedUserInterface, AnswersAsToldThenWithTheDefaultButton) {
  ScriptedUserInterface ui;
  ui.Answer(IDNO);
  // The question box takes this second answer as it is, check bit included, although it is asked
  // with the check box unticked.
  ui.Answer(IDYES | kQuestionCheckedBit);
  EXPECT_EQ(ui.MessageBox("a", "c", MB_YESNO), IDNO);
  EXPECT_EQ(ui.ShowMessageForm("q", "c", false, false), IDYES | kQuestionCheckedBit);
  struct Case {
    uint32_t flags;
    int32_t result;
  };
  // The queue is empty from here on, so the flags decide: MB_YESNO | MB_DEFBUTTON2 picks index 1
  // of Yes, No and gives IDNO.
  for (Case c : {Case{MB_OK, IDOK}, Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
                 Case{MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL}, Case{MB_YESNOCANCEL, IDYES}}) {
    EXPECT_EQ(ui.MessageBox("m", "c", c.flags), c.result) << c.flags;
  }
  EXPECT_EQ(ui.ShowMessageForm("q", "c", true, true), IDNO | kQuestionCheckedBit);
  EXPECT_EQ(ui.ShowMessageForm("q", "c", false, false), IDYES);
  ui.ShowStatusText("Searching COM1");
  EXPECT_EQ(ui.status_texts(), std::vector<std::string>{"Searching COM1"});
  // Two queued answers, five table cases and two questions make nine; the status text is kept in a
  // list of its own. Index 7 is the question asked with both arguments true.
  ASSERT_EQ(ui.shown().size(), 9u);
  EXPECT_EQ(ui.shown()[1].kind, ScriptedUserInterface::Kind::Question);
  EXPECT_EQ(ui.shown()[7].checked, true);
  EXPECT_EQ(ui.shown()[7].no_default, true);
}

TEST(ScriptedUserInterface, ProgressIsCappedAndCancels) {
  ScriptedUserInterface ui;
  // Must come before CreateProgressForm, which copies the cancel position into the new window's
  // record.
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
  // The window is gone here; the services' shared pointer keeps its record readable.
  const auto& record = *ui.progress_windows()[0];
  ASSERT_EQ(record.starts.size(), 1u);
  EXPECT_EQ(record.starts[0].text, "of file saved");
  // Positions are recorded after the cap, so 2000 appears as 1000, and updates after the cancel
  // are recorded too.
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

// Work beside the windows that tells the user what it found: its boxes, asked for on its own thread,
// are shown once it is over, in their order, and the services are the same ones afterwards.
TEST(CurrentUserInterface, BoxesOfWorkBesideTheWindowsAreShownOnceItIsOver) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  // Starts at a value other than 0, so that the 0 checked below proves the work ran and found no
  // box shown yet.
  size_t shown_during = 99;
  const bool result = RunBesideWindowsTellingAfter(
      [&] {
        const int32_t first = CurrentUserInterface().MessageBox("damaged", "Warning", MB_OK | MB_ICONWARNING);
        CurrentUserInterface().MessageBox("incomplete", "Warning", MB_OK);
        CurrentUserInterface().ShowStatusText("read");
        shown_during = ui.shown().size();
        return first == IDOK;
      },
      "Opening the document...");
  EXPECT_TRUE(result);
  EXPECT_EQ(shown_during, 0u);
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].text, "damaged");
  EXPECT_EQ(ui.shown()[0].flags, static_cast<uint32_t>(MB_OK | MB_ICONWARNING));
  EXPECT_EQ(ui.shown()[1].text, "incomplete");
  EXPECT_EQ(ui.status_texts(), std::vector<std::string>{"read"});
  EXPECT_EQ(&CurrentUserInterface(), &ui);
}

TEST(CurrentUserInterface, BatchServicesTakeTheDefaultButtons) {
  // No scope is open here, so this reaches the batch services; services left installed by another
  // test would change the answers.
  UserInterface& batch = CurrentUserInterface();
  EXPECT_EQ(batch.MessageBox("m", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(batch.MessageBox("m", "c", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(batch.ShowMessageForm("q", "c", true, false), IDYES | kQuestionCheckedBit);
  auto progress = batch.CreateProgressForm();
  progress->Start("t", 10, 1, "B");
  EXPECT_TRUE(progress->SetProgress(10));
  // Nobody to type or choose: cancelled.
  std::string value = "kept";
  EXPECT_FALSE(batch.InputQuery("c", "p", value));
  EXPECT_EQ(value, "kept");
  tFileDialog dialog;
  EXPECT_FALSE(batch.OpenFileDialog(dialog));
  EXPECT_FALSE(batch.SaveFileDialog(dialog));
}

TEST(BatchUserInterface, PrintsEveryMessageAndTheAnswerTakenForEachQuestion) {
  std::ostringstream log;
  BatchUserInterface batch(log);
  EXPECT_EQ(batch.MessageBox("Not enough room. Continue?", "Confirmation", MB_YESNO | MB_ICONQUESTION), IDYES);
  // MB_DEFBUTTON3 gives index 2 of Yes, No, Cancel, so batch mode answers Cancel here.
  EXPECT_EQ(batch.MessageBox("Replace it?", "Question", MB_YESNOCANCEL | MB_DEFBUTTON3), IDCANCEL);
  EXPECT_EQ(batch.MessageBox("The file cannot be created!", "Error", MB_OK | MB_ICONERROR), IDOK);
  // The check bit goes back to the caller but not into the log, which names the button alone.
  EXPECT_EQ(batch.ShowMessageForm("Keep the changes?", "Question", true, true), IDNO | kQuestionCheckedBit);
  // Texts are kept in Windows-1252 and printed as UTF-8.
  EXPECT_EQ(batch.MessageBox("20 \xB0""C", "", MB_OK), IDOK);
  EXPECT_EQ(log.str(),
            "Confirmation: Not enough room. Continue? [answered \"Yes\" in batch mode]\n"
            "Question: Replace it? [answered \"Cancel\" in batch mode]\n"
            "Error: The file cannot be created!\n"
            "Question: Keep the changes? [answered \"No\" in batch mode]\n"
            "20 \xC2\xB0""C\n");
}

TEST(ScriptedUserInterface, InputQueriesAndFileDialogsAnswerFromTheTextQueue) {
  ScriptedUserInterface ui;
  std::string value = "M1";
  EXPECT_FALSE(ui.InputQuery("Rename", "Name:", value));  // nothing queued: cancelled
  EXPECT_EQ(value, "M1");
  ui.AnswerText("Run 7");
  EXPECT_TRUE(ui.InputQuery("Rename", "Name:", value));
  EXPECT_EQ(value, "Run 7");

  tFileDialog dialog;
  dialog.title = "Open";
  dialog.filter = "KORAX Files|*.krx";
  dialog.initial_dir = "/data";
  dialog.file_name = "a.krx";
  // A queued nullopt cancels this one dialog and is used up, so the answer queued after it goes to
  // the next dialog.
  ui.AnswerText(std::nullopt);
  EXPECT_FALSE(ui.OpenFileDialog(dialog));
  EXPECT_EQ(dialog.file_name, "a.krx");
  ui.AnswerText("/data/one.krx\n/data/two.krx");
  EXPECT_TRUE(ui.OpenFileDialog(dialog));
  EXPECT_EQ(dialog.file_name, "/data/one.krx");
  EXPECT_EQ(dialog.files, (std::vector<std::string>{"/data/one.krx", "/data/two.krx"}));
  ui.AnswerText("/out/b.krx");
  // The dialog still holds the name chosen in the open dialog, which the save dialog records as
  // its proposal.
  EXPECT_TRUE(ui.SaveFileDialog(dialog));
  EXPECT_EQ(dialog.file_name, "/out/b.krx");

  ASSERT_EQ(ui.shown().size(), 5u);
  EXPECT_EQ(ui.shown()[1].kind, ScriptedUserInterface::Kind::InputQuery);
  EXPECT_EQ(ui.shown()[1].text, "Name:");
  EXPECT_EQ(ui.shown()[1].value, "M1");
  EXPECT_EQ(ui.shown()[2].kind, ScriptedUserInterface::Kind::OpenFile);
  EXPECT_EQ(ui.shown()[2].caption, "Open");
  EXPECT_EQ(ui.shown()[2].text, "/data");
  EXPECT_EQ(ui.shown()[2].filter, "KORAX Files|*.krx");
  EXPECT_EQ(ui.shown()[2].result, 0);
  EXPECT_EQ(ui.shown()[4].kind, ScriptedUserInterface::Kind::SaveFile);
  EXPECT_EQ(ui.shown()[4].value, "/data/one.krx");
}

TEST(ScriptedUserInterface, OneIdleHandlerAtATime) {
  struct Poll : IdleHandler {
    void OnIdle(bool& done) override {
      ++calls;
      done = false;
    }
    int calls = 0;
  } poll;
  ScriptedUserInterface ui;
  // Without a handler the done flag keeps its starting value of true.
  EXPECT_TRUE(ui.RunIdleHandler());
  EXPECT_EQ(ui.SetIdleHandler(&poll), nullptr);
  EXPECT_FALSE(ui.RunIdleHandler());
  EXPECT_EQ(poll.calls, 1);
  EXPECT_EQ(ui.CurrentIdleHandler(), &poll);
  EXPECT_EQ(ui.SetIdleHandler(nullptr), &poll);
}

TEST(MessageBoxButtons, OrderAndDefault) {
  struct Case {
    uint32_t flags;
    std::vector<int32_t> buttons;
    int32_t default_button;
  };
  // 0x124 is taken apart as 0x4 for Yes and No, 0x20 for the icon, which plays no part here, and
  // 0x100 for the second button, hence IDNO.
  const Case cases[] = {
      {MB_OK, {IDOK}, IDOK},
      {MB_OK | MB_DEFBUTTON2, {IDOK}, IDOK},  // beyond the buttons: the first
      {MB_OKCANCEL | MB_DEFBUTTON2, {IDOK, IDCANCEL}, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, {IDABORT, IDRETRY, IDIGNORE}, IDIGNORE},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {IDYES, IDNO, IDCANCEL}, IDYES},
      {0x124, {IDYES, IDNO}, IDNO},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDRETRY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons) << c.flags;
    EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.default_button) << c.flags;
  }
}

}  // namespace
}  // namespace qv
