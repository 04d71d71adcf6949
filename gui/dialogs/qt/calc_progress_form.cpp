#include "gui/dialogs/qt/calc_progress_form.h"

#include <algorithm>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace qv::gui {

TCalcProgress::TCalcProgress(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      binder_(*this, presenter_.view()) {
  setObjectName("CalcProgress");
  setFixedSize(329, 115);
  setCursor(Qt::WaitCursor);
  QFont face(QStringLiteral("MS Sans Serif"));
  face.setPixelSize(11);
  setFont(face);
  const int tops[4] = {16, 40, 64, 88};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::fromLatin1(CalcProgressPresenter::kSteps[i]));
    label->setGeometry(8, tops[i], 329 - 16, std::max(13, label->sizeHint().height()));
  }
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
