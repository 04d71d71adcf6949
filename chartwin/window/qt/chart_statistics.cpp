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
  connect(item, &QAction::triggered, this, [this] { StatisticMenuItemClick(true); });
  item->setEnabled(true);
}

void TKoraxChartForm::StatisticMenuItemClick(bool tell_why) {
  chart::TQvChart& chart = chart_->Chart();
  const CursorRange range = CheckCursorRange(chart, slots_->Control(), *document_);
  if (range.kind == CursorRange::Kind::None) {
    if (tell_why) CurrentUserInterface().MessageBox(range.why, "Statistics", MB_OK | MB_ICONINFORMATION);
  } else if (range.kind == CursorRange::Kind::Statistics) {
    // On the chart's worker: the window stays with the user, whose next input ends the walk unshown.
    StartRangeStatistics(chart, range,
                         [unit = range.slot->Unit, x_unit = range.x_unit, title = range.slot->Title](
                             const chart::TQvChartStatistics& statistics) {
                           CurrentUserInterface().MessageBox(StatisticsText(statistics, unit, x_unit), title,
                                                             MB_ICONINFORMATION);
                         });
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
