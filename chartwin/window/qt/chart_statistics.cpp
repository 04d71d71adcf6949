// The chart window's statistics between the two cursors.
#include <QAction>

#include "chartwin/analysis/cursor_statistics.h"
#include "chartwin/window/qt/chart_form.h"
#include "model/calc/outside_modules.h"
#include "model/ui/ui_services.h"
#include "platform/paths.h"

namespace qv::chartwin {

void TKoraxChartForm::WireStatistics() {
  QAction* item = MenuItem("StatisticMenuItem");
  if (item == nullptr) return;
  connect(item, &QAction::triggered, this, [this] { StatisticMenuItemClick(); });
  item->setEnabled(true);
}

void TKoraxChartForm::StatisticMenuItemClick() {
  chart::TQvChart& chart = chart_->Chart();
  const CursorRange range = CheckCursorRange(chart, slots_->Control(), *document_);
  if (range.kind == CursorRange::Kind::Statistics) {
    chart::TQvChartStatistics statistics;
    if (!ComputeRangeStatistics(chart, range, statistics)) return;
    CurrentUserInterface().MessageBox(StatisticsText(statistics, range.slot->Unit, range.x_unit), range.slot->Title,
                                      MB_ICONINFORMATION);
  } else if (range.kind == CursorRange::Kind::CircleFit) {
    // The module is taken from the program's folder only, never from the library search path.
    const std::string module = ProgramDirectory() + "/" + kRingmossModule;
    CircleFit fit;
    if (!FitCircleToRange(range, module, &CallRingmossModule, fit)) return;
    DrawCircleFit(chart, range, fit);
    SetStatusText(0, CircleFitText(fit));
  }
}

}  // namespace qv::chartwin
