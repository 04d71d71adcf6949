// The chart window while its chart's worker reads the measurements' data after the window showed: the
// worker reads during the curve layers of screen paints, and the status bar's first panel says so from
// the start of such a paint to its end (input pauses the read; the next layer goes on with it).
#include <QLabel>
#include <QTimer>

#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/binder.h"

namespace qv::chartwin {

void TKoraxChartForm::WatchDataRead() {
  if (document_->DataReadFraction() >= 1) return;
  data_read_timer_ = new QTimer(this);
  data_read_timer_->setInterval(100);
  connect(data_read_timer_, &QTimer::timeout, this, [this] { ShowDataRead(true); });
  auto paint = [](chart::TQvMessageServer*, int32_t code, void* form) {
    // Screen paints only (code 1, with 8 when outdated); prints and previews read on their own.
    if ((code & 7) == 1) static_cast<TKoraxChartForm*>(form)->ShowDataRead(false);
  };
  chart::TQvChart& chart = chart_->Chart();
  chart::ConnectClient(data_read_started_, chart.PaintStartedServer, paint, this, 0, 15);
  chart::ConnectClient(data_read_finished_, chart.PaintFinishedServer, paint, this, 0, 15);
}

void TKoraxChartForm::ShowDataRead(bool tick) {
  // The window going: its chart document goes first, and the paint it ends says nothing more.
  if (document_ == nullptr) return;
  const double read = document_->DataReadFraction();
  const bool reading = read < 1 && chart_->Chart().PaintTarget == 1;
  if (reading) {
    data_read_shown_ = true;
    status_labels_[0]->setText(QStringLiteral("Reading measurement data... %1 %").arg(static_cast<int>(read * 100)));
    if (!tick) data_read_timer_->start();
    return;
  }
  data_read_timer_->stop();
  if (data_read_shown_) {
    data_read_shown_ = false;
    status_labels_[0]->setText(gui::Binder::ToQString(document_->ValuePanel->Text));
  }
  if (read >= 1) {
    chart_->Chart().PaintStartedServer.RemoveClient(&data_read_started_);
    chart_->Chart().PaintFinishedServer.RemoveClient(&data_read_finished_);
  }
}

}  // namespace qv::chartwin
