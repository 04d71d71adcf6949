#include "gui/dialogs/qt/calc_progress_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

namespace qv::gui {

TCalcProgress::TCalcProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      binder_(*this, presenter_.view()) {
  setObjectName("CalcProgress");
  setCursor(Qt::WaitCursor);
  QFont face(QStringLiteral("MS Sans Serif"));
  face.setPixelSize(11);
  setFont(face);
  auto* layout = new QVBoxLayout(this);
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(CalcProgressPresenter::kSteps[i]));
    layout->addWidget(label);
  }
  // The original size is the starting size; the layout grows the window where the texts need more.
  resize(329, 115);
  presenter_.set_repaint([this] { RepaintNow(); });
  binder_.Push();

  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
}

TCalcProgress::~TCalcProgress() { hide(); }

namespace {

// The run keeps the GUI thread busy: only the window system's own events (the dialog's mapping and
// exposure, its painting) are let through, no user input, timer or socket.
constexpr QEventLoop::ProcessEventsFlags kWindowEventsOnly =
    QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers;

}  // namespace

void TCalcProgress::RepaintNow() {
  binder_.Push();
  repaint();
  QCoreApplication::processEvents(kWindowEventsOnly);
}

void TCalcProgress::ShowNow() {
  show();
  // A window painted before the window system has put it on the screen shows nothing, and the run
  // gives it no other chance: wait (a little at most) until it is exposed, then paint it.
  QElapsedTimer waited;
  waited.start();
  while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < 1000) {
    QCoreApplication::processEvents(kWindowEventsOnly);
    if (!(windowHandle() && windowHandle()->isExposed())) QThread::msleep(2);
  }
  RepaintNow();
}

void TCalcProgress::closeEvent(QCloseEvent* event) { event->ignore(); }

std::unique_ptr<tCalcProgress> CreateCalcProgressForm() {
  auto form = std::make_unique<TCalcProgress>();
  form->ShowNow();
  return form;
}

}  // namespace qv::gui
