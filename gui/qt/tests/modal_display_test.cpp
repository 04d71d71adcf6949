// The modal display every window goes through: an answer in place plays the user on the shown window
// and its result comes back as the modal loop's; answers for one window class leave the others to the
// answer they replaced; a scope puts the replaced answer back when it ends, on every way out.
#include "gui/qt/modal_display.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qv::gui {
namespace {

class AskDialog : public QDialog {
 public:
  AskDialog() { setWindowTitle("Ask"); }
};

TEST(ModalDisplay, TheAnswerPlaysTheUserOnTheShownModalDialogAndItsResultComesBack) {
  AskDialog dialog;
  bool shown_modal = false;
  {
    ModalAnswerScope answer([&](AskDialog& shown) {
      shown_modal = shown.isVisible() && QApplication::activeModalWidget() == &shown;
      return 7;  // as done(7) would end it
    });
    EXPECT_EQ(ExecModal(dialog), 7);
  }
  EXPECT_TRUE(shown_modal);
  EXPECT_FALSE(dialog.isVisible());  // ended as its modal loop would be
  EXPECT_EQ(dialog.result(), 7);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // An answer that presses the dialog's own button: the dialog's result is the button's.
  auto* ok = new QPushButton("OK", &dialog);
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  ModalAnswerScope press([&](QDialog& shown) {
    QTest::mouseClick(ok, Qt::LeftButton);
    return shown.result();
  });
  EXPECT_EQ(ExecModal(dialog), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(ModalDisplay, AnswersByWindowClassNestAndEachScopePutsTheReplacedAnswerBack) {
  std::vector<std::string> seen;
  ModalAnswerScope outer([&](QWidget& window) {
    seen.push_back("outer " + window.windowTitle().toStdString());
    return 1;
  });
  AskDialog ask;
  QMessageBox box(QMessageBox::Warning, "Box", "text");
  {
    ModalAnswerScope inner([&](QMessageBox& shown) {
      seen.push_back("box " + shown.text().toStdString());
      // A dialog opened from the answered one reaches the answer of its own class.
      AskDialog nested;
      EXPECT_EQ(ExecModal(nested), 1);
      return int(QMessageBox::Ok);
    });
    EXPECT_EQ(ExecModal(box), QMessageBox::Ok);
    EXPECT_EQ(ExecModal(ask), 1);
  }
  EXPECT_EQ(ExecModal(box), 1);  // the inner answer is gone
  EXPECT_EQ(seen, (std::vector<std::string>{"box text", "outer Ask", "outer Ask", "outer Box"}));
}

TEST(ModalDisplay, AWindowThatIsNoDialogRunsTheProgramsModalLoopUnlessAnswered) {
  QWidget window;
  int loops = 0;
  const auto loop = [&] {
    ++loops;
    return 3;
  };
  {
    // No answer at all: the program's own loop.
    ScopedOverride<ModalAnswer> program(SetModalAnswer, ModalAnswer());
    EXPECT_EQ(ShowModal(window, loop), 3);
  }
  bool answered = false;
  {
    ModalAnswerScope answer([&](QWidget&) { answered = true; });
    EXPECT_EQ(ShowModal(window, loop), 0);  // an answer returning nothing gives 0
  }
  EXPECT_EQ(loops, 1);
  EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace qv::gui
