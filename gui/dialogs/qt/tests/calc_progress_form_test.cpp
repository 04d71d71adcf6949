#include "gui/dialogs/qt/calc_progress_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QWindow>

#include <map>

#include <gtest/gtest.h>

#include "platform/scoped_override.h"

namespace qv::gui {
namespace {

QLabel* Step(QWidget& form, const char* name) { return form.findChild<QLabel*>(name); }

// Counts the paint events of the dialog's step labels.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName().startsWith("Step")) ++paints[watched->objectName()];
    return false;
  }
  std::map<QString, int> paints;
};

// The run gives the window system no other chance: the dialog is on the screen and painted when it
// is made, and each step is painted when the run reaches it, without an event loop running between.
TEST(CalcProgressForm, IsPaintedWithoutAnEventLoop) {
  PaintCounter counter;
  qApp->installEventFilter(&counter);
  std::unique_ptr<tCalcProgress> progress;
  {
    ScopedOverride<tCalcProgressFactory> dialogs(SetCalcProgressFactory, &CreateCalcProgressForm);
    progress = CreateCalcProgress();
  }
  auto* form = dynamic_cast<TCalcProgress*>(progress.get());
  ASSERT_NE(form, nullptr);
  ASSERT_NE(form->windowHandle(), nullptr);
  EXPECT_TRUE(form->windowHandle()->isExposed());
  EXPECT_GT(counter.paints["Step1"], 0);
  const int before = counter.paints["Step2"];
  progress->ConversionStarted();
  EXPECT_GT(counter.paints["Step2"], before);
  qApp->removeEventFilter(&counter);
}

TEST(CalcProgressForm, ShowsTheStepsOfARunAndClosesWithIt) {
  std::unique_ptr<tCalcProgress> progress;
  {
    ScopedOverride<tCalcProgressFactory> dialogs(SetCalcProgressFactory, &CreateCalcProgressForm);
    progress = CreateCalcProgress();
  }
  auto* form = dynamic_cast<TCalcProgress*>(progress.get());
  ASSERT_NE(form, nullptr);
  QPointer<TCalcProgress> alive(form);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  EXPECT_EQ(form->objectName(), "CalcProgress");
  EXPECT_EQ(form->windowTitle(), "Calculation in Progress");
  EXPECT_GE(form->width(), 329);
  EXPECT_GE(form->height(), 115);
  EXPECT_EQ(form->cursor().shape(), Qt::WaitCursor);
  const char* names[4] = {"Step1", "Step2", "Step3", "Step4"};
  // The steps stand one below the other, each as high as its text needs.
  for (int i = 0; i < 4; ++i) {
    QLabel* label = Step(*form, names[i]);
    ASSERT_NE(label, nullptr) << names[i];
    EXPECT_FALSE(label->isEnabled()) << names[i];
    EXPECT_GE(label->height(), label->sizeHint().height()) << names[i];
    if (i > 0) {
      EXPECT_GT(label->y(), Step(*form, names[i - 1])->geometry().bottom()) << names[i];
    }
  }
  EXPECT_EQ(Step(*form, "Step2")->text(), "2. Dequantize signals");

  // Step1 shows with the next repaint, when Step2 is enabled.
  progress->DemultiplexDone();
  EXPECT_FALSE(Step(*form, "Step1")->isEnabled());
  progress->ConversionStarted();
  EXPECT_TRUE(Step(*form, "Step1")->isEnabled());
  EXPECT_TRUE(Step(*form, "Step2")->isEnabled());
  progress->ModulePassStarted();
  progress->RuleStarted(2, 3);
  EXPECT_TRUE(Step(*form, "Step3")->isEnabled());
  EXPECT_EQ(Step(*form, "Step3")->text(), "3. Calculate new signals (2/3)");
  progress->StoringStarted();
  EXPECT_TRUE(Step(*form, "Step4")->isEnabled());

  // The user cannot close it; the run does.
  QCloseEvent close;
  QApplication::sendEvent(form, &close);
  EXPECT_FALSE(close.isAccepted());
  EXPECT_TRUE(form->isVisible());
  progress.reset();
  EXPECT_TRUE(alive.isNull());
}

}  // namespace
}  // namespace qv::gui
