// The measuring cursors of the chart: their state machine, placement at a pixel, at a position or on
// another curve, the choice of a curve, notifications and the XOR drawing of the cursor lines.
#include <algorithm>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/chart_slots.h"

namespace qv::chart {

namespace {

void PixelPair(TQvChartCurve* curve, int x, int y, TQvPixelPoint& pair) {
  pair = curve->XAxis->IsHorizontal() ? TQvPixelPoint{x, y} : TQvPixelPoint{y, x};
}

// The curve's samples inside the displayed ranges of its axes.
void DisplayedRange(TQvChartCurve* curve, int32_t& from, int32_t& to) {
  from = 0;
  to = kIndexEnd;
  curve->Data->LimitIndexRange(from, to, curve->XAxis->Low, curve->XAxis->High, curve->YAxis->Low, curve->YAxis->High);
}

}  // namespace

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
  TQvChartCursor& cursor = Cursors[index];
  double position = -1.0;
  TQvPixelPoint pair{x, y};
  bool hourglass = false;
  if (mode != 0) {
    TQvChartCurve* curve = CursorCurve;
    if (curve == nullptr || !curve->PrepareMapping()) return;
    PixelPair(curve, x, y, pair);
    SetMouseCursor(MouseCursor::HourGlass);
    hourglass = true;
    int32_t from, to;
    DisplayedRange(curve, from, to);
    position = mode == 2 ? curve->Data->FindNearestSample(from, to, pair, nullptr)
                         : curve->Data->FindNearestPosition(from, to, pair, nullptr);
  }
  if (!Aborted) {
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
  if (hourglass) SetMouseCursor(ScriptCursors ? MouseCursor::Default : MouseCursor::Cross);
}

void TQvChart::SetCursorPosition(int index, double position) {
  index = index != 0 ? 1 : 0;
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

TQvChartCurve* TQvChart::PickCurve(int mode, int x, int y) {
  if (mode == 0) return nullptr;
  // Before Aborted is cleared: the search must not let a layer drawn in the background go on.
  StopCurveLayer();
  Aborted = false;
  TQvChartCurve* best = nullptr;
  double best_distance = 1e99;
  SetMouseCursor(MouseCursor::HourGlass);
  for (TQvChartObject* object : Objects) {
    auto* curve = dynamic_cast<TQvChartCurve*>(object);
    if (curve == nullptr || !curve->Visible || !curve->PrepareMapping()) continue;
    TQvPixelPoint pair;
    PixelPair(curve, x, y, pair);
    int32_t from, to;
    DisplayedRange(curve, from, to);
    double distance = 1e99;
    if (mode == 2) {
      curve->Data->FindNearestSample(from, to, pair, &distance);
    } else {
      curve->Data->FindNearestPosition(from, to, pair, &distance);
    }
    if (Aborted) {
      best = nullptr;
      break;
    }
    if (distance < best_distance) {
      best_distance = distance;
      best = curve;
    }
  }
  SetMouseCursor(MouseCursor::Cross);
  return best;
}

TQvChartCurve* TQvChart::NextVisibleCurve(TQvChartCurve* previous) {
  bool passed = previous == nullptr;
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    auto* curve = dynamic_cast<TQvChartCurve*>(*it);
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
