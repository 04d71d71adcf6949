// The chart window while its chart's worker reads the measurements' data after the window showed.
#include <QLabel>
#include <QTimer>

#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/binder.h"

namespace qv::chartwin {

void TKoraxChartForm::WatchDataRead() {
  if (document_->DataReadFraction() >= 1) return;
  auto* timer = new QTimer(this);
  timer->setInterval(100);
  connect(timer, &QTimer::timeout, this, [this, timer] { ShowDataRead(timer); });
  timer->start();
}

void TKoraxChartForm::ShowDataRead(QTimer* timer) {
  const double read = document_->DataReadFraction();
  // The worker reads while it draws the curves; input pauses it, the next layer goes on.
  if (read < 1 && chart_->CurveLayerRunning()) {
    data_read_shown_ = true;
    status_labels_[0]->setText(QStringLiteral("Reading measurement data... %1 %").arg(static_cast<int>(read * 100)));
  } else if (data_read_shown_) {
    data_read_shown_ = false;
    status_labels_[0]->setText(gui::Binder::ToQString(document_->ValuePanel->Text));
  }
  if (read >= 1) {
    timer->stop();
    timer->deleteLater();
  }
}

}  // namespace qv::chartwin
