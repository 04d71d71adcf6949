/*
 * Displays the progress of an operation that runs on the GUI thread and takes the user's wish to
 * cancel it. Show resets the presenter and, when no display is running, presents the window and
 * activates the presenter; Update steps it, and Finish hides the window and deactivates the
 * presenter. These calls all go through Step, which runs pending events, so a click can be handled
 * in the middle of any of them.
 */
#include "gui/qt/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/qt/modal_display.h"

namespace qv::gui {
namespace {

QLabel* AddLabel(QGridLayout& grid, const char* text, int row, int column) {
  auto* label = new QLabel(QString::fromLatin1(text));
  grid.addWidget(label, row, column);
  return label;
}

// A lowered panel holding one label of the given object name.
QFrame* LoweredLabel(const char* name) {
  auto* panel = new QFrame;
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(4, 2, 4, 2);
  auto* label = new QLabel;
  label->setObjectName(QString::fromLatin1(name));
  layout->addWidget(label);
  return panel;
}

}  // namespace

// Customised hints with only the title set give a title bar without a close button.
ProgressWindow::ProgressWindow(TickSource ticks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      presenter_(std::move(ticks)),
      binder_(*this, presenter_.view()) {
  setObjectName("ProgressForm");
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(502, 175);

  auto* panel = new QFrame;
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* grid = new QGridLayout(panel);
  AddLabel(*grid, "Progress:", 0, 0);
  QLabel* percentage = AddLabel(*grid, "", 0, 1);
  percentage->setObjectName("Percentage");
  percentage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  AddLabel(*grid, "%", 0, 2);
  auto* bar = new QProgressBar;
  bar->setObjectName("ProgressBar");
  bar->setRange(0, 100);
  bar->setTextVisible(false);
  grid->addWidget(bar, 0, 3);
  AddLabel(*grid, "Remaining:", 1, 0);
  grid->addWidget(LoweredLabel("RemainingTime"), 1, 1, 1, 3);
  AddLabel(*grid, "Speed:", 2, 0);
  grid->addWidget(LoweredLabel("Speed"), 2, 1, 1, 3);
  grid->setColumnStretch(3, 1);

  auto* cancel = new QPushButton;
  cancel->setObjectName("CancelButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addLayout(buttons);

  binder_.OnUser("CancelButton", [this] { presenter_.CancelButtonClick(work_gate()); });
  binder_.Push();
}

ProgressWindow::~ProgressWindow() {
  if (presenter_.active()) Finish();
}

void ProgressWindow::Show(const std::string& text, uint32_t total, uint32_t unit, const std::string& unit_text) {
  presenter_.Reset(text, total, unit, unit_text);
  // A display already running is reused with the new figures. Presenting it again could record
  // this window itself as the one to activate afterwards.
  if (presenter_.active()) {
    Step(0);
    return;
  }
  Present();
  presenter_.Activate();
  Step(0);
}

void ProgressWindow::Present() {
  // Application-modal without a loop of its own: the other windows take no input while it shows.
  previous_active_ = PresentWithoutLoop(*this);
}

bool ProgressWindow::Update(uint32_t position) {
  // With no display running, true tells the operation to carry on.
  if (!presenter_.active()) return true;
  Step(position);
  // Read after Step, since a Cancel click handled by its event processing must already stop this
  // step's caller.
  return !presenter_.cancelled();
}

void ProgressWindow::Step(uint32_t position) {
  presenter_.Step(position);
  binder_.Push();
  // The operation runs on the GUI thread: let painting and the Cancel button through.
  QApplication::processEvents();
}

void ProgressWindow::Finish() {
  // Makes a second call harmless, such as the destructor's after an explicit Finish.
  if (!presenter_.active()) return;
  Step(100);
  // previous_active_ is a QPointer: if that window was destroyed meanwhile it is null, and no
  // window is activated.
  DismissWithoutLoop(*this, previous_active_);
  presenter_.Deactivate();
}

void ProgressWindow::closeEvent(QCloseEvent* event) { event->ignore(); }

// Esc counts only while the Cancel button is enabled, and QDialog::reject is not called, so the
// window stays up until Finish.
void ProgressWindow::reject() {
  if (presenter_.view()["CancelButton"].enabled) CancelButtonClick();
}

void ProgressWindow::CancelButtonClick() {
  presenter_.CancelButtonClick(work_gate());
  binder_.Push();
}

}  // namespace qv::gui
