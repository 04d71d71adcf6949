#include "gui/qt/modal_display.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include "gui/qt/form_placement.h"

namespace qv::gui {
namespace {

ModalAnswer& Answer() {
  static ModalAnswer answer;
  return answer;
}

}  // namespace

ModalAnswer SetModalAnswer(ModalAnswer answer) {
  ModalAnswer previous = std::move(Answer());
  Answer() = std::move(answer);
  return previous;
}

int ExecModal(QDialog& dialog) {
  // A starting size meant for a larger screen gives way to this one.
  FitOnScreen(dialog);
  if (Answer()) {
    // Shown as exec() shows it: modal, so that what it opens in turn sees it as the modal window.
    QPointer<QDialog> guard(&dialog);
    const bool was_show_modal = dialog.testAttribute(Qt::WA_ShowModal);
    dialog.setAttribute(Qt::WA_ShowModal, true);
    dialog.setResult(0);
    dialog.show();
    const std::optional<int> result = Answer()(dialog);
    if (guard == nullptr) return result.value_or(QDialog::Rejected);
    if (result && dialog.isVisible()) dialog.done(*result);
    if (!result) dialog.hide();
    dialog.setAttribute(Qt::WA_ShowModal, was_show_modal);
    if (result) return *result;
  }
  return dialog.exec();
}

QPointer<QWidget> PresentWithoutLoop(QWidget& window) {
  // No other widget keeps the mouse while the window is up.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  QPointer<QWidget> previous_active = QApplication::activeWindow();
  window.setWindowModality(Qt::ApplicationModal);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    window.move(area.center() - window.rect().center());
  }
  window.show();
  window.raise();
  window.activateWindow();
  window.repaint();
  return previous_active;
}

void DismissWithoutLoop(QWidget& window, QWidget* previous_active) {
  window.releaseMouse();
  window.hide();
  window.setWindowModality(Qt::NonModal);
  if (previous_active) {
    previous_active->activateWindow();
    previous_active->setFocus();
  }
}

int ShowModal(QWidget& window, const std::function<int()>& modal_loop) {
  if (Answer()) {
    if (const std::optional<int> result = Answer()(window)) return *result;
  }
  return modal_loop();
}

}  // namespace qv::gui
