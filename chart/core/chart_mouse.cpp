// The chart's mouse: presses offered to the region tree, the capturing region's moves and release,
// and cancellation.
#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"

namespace qv::chart {

void TQvChart::ChartMouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (CaptureRegion != nullptr) return;
  DragButton = button;
  if (button == MouseButton::Middle) {
    button = MouseButton::Left;
    shift |= ssCtrl;
  }
  MouseCompleted = true;
  SavedMouseCursor = GetMouseCursor();
  PressPoint = {x, y, button, shift};
  MousePoint = PressPoint;
  RootRegion.MouseDown();
}

void TQvChart::ChartMouseMove(ShiftState shift, int x, int y) {
  if (CaptureRegion == nullptr) return;
  MousePoint.shift = shift;
  MousePoint.x = x;
  MousePoint.y = y;
  CaptureRegion->MouseMove();
}

void TQvChart::ChartMouseUp(MouseButton button, ShiftState, int, int) {
  if (CaptureRegion == nullptr || button != DragButton) return;
  TQvChartRegion* region = CaptureRegion;
  region->MouseUp(MouseCompleted);
  CaptureRegion = nullptr;
  if (GetMouseCursor() != SavedMouseCursor) SetMouseCursor(SavedMouseCursor);
}

void TQvChart::CancelMouseOperation() {
  if (CaptureRegion == nullptr) return;
  MouseCompleted = false;
  ChartMouseUp(DragButton, 0, 0, 0);
}

bool TQvChartPlotRegion::MouseDown() { return false; }
void TQvChartPlotRegion::MouseMove() {}
void TQvChartPlotRegion::MouseUp(bool) {}
void TQvChartPlotRegion::DrawFeedback() {}
void TQvChartPlotRegion::SnapToGrid(int&, int&) const {}

bool TQvChartAxis::MouseDown() { return false; }
void TQvChartAxis::MouseMove() {}
void TQvChartAxis::MouseUp(bool) {}

}  // namespace qv::chart
