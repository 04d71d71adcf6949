// The chart window while its chart's worker reads the measurements' data after the window showed: the
// worker reads during the curve layers of screen paints, and the status bar's first panel says so from
// the start of such a paint to its end (input pauses the read; the next layer goes on with it). A
// report command waits here for the read only; the command runs from the event loop once it is done.
// A printout's dialog comes then, and its page's curves are drawn while the dialog is open; a preview
// or the layout designer shows its page at once, without the curves not yet drawn, which the chart's
// worker then draws, the page being shown again with them.
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "chartwin/overview/qt/overview_form.h"
#include "chartwin/report/qt/report_kit_qt.h"
#include "chartwin/window/qt/chart_form.h"
#include "gui/qt/binder.h"
#include "gui/qt/qt_user_interface.h"

namespace qv::chartwin {
namespace {

// How long a confirmed print waits for its pages' curves. The chart's worker draws them from data in
// memory, minutes at most for the largest measurements; past this the print is dropped as if cancelled.
constexpr std::chrono::minutes kPagesBound{10};

}  // namespace

void TKoraxChartForm::WatchDataRead() {
  auto painted = [](chart::TQvMessageServer*, int32_t code, void* form) {
    if ((code & 7) == 1) static_cast<TKoraxChartForm*>(form)->TellReadFailures();
  };
  chart::ConnectClient(read_failures_, chart_->Chart().PaintFinishedServer, painted, this, 0, 15);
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
    status_labels_[0]->setText(gui::Binder::SuiteTextToQString(document_->ValuePanel->Text));
  }
  if (read >= 1) {
    chart_->Chart().PaintStartedServer.RemoveClient(&data_read_started_);
    chart_->Chart().PaintFinishedServer.RemoveClient(&data_read_finished_);
  }
}

void TKoraxChartForm::TellReadFailures() {
  // An online chart's measurement fills as it records.
  if (document_ == nullptr || online_ != nullptr) return;
  const std::string text = document_->TakeReadFailures();
  if (text.empty()) return;
  // Not from within the paint: the message waits for the user.
  QTimer::singleShot(0, this, [this, text] { services_.ShowError(text, "Error"); });
}

bool TKoraxChartForm::PageDataReady() const {
  // No menu is open either: the dialog the command shows must not take the key that closes it.
  return document_->DataReadFraction() >= 1 && QApplication::activePopupWidget() == nullptr;
}

std::vector<TKoraxChartForm::PageArea> TKoraxChartForm::PageAreasOf(const std::string& layout_file) {
  std::vector<PageArea> areas;
  auto add = [&](chart::ChartWidget* widget, const char* name) {
    for (const ReportBox& box : QtReportKit::DrawingBoxes(layout_file, name)) {
      areas.push_back({widget, QSize(box.width, box.height)});
    }
  };
  add(chart_, "KORAX.Chart");
  if (overview_ != nullptr) add(&overview_->ChartControl(), "KORAX.OverviewChart");
  return areas;
}

bool TKoraxChartForm::PageAreasDrawn(const std::vector<PageArea>& areas, double* share) {
  // An online chart's samples keep arriving: its pages draw from the data themselves.
  if (online_ != nullptr) return true;
  *share = 1;
  for (const PageArea& area : areas) {
    if (area.chart->PageCurvesDrawn(area.size, kPageDpi)) continue;
    area.chart->PreparePageCurves(area.size, kPageDpi);
    *share = area.chart->PageCurvesShare();
    return false;
  }
  return true;
}

bool TKoraxChartForm::PageAreasCurrent(const std::vector<PageArea>& areas, double* share) {
  if (online_ != nullptr) return true;
  // They must still be what the chart draws there (the user may have scrolled).
  for (const PageArea& area : areas) {
    if (!area.chart->PageCurvesReady(area.size, kPageDpi)) {
      *share = 0;
      return false;
    }
  }
  return true;
}

void TKoraxChartForm::RunWhenPageReady(const std::string& layout_file,
                                       std::function<void(const std::string&)> command) {
  if (page_wait_ != nullptr) return;
  if (PageDataReady()) {
    command(layout_file);
    return;
  }
  page_wait_ = std::make_unique<PageWait>();
  PageWait& wait = *page_wait_;
  wait.file = layout_file;
  wait.command = std::move(command);
  std::vector<tInputFileCache*> caches;
  for (tTreeNode* node = document_->FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    caches.push_back(&static_cast<tKoraxChartMeas*>(node)->Cache);
  }
  // The window's read goes on beside the chart's worker (the two take turns at the window's steps).
  wait.reader = std::thread([caches, &stop = wait.stop] {
    for (tInputFileCache* cache : caches) {
      if (!cache->FillWindow(stop)) break;
    }
  });
  StartPageWaitTicks();
}

void TKoraxChartForm::StartPageWaitTicks() {
  if (page_wait_timer_ == nullptr) {
    page_wait_timer_ = new QTimer(this);
    page_wait_timer_->setInterval(20);
    connect(page_wait_timer_, &QTimer::timeout, this, [this] { PageWaitTick(); });
  }
  ShowPageWait();
  page_wait_timer_->start();
}

void TKoraxChartForm::DrawPagesAhead(const std::string& layout_file) {
  if (page_wait_ != nullptr || online_ != nullptr) return;
  page_wait_ = std::make_unique<PageWait>();
  PageWait& wait = *page_wait_;
  wait.file = layout_file;
  wait.areas = PageAreasOf(layout_file);
  PageAreasDrawn(wait.areas, &wait.share);
  StartPageWaitTicks();
}

bool TKoraxChartForm::WaitForPages() {
  // Nothing drawn ahead (an online chart, or another command waits for its page): the page draws its
  // curves from the data itself.
  if (page_wait_ == nullptr || page_wait_->command) return true;
  page_wait_->waited_for = true;
  // The first tick finds the areas ready at once when they are.
  QTimer::singleShot(0, this, [this] { PageWaitTick(); });
  // The ticks tell when the areas are ready; EndPageWait (the window closing) ends the wait. The wait
  // window takes the keys meanwhile, so that no other command starts under the print, and its Cancel
  // drops the print.
  const gui::WindowEventsWait end = gui::WaitForWindowEvents(
      [this] { return page_wait_ == nullptr || page_wait_->ready; }, "Drawing the page's curves...", kPagesBound);
  if (page_wait_ == nullptr || end != gui::WindowEventsWait::kEnded) return false;
  EndPageWait(false);
  return true;
}

void TKoraxChartForm::PageWaitTick() {
  if (page_wait_ == nullptr) return;
  PageWait& wait = *page_wait_;
  if (wait.command) {
    // A command waits for the read: it runs from here once all is read and no menu is open, the
    // wait ended first. It draws its pages' curves itself, later.
    if (PageDataReady()) {
      const std::string file = wait.file;
      const std::function<void(const std::string&)> command = std::move(wait.command);
      EndPageWait(false);
      command(file);
      return;
    }
  } else if (wait.shown) {
    // Pages shown before their curves (a preview, the designer's picture): the areas they left
    // without curves are drawn on the worker, input or not, and the pages are shown again once all
    // are drawn for the chart as it stands.
    for (const PageArea& area : TakeAreasShownWithoutCurves()) {
      if (!wait.redraw) {
        wait.redraw = true;
        wait.share = 0;
        ShowPageWait();
      }
      const bool known = std::any_of(wait.areas.begin(), wait.areas.end(), [&](const PageArea& a) {
        return a.chart == area.chart && a.size == area.size;
      });
      if (!known) wait.areas.push_back(area);
    }
    if (wait.redraw && PageAreasDrawn(wait.areas, &wait.share) && PageDataReady() &&
        PageAreasCurrent(wait.areas, &wait.share)) {
      wait.redraw = false;
      RedrawShownPages();
      ShowPageWait();
      return;
    }
  } else {
    // A printout's pages drawn while its dialog is open, then waited for once it is confirmed: ready
    // when drawn whole for the chart as it stands and no menu is open (the printout may end in its
    // preview's window).
    const bool drawn = PageAreasDrawn(wait.areas, &wait.share);
    if (wait.waited_for && drawn && PageDataReady() && PageAreasCurrent(wait.areas, &wait.share)) {
      wait.ready = true;
      return;
    }
  }
  if (++wait.ticks % 5 == 0) ShowPageWait();
}

void TKoraxChartForm::ShowPageWait() {
  const PageWait& wait = *page_wait_;
  QString text;
  if (wait.command) {
    text = QStringLiteral("Reading measurement data... %1 %").arg(static_cast<int>(document_->DataReadFraction() * 100));
  } else if (!wait.shown || wait.redraw) {
    text = QStringLiteral("Drawing the page's curves... %1 %").arg(static_cast<int>(wait.share * 100));
  } else {
    text = gui::Binder::SuiteTextToQString(document_->ValuePanel->Text);
  }
  status_labels_[0]->setText(text);
}

void TKoraxChartForm::EndPageWait(bool dropped) {
  page_wait_timer_->stop();
  page_wait_->stop = true;
  if (page_wait_->reader.joinable()) page_wait_->reader.join();
  if (dropped) {
    for (const PageArea& area : page_wait_->areas) area.chart->ForgetPageCurves();
  }
  page_wait_.reset();
  status_labels_[0]->setText(gui::Binder::SuiteTextToQString(document_->ValuePanel->Text));
}

}  // namespace qv::chartwin
