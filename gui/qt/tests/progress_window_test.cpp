#include "gui/qt/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "gui/qt/modal_display.h"
#include "gui/qt/qt_user_interface.h"
#include "model/ui/progress_beside.h"

namespace qv::gui {
namespace {

QString LabelText(QWidget& form, const char* name) { return form.findChild<QLabel*>(name)->text(); }

TEST(ProgressWindow, CallersMoveTheStartTickAndCancelThroughTheGeneralInterface) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  uint32_t now = 1000;
  auto window = std::make_unique<ProgressWindow>([&now] { return now; });
  TProgressForm& progress = *window;
  progress.Start("Memory Test", 4 * 1024, 1024, "KB/s");
  EXPECT_EQ(progress.StartTick(), 1000u);
  // A pause of 2 s the caller leaves out: 1 KB after 3 s shows the speed of 1 s.
  progress.SetStartTick(progress.StartTick() + 2000);
  now = 4000;
  EXPECT_TRUE(progress.SetProgress(1024));
  EXPECT_EQ(LabelText(*window, "Speed"), "1 KB/s");
  EXPECT_FALSE(progress.Cancelled());
  progress.SetCancelled();
  EXPECT_TRUE(progress.Cancelled());
  EXPECT_FALSE(progress.SetProgress(2048));
}

TEST(ProgressWindow, ShowsTheStepsAndCancelsAfterTheQuestion) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  QWidget main_window;
  main_window.show();
  main_window.activateWindow();

  uint32_t now = 0;
  auto window = std::make_unique<ProgressWindow>([&now] { return now; });
  window->Start("Transfer Measurement", 4 * 1048576, 1048576, "MB/s");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(window->windowTitle(), "0% Transfer Measurement");

  now = 2000;
  EXPECT_TRUE(window->SetProgress(1048576));
  EXPECT_EQ(LabelText(*window, "Percentage"), "25");
  EXPECT_EQ(window->findChild<QProgressBar*>("ProgressBar")->value(), 25);
  EXPECT_EQ(LabelText(*window, "RemainingTime"), "6 s");
  EXPECT_EQ(LabelText(*window, "Speed"), "0.5 MB/s");
  EXPECT_EQ(window->windowTitle(), "25% Transfer Measurement");

  // The user cannot close it.
  QCloseEvent close;
  QApplication::sendEvent(window.get(), &close);
  EXPECT_FALSE(close.isAccepted());

  // Cancel asks; No continues, Yes stops the operation at its next step.
  auto* cancel = window->findChild<QPushButton*>("CancelButton");
  ui.Answer(IDNO);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_TRUE(window->SetProgress(2 * 1048576));
  ui.Answer(IDYES);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(window->SetProgress(3 * 1048576));
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].text, "Cancel operation?");
  EXPECT_EQ(ui.shown()[0].caption, "25% Transfer Measurement");

  // At the total Cancel is disabled.
  window->SetProgress(5 * 1048576);
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_EQ(LabelText(*window, "Percentage"), "100");

  // Destroying the window ends the display and gives the other windows back.
  ProgressWindow* shown = window.get();
  EXPECT_TRUE(QApplication::activeModalWidget() == shown);
  window.reset();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(main_window.isEnabled());
}

// Long work beside the window (ProgressBeside): Escape asks "Cancel operation?", and while the
// question is open the work stands at its next step. No lets it go on to its end; Yes ends it there,
// without another step.
TEST(ProgressWindow, TheCancelQuestionHoldsWorkBesideTheWindow) {
  struct HoldingUserInterface : ScriptedUserInterface {
    ProgressWindow* window = nullptr;
    std::atomic<bool> asked{false};
    const std::atomic<int>* done = nullptr;
    bool held = false;
    int done_while_held = -1;
    int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
      asked = true;
      WorkGate* gate = window->work_gate();
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!(gate && gate->Waiting()) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      held = gate && gate->Waiting();
      done_while_held = *done;
      return ScriptedUserInterface::MessageBox(text, caption, flags);
    }
  };
  for (const int32_t answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
    HoldingUserInterface ui;
    UserInterfaceScope scope(ui);
    ui.Answer(answer);
    ProgressWindow window;
    ui.window = &window;
    std::atomic<int> done{0};
    ui.done = &done;
    window.Start("converted", 1000, 1, "KSamples/s");
    QTimer user;
    user.setInterval(1);
    bool pressed = false;
    QObject::connect(&user, &QTimer::timeout, [&] {
      if (!pressed && done >= 10) {
        pressed = true;
        QTest::keyClick(&window, Qt::Key_Escape);
      }
    });
    user.start();
    ProgressBeside beside(&window);
    const bool whole = beside.Run([&] {
      for (uint32_t i = 0; i < 1000; ++i) {
        if (!beside.Step(i)) return false;
        ++done;
        // The tenth step waits for the question, so that it comes while the work goes on.
        while (i == 9 && !ui.asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return true;
    });
    EXPECT_TRUE(beside.beside());
    ASSERT_TRUE(ui.held);
    ASSERT_EQ(ui.shown().size(), 1u);
    EXPECT_EQ(ui.shown()[0].text, "Cancel operation?");
    EXPECT_EQ(whole, answer == IDNO);
    EXPECT_EQ(done, answer == IDNO ? 1000 : ui.done_while_held);
  }
}

// The Cancel question belongs to the progress window, not to the main window: owned by the main
// window, it brought the main window up over the progress window while the user decided. Other boxes
// stay with the main window.
TEST(ProgressWindow, ItsCancelQuestionIsItsOwn) {
  QMainWindow main_window;
  main_window.show();
  QtUserInterface ui(&main_window);
  UserInterfaceScope scope(ui);
  QWidget* owner = nullptr;
  QString asked;
  ModalAnswerScope answers([&](QMessageBox& box) {
    owner = box.parentWidget();
    asked = box.text();
    return static_cast<int>(QMessageBox::No);
  });
  ProgressWindow window;
  window.Start("converted", 1000, 1, "KSamples/s");
  ASSERT_EQ(QApplication::activeModalWidget(), &window);
  QTest::keyClick(&window, Qt::Key_Escape);
  EXPECT_EQ(asked, "Cancel operation?");
  EXPECT_EQ(owner, &window);
  EXPECT_TRUE(window.SetProgress(10));  // No: the work goes on
  window.Finish();
  ui.MessageBox("done", "KORAX", MB_OK);
  EXPECT_EQ(owner, &main_window);
}

}  // namespace
}  // namespace qv::gui
