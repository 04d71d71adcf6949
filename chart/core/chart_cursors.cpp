// The measuring cursors of the chart: their state machine, placement at a pixel, at a position or on
// another curve, the choice of a curve, notifications and the XOR drawing of the cursor lines.
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/chart_slots.h"

namespace qv::chart {

namespace {

void PixelPair(TQvChartCurve* curve, int x, int y, TQvPixelPoint& pair) {
  pair = curve->XAxis->IsHorizontal() ? TQvPixelPoint{x, y} : TQvPixelPoint{y, x};
}

using SearchTarget = CurveSearchTarget;

bool TakeTarget(TQvChartCurve* curve, int x, int y, SearchTarget& target) {
  if (curve == nullptr || !curve->PrepareMapping()) return false;
  target.curve = curve;
  target.data = curve->Data;
  PixelPair(curve, x, y, target.pair);
  target.x_low = curve->XAxis->Low;
  target.x_high = curve->XAxis->High;
  target.y_low = curve->YAxis->Low;
  target.y_high = curve->YAxis->High;
  return true;
}

// The sample nearest to the pixel (mode 2) or the nearest position along the line (mode 1), among the
// samples inside the displayed ranges of the curve's axes.
double Search(const SearchTarget& target, int mode, double* distance) {
  int32_t from = 0, to = kIndexEnd;
  target.data->LimitIndexRange(from, to, target.x_low, target.x_high, target.y_low, target.y_high);
  if (mode == 2) return target.data->FindNearestSample(from, to, target.pair, distance);
  return target.data->FindNearestPosition(from, to, target.pair, distance);
}

}  // namespace

// Placing a cursor on the cursor curve.
class TQvChart::PlacementSearch : public ChartTask {
 public:
  PlacementSearch(TQvChart& chart, int index, int mode, int x, int y, const SearchTarget& target)
      : chart_(chart), index_(index), mode_(mode), x_(x), y_(y), target_(target) {}

  bool Run() override {
    position_ = Search(target_, mode_, nullptr);
    return chart_.Aborted;
  }
  void Finish(bool aborted) override {
    chart_.TaskEnded(aborted);
    if (!aborted) chart_.ApplyCursorAtPixel(index_, mode_, x_, y_, target_.pair, position_);
    chart_.SetMouseCursor(chart_.ScriptCursors ? MouseCursor::Default : MouseCursor::Cross);
    chart_.RunWaitingPlacement();
  }

 private:
  TQvChart& chart_;
  const int index_, mode_, x_, y_;
  const SearchTarget target_;
  double position_ = -1.0;
};

// Choosing the curve nearest to a pixel among the visible ones; for a press in the plot, the cursor
// is then placed on it.
class TQvChart::CurveSearch : public ChartTask {
 public:
  CurveSearch(TQvChart& chart, int mode, std::vector<SearchTarget> targets, bool place, int index)
      : chart_(chart), mode_(mode), targets_(std::move(targets)), place_(place), index_(index) {}

  bool Run() override {
    double best_distance = 1e99;
    for (const SearchTarget& target : targets_) {
      double distance = 1e99;
      Search(target, mode_, &distance);
      if (chart_.Aborted) {
        best = nullptr;
        return true;
      }
      // On equal distance the earlier curve stays.
      if (distance < best_distance) {
        best_distance = distance;
        best = target.curve;
      }
    }
    return false;
  }
  void Finish(bool aborted) override {
    const bool later = !chart_.starting_task_;
    chart_.TaskEnded(aborted);
    chart_.SetMouseCursor(MouseCursor::Cross);
    if (aborted || !place_) return;
    chart_.SetCursorCurve(best);
    // Finished at once, the press goes on to place the cursor itself; finished later, the cursor goes
    // where the pointer is now.
    if (later && chart_.CursorCurve != nullptr && !chart_.waiting_placement_.waiting) {
      chart_.SetCursorAtPixel(index_, mode_, chart_.MousePoint.x, chart_.MousePoint.y);
    }
    chart_.RunWaitingPlacement();
  }

  TQvChartCurve* best = nullptr;

 private:
  TQvChart& chart_;
  const int mode_;
  const std::vector<SearchTarget> targets_;
  const bool place_;
  const int index_;
};

void TQvChart::RunTask(std::unique_ptr<ChartTask> task) {
  // Nothing else reads the sources meanwhile; the abort flag is the task's from here.
  StopCurveLayer();
  Aborted = false;
  task_running_ = true;
  cursor_task_ = starting_cursor_task_;
  starting_cursor_task_ = false;
  starting_task_ = true;
  if (host_ != nullptr) {
    host_->RunTask(std::move(task));
  } else {
    const bool aborted = task->Run();
    task->Finish(aborted);
  }
  starting_task_ = false;
}

void TQvChart::TaskEnded(bool aborted) {
  task_running_ = false;
  // An input that ended the search ends the placements that waited for it too.
  if (aborted) waiting_placement_.waiting = false;
}

void TQvChart::EndTask() {
  if (task_running_) StopCurveLayer();
}

void TQvChart::RunWaitingPlacement() {
  if (!waiting_placement_.waiting || task_running_) return;
  const WaitingPlacement next = waiting_placement_;
  waiting_placement_.waiting = false;
  SetCursorAtPixel(next.index, next.mode, next.x, next.y);
}

// The state after a cursor was placed. Placing cursor 1 while none is shown shows both at its place:
// its position (and, from a pixel, the rest of its record) goes to cursor 0.
void TQvChart::ApplyPlacement(int index, bool whole_record) {
  if (CursorState == 1 && index == 0) {
    CursorState = 2;
    Cursors[0].Active = 1;
  } else if (CursorState == 1 && index == 1) {
    CursorState = 3;
    if (whole_record) {
      Cursors[0] = Cursors[1];
    } else {
      Cursors[0].Position = Cursors[1].Position;
    }
    Cursors[0].Active = 0;
    Cursors[1].Active = 1;
    Cursors[0].UpdatePixel();
  } else if (CursorState == 2 && index == 1) {
    CursorState = 3;
    Cursors[0].Active = 0;
    Cursors[1].Active = 1;
    Cursors[1].UpdatePixel();
  } else if (CursorState == 3 && index == 0) {
    CursorState = 2;
    Cursors[0].Active = 1;
  }
}

void TQvChart::SetCursorMode(bool on) {
  if (CursorMode == on) return;
  EndTask();
  CancelMouseOperation();
  if (on) {
    CursorState = 1;
    CursorCurve = nullptr;
    CursorMode = true;
    if (!ScriptCursors) SetMouseCursor(MouseCursor::Cross);
    return;
  }
  BeginDirectDraw();
  DrawCursors();
  EndDirectDraw();
  CursorState = 0;
  CursorMode = false;
  CursorCurve = nullptr;
  if (!ScriptCursors) {
    NotifyCursorChanged();
    SetMouseCursor(MouseCursor::Default);
  }
}

void TQvChart::ResetCursors() {
  if (!CursorMode) return;
  SetCursorMode(false);
  SetCursorMode(true);
}

void TQvChart::SetCursorAtPixel(int index, int mode, int x, int y) {
  index = index != 0 ? 1 : 0;
  if (task_running_ && cursor_task_) {
    // A drag moves on while the search for its last position runs: the newest position waits for it.
    // (Other work in the background gives way to the cursor.)
    waiting_placement_ = {true, index, mode, x, y};
    return;
  }
  // Before Aborted is cleared: the search must not let a layer drawn in the background go on.
  if (mode != 0) StopCurveLayer();
  Aborted = false;
  if (index == 1) {
    if (Cursors[0].Position < 0) {
      mode = 0;
    } else if (mode == 0) {
      mode = 1;
    }
  }
  if (mode == 0) {
    ApplyCursorAtPixel(index, 0, x, y, {x, y}, -1.0);
    return;
  }
  SearchTarget target;
  if (!TakeTarget(CursorCurve, x, y, target)) return;
  SetMouseCursor(MouseCursor::HourGlass);
  starting_cursor_task_ = true;
  RunTask(std::make_unique<PlacementSearch>(*this, index, mode, x, y, target));
}

void TQvChart::ApplyCursorAtPixel(int index, int mode, int x, int y, TQvPixelPoint pair, double position) {
  TQvChartCursor& cursor = Cursors[index];
  BeginDirectDraw();
  DrawCursors();
  cursor.Position = position;
  cursor.CurvePixel = pair;
  if (mode == 0) {
    if (CursorCurve != nullptr && CursorCurve->XAxis != nullptr && CursorCurve->YAxis != nullptr) {
      const bool x_horizontal = CursorCurve->XAxis->IsHorizontal();
      cursor.XAxis = x_horizontal ? CursorCurve->XAxis : CursorCurve->YAxis;
      cursor.YAxis = x_horizontal ? CursorCurve->YAxis : CursorCurve->XAxis;
      cursor.XValue = cursor.XAxis->PixelToValue(x);
      cursor.YValue = cursor.YAxis->PixelToValue(y);
    } else {
      cursor.XAxis = cursor.YAxis = nullptr;
    }
  }
  cursor.UpdatePixel();
  ApplyPlacement(index, true);
  DrawCursors();
  EndDirectDraw();
  if (!ScriptCursors) NotifyCursorChanged();
}

void TQvChart::SetCursorPosition(int index, double position) {
  index = index != 0 ? 1 : 0;
  EndTask();
  BeginDirectDraw();
  DrawCursors();
  if (position < 0) {
    if (CursorState == 2 && index == 0) {
      CursorState = 1;
    } else if (CursorState == 3 && index == 0) {
      CursorState = 2;
      Cursors[0].Active = 1;
    } else if (CursorState == 3 && index == 1) {
      CursorState = 1;
    }
  } else {
    TQvChartCursor& cursor = Cursors[index];
    if (CursorCurve != nullptr && CursorCurve->PrepareMapping()) {
      TQvChartData* data = CursorCurve->Data;
      position = std::clamp(position, static_cast<double>(data->FirstIndex), static_cast<double>(data->EndIndex - 1));
    }
    cursor.Position = position;
    cursor.UpdatePixel();
    ApplyPlacement(index, false);
  }
  DrawCursors();
  EndDirectDraw();
  if (!ScriptCursors) NotifyCursorChanged();
}

double TQvChart::GetCursorPosition(int index) const {
  if (index == 0 && (CursorState == 2 || CursorState == 3)) return Cursors[0].Position;
  if (index == 1 && CursorState == 3) return Cursors[1].Position;
  return -1.0;
}

void TQvChart::SetCursorCurve(TQvChartCurve* curve) {
  if (!CursorMode) return;
  if (curve != nullptr && !curve->Visible) curve = nullptr;
  if (curve == CursorCurve) return;
  EndTask();
  BeginDirectDraw();
  DrawCursors();
  if (CursorState == 2 || CursorState == 3) Cursors[0].Position = Cursors[0].PositionOnCurve(curve);
  if (CursorState == 3) Cursors[1].Position = Cursors[1].PositionOnCurve(curve);
  CursorCurve = curve;
  if (curve == nullptr) {
    CursorState = 1;
    if (!ScriptCursors) NotifyCursorChanged();
  }
  if (CursorState == 2 || CursorState == 3) Cursors[0].UpdatePixel();
  if (CursorState == 3) Cursors[1].UpdatePixel();
  if (curve != nullptr && curve->Slot != nullptr) curve->Slot->SetSelected(true);
  DrawCursors();
  EndDirectDraw();
  if (curve != nullptr && !ScriptCursors) NotifyCursorChanged();
}

std::vector<CurveSearchTarget> TQvChart::PickTargets(int x, int y) {
  std::vector<SearchTarget> targets;
  for (TQvChartObject* object : Objects) {
    auto* curve = object->AsCurve();
    SearchTarget target;
    if (curve != nullptr && curve->Visible && TakeTarget(curve, x, y, target)) targets.push_back(target);
  }
  return targets;
}

TQvChartCurve* TQvChart::PickCurve(int mode, int x, int y) {
  if (mode == 0) return nullptr;
  // Before Aborted is cleared: the search must not let a layer drawn in the background go on.
  StopCurveLayer();
  Aborted = false;
  SetMouseCursor(MouseCursor::HourGlass);
  CurveSearch search(*this, mode, PickTargets(x, y), false, 0);
  search.Run();
  SetMouseCursor(MouseCursor::Cross);
  return search.best;
}

void TQvChart::PickCursorCurve(int index, int mode, int x, int y) {
  if (mode == 0) return;
  StopCurveLayer();
  Aborted = false;
  SetMouseCursor(MouseCursor::HourGlass);
  starting_cursor_task_ = true;
  RunTask(std::make_unique<CurveSearch>(*this, mode, PickTargets(x, y), true, index));
}

TQvChartCurve* TQvChart::NextVisibleCurve(TQvChartCurve* previous) {
  bool passed = previous == nullptr;
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    auto* curve = (*it)->AsCurve();
    if (curve == nullptr) continue;
    if (!passed) {
      passed = curve == previous;
      continue;
    }
    if (curve->Visible) return curve;
  }
  return nullptr;
}

void TQvChart::NotifyCursorChanged() {
  TQvChartCurve* curve = CursorCurve != nullptr ? CursorCurve : NextVisibleCurve(nullptr);
  if (curve != nullptr && curve->Slot != nullptr) curve->Slot->CursorChanged();
  CursorChangedServer.Send(0);
}

void TQvChart::ValidateCursors() {
  if (!CursorMode || CursorState == 1) return;
  if (Cursors[0].Position < 0) {
    SetCursorMode(false);
    SetCursorMode(true);
    return;
  }
  if (CursorState == 2 || CursorState == 3) Cursors[0].UpdatePixel();
  if (CursorState == 3) Cursors[1].UpdatePixel();
}

void TQvChart::DrawCursors() {
  if (!CursorMode) return;
  if (CursorState == 2) {
    Cursors[0].DrawXor();
  } else if (CursorState == 3) {
    Cursors[0].DrawXor();
    if (DrawCanvas.DC != nullptr) {
      DrawCanvas.DC->SetMixMode(MixMode::Xor);
      DrawCanvas.DC->MoveTo(Cursors[0].Pixel.x, Cursors[0].Pixel.y);
      DrawCanvas.DC->LineTo(Cursors[1].Pixel.x, Cursors[1].Pixel.y);
      DrawCanvas.DC->SetMixMode(MixMode::Copy);
    }
    Cursors[1].DrawXor();
  }
}

}  // namespace qv::chart
