#include "gui/dialogs/qt/calc_progress_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QScreen>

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

void TCalcProgress::RepaintNow() {
  binder_.Push();
  repaint();
}

void TCalcProgress::closeEvent(QCloseEvent* event) { event->ignore(); }

std::unique_ptr<tCalcProgress> CreateCalcProgressForm() {
  auto form = std::make_unique<TCalcProgress>();
  form->show();
  form->repaint();
  return form;
}

}  // namespace qv::gui
