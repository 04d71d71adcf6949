// The chart's mouse: presses offered to the region tree, the capturing region's moves and release,
// and cancellation.
#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/draw/mul_div.h"

#include <cmath>

namespace qv::chart {

// Turns button and move events into drags. The ChartMouse methods record each event in fields of
// the chart and hand control to the region in CaptureRegion. PressPoint holds the start of the
// drag and MousePoint follows the pointer; the plot and the axes work out both feedback and result
// from these two. A region's MouseDown returns false to decline a press, its MouseMove shows
// progress, and its MouseUp applies or undoes the change. A drag has to end through ChartMouseUp,
// which frees the capture and restores the pointer shape. DragButton keeps the physical button,
// since a middle press is handled as left with Ctrl.
void TQvChart::ChartMouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (CaptureRegion != nullptr) return;
  // The press has stopped a layer drawn in the background: finish that first, so that the pointer
  // kept for the end of the operation is not the paint's busy pointer and the press may search the
  // sources.
  StopCurveLayer();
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

// Only position and shift state change; the button stays that of the press. Each move overwrites
// the coordinates, so a region may snap them in place without the corrections adding up.
void TQvChart::ChartMouseMove(ShiftState shift, int x, int y) {
  if (CaptureRegion == nullptr) return;
  MousePoint.shift = shift;
  MousePoint.x = x;
  MousePoint.y = y;
  CaptureRegion->MouseMove();
}

// The release position is ignored: the region finishes from the last recorded move. Releasing
// another button leaves the drag running. The capture is cleared after the region's MouseUp, so a
// press arriving during that call is still refused.
void TQvChart::ChartMouseUp(MouseButton button, ShiftState, int, int) {
  if (CaptureRegion == nullptr || button != DragButton) return;
  TQvChartRegion* region = CaptureRegion;
  region->MouseUp(MouseCompleted);
  CaptureRegion = nullptr;
  if (GetMouseCursor() != SavedMouseCursor) SetMouseCursor(SavedMouseCursor);
}

// Ends the drag through the normal release path. Passing DragButton gets past the button test
// there, and MouseCompleted = false tells the region to undo instead of apply.
void TQvChart::CancelMouseOperation() {
  if (CaptureRegion == nullptr) return;
  MouseCompleted = false;
  ChartMouseUp(DragButton, 0, 0, 0);
}

// The plot: cursors in cursor mode; otherwise a drag that scrolls the picture (Ctrl, or the middle
// button) or a rubber band that zooms in (or, with Alt, out).

bool TQvChartPlotRegion::MouseDown() {
  TQvChart& chart = *Chart;
  MouseRecord& press = chart.PressPoint;
  if (press.button == MouseButton::Right) {
    if (chart.PlotPopupMenu != nullptr && chart.PopupMenusEnabled && chart.Host() != nullptr) {
      chart.Host()->PopupMenu(chart.PlotPopupMenu, press.x, press.y);
    }
    return false;
  }
  if (press.button != MouseButton::Left) return false;
  if (chart.CursorMode && !chart.ScriptCursors) {
    const int index = (press.shift & ssCtrl) ? 1 : 0;
    if (chart.MousePoint.shift & ssAlt) {
      chart.SetCursorAtPixel(index, 0, chart.MousePoint.x, chart.MousePoint.y);
      return true;
    }
    if (chart.CursorCurve == nullptr) {
      // With Ctrl, while the first cursor stands free (Position below 0) and CursorState is not 1,
      // no curve is picked; without a curve the press is then declined.
      const bool keep_free = (press.shift & ssCtrl) && chart.CursorState != 1 && chart.Cursors[0].Position < 0;
      if (!keep_free) {
        const int mode = (chart.MousePoint.shift & ssShift) ? 1 : 2;
        chart.PickCursorCurve(index, mode, chart.MousePoint.x, chart.MousePoint.y);
        // Still searching: the drag goes on, and the cursor is placed when the curve is found.
        if (chart.TaskRunning()) return true;
      }
      if (chart.CursorCurve == nullptr) return false;
    }
    // Places the cursor at the press itself, so a click without any move works too.
    MouseMove();
    return true;
  }
  if (!(press.shift & ssCtrl)) {
    // With a fixed scale a plain drag scrolls instead of zooming.
    for (TQvChartRegion* r = chart.RootRegion.NextInTree(); r != nullptr; r = r->NextInTree()) {
      const auto* axis = r->AsAxis();
      if (axis != nullptr && axis->ScalePerCm != 0) {
        // Sets Ctrl in the stored press, not in a copy, so the tests below take the scroll branch.
        press.shift |= ssCtrl;
        break;
      }
    }
  }
  // The first visible axis with a grid in each direction serves for snapping during the whole
  // drag. A direction without one stays null and is not snapped.
  SnapAxisX = SnapAxisY = nullptr;
  for (TQvChartAxis* axis = chart.NextAxis(nullptr); axis != nullptr && (SnapAxisX == nullptr || SnapAxisY == nullptr);
       axis = chart.NextAxis(axis)) {
    if (!axis->Visible || !axis->GridShown) continue;
    if (axis->IsHorizontal()) {
      if (SnapAxisX == nullptr) SnapAxisX = axis;
    } else if (SnapAxisY == nullptr) {
      SnapAxisY = axis;
    }
  }
  if (press.shift & ssShift) SnapToGrid(press.x, press.y);
  if (press.shift & ssCtrl) {
    chart.SetMouseCursor(MouseCursor::HandPoint);
    chart.BeginDirectDraw();
    // The picture leaves out the frame's first row and column, so the frame stays put while the
    // inside moves.
    if (chart.Host() != nullptr) chart.Host()->TakeSnapshot({Left + 1, Top + 1, Left + Width, Top + Height});
    Snapshot = true;
    chart.EndDirectDraw();
    return true;
  }
  chart.SetMouseCursor(MouseCursor::SizeNWSE);
  // The band starts empty at the press, possibly already snapped. These three fields always
  // describe the band now on the window, which the next exclusive-or drawing must repeat to erase
  // it.
  BandCornerX = press.x;
  BandCornerY = press.y;
  BandShift = press.shift;
  Snapshot = false;
  DrawFeedback();
  return true;
}

void TQvChartPlotRegion::MouseMove() {
  TQvChart& chart = *Chart;
  const MouseRecord& press = chart.PressPoint;
  MouseRecord& mouse = chart.MousePoint;
  if (chart.CursorMode && !chart.ScriptCursors) {
    const int index = (press.shift & ssCtrl) ? 1 : 0;
    if (index == 0 && ((mouse.shift ^ press.shift) & ssAlt)) {
      // Alt pressed or released during the drag: start again between free and curve placement.
      const MouseRecord restart = mouse;
      chart.CancelMouseOperation();
      chart.ChartMouseDown(restart.button, restart.shift, restart.x, restart.y);
      return;
    }
    // Mode 0 places the cursor freely and follows the Alt state of the press; Shift is read live,
    // so it can switch between modes 1 and 2 during the drag.
    const int mode = (press.shift & ssAlt) ? 0 : (mouse.shift & ssShift) ? 1 : 2;
    chart.SetCursorAtPixel(index, mode, mouse.x, mouse.y);
    return;
  }
  if (mouse.shift & ssShift) SnapToGrid(mouse.x, mouse.y);
  if (Snapshot) {
    const int dx = mouse.x - press.x, dy = mouse.y - press.y;
    const DrawRect inside{Left + 1, Top + 1, Left + Width, Top + Height};
    chart.BeginDirectDraw();
    DrawBackend* dc = chart.DrawCanvas.DC;
    if (dc != nullptr) {
      dc->SetClipRect(inside);
      if (chart.Host() != nullptr) chart.Host()->DrawSnapshot(Left + dx + 1, Top + dy + 1);
      dc->SelectPen({0xFFFFFF, 1, PS_SOLID});
      // Whitens the strips the moved picture uncovers. With dx = 5 the picture shifts right and
      // the 5 leftmost columns are filled; with dx = -5 it is the 5 rightmost. Rows work the same
      // way with dy.
      if (dx >= 0) {
        dc->FillRect({inside.left, inside.top, inside.left + dx, inside.bottom}, 0xFFFFFF);
      } else {
        dc->FillRect({inside.right + dx, inside.top, inside.right, inside.bottom}, 0xFFFFFF);
      }
      if (dy >= 0) {
        dc->FillRect({inside.left, inside.top, inside.right, inside.top + dy}, 0xFFFFFF);
      } else {
        dc->FillRect({inside.left, inside.bottom + dy, inside.right, inside.bottom}, 0xFFFFFF);
      }
    }
    chart.EndDirectDraw();
    return;
  }
  // Drawing the old band again erases it, so this must happen before the fields change; the second
  // call draws the new one.
  DrawFeedback();
  BandCornerX = mouse.x;
  BandCornerY = mouse.y;
  BandShift = mouse.shift;
  DrawFeedback();
}

void TQvChartPlotRegion::MouseUp(bool completed) {
  TQvChart& chart = *Chart;
  const MouseRecord& press = chart.PressPoint;
  MouseRecord& mouse = chart.MousePoint;
  if (chart.CursorMode && !chart.ScriptCursors) return;
  // After a Shift press without a move, PressPoint is snapped but MousePoint is not. Snapping here
  // keeps such a click from looking like a short drag.
  if (mouse.shift & ssShift) SnapToGrid(mouse.x, mouse.y);
  const bool scroll = Snapshot;
  if (scroll) {
    // A cancelled scroll puts the picture back in its old place; a completed one is redrawn
    // through Scroll. The snapshot is freed either way, which is why this cleanup stands before
    // the early returns.
    if (!completed) {
      chart.BeginDirectDraw();
      if (chart.Host() != nullptr) chart.Host()->DrawSnapshot(Left + 1, Top + 1);
      chart.EndDirectDraw();
    }
    if (chart.Host() != nullptr) chart.Host()->FreeSnapshot();
    Snapshot = false;
  } else {
    DrawFeedback();
  }
  // The value axes span the plot's rows between the frame's lines: from the last (Top + Height - 1)
  // up to the one below the first.
  const int w = Width, h = Height - 2;
  if (w == 0 || h <= 0 || !completed) return;
  const int bottom = Top + Height - 1;
  // Distances from the left edge and, counted upwards, from the bottom row, so both grow with the
  // pixel position of larger fractions of the plot. With Top 0 and Height 102, h is 100 and bottom
  // 101; a press at row 51 gives b0 = 50, half way up.
  const double a0 = press.x - Left, a1 = mouse.x - Left, b0 = bottom - press.y, b1 = bottom - mouse.y;
  const double dx = a1 - a0, dy = b1 - b0;
  if (scroll) {
    // The axes move against the drag: 100 pixels to the right on a plot 400 wide gives -0.25, a
    // quarter of the plot.
    chart.Scroll(-dx / w, -dy / h);
    return;
  }
  // A band ending outside the plot was not drawn either, so it does nothing. Less than 3 pixels
  // both ways counts as a click.
  if (!ContainsPointInclusive(mouse.x, mouse.y) || (std::fabs(dx) < 3 && std::fabs(dy) < 3)) return;
  // Offset of the band's middle from the plot's middle, as a fraction. A band from 100 to 300 on a
  // width of 800 gives 400 / 1600 - 0.5 = -0.25, and its zoom factor is 200 / 800 = 0.25. The
  // offsets are measured on the plot before the zoom, so the scroll goes first.
  const double cx = (a0 + a1) / (2.0 * w) - 0.5, cy = (b0 + b1) / (2.0 * h) - 0.5;
  const bool out = (mouse.shift & ssAlt) != 0;
  // These three cases must match the shapes in DrawFeedback, where dy has the opposite sign: left
  // and down zooms only vertically, up only horizontally, right and down both. Alt inverts the
  // factors, hence the tests for zero before dividing.
  if (dx < 0 && dy <= 0) {
    chart.Scroll(0, cy);
    if (!out) {
      chart.Zoom(0, std::fabs(dy) / h);
    } else if (dy != 0) {
      chart.Zoom(0, h / std::fabs(dy));
    }
  } else if (dy > 0) {
    chart.Scroll(cx, 0);
    if (!out) {
      chart.Zoom(std::fabs(dx) / w, 0);
    } else if (dx != 0) {
      chart.Zoom(w / std::fabs(dx), 0);
    }
  } else {
    chart.Scroll(cx, cy);
    if (!out) {
      chart.Zoom(std::fabs(dx) / w, std::fabs(dy) / h);
    } else if (dx != 0 && dy != 0) {
      chart.Zoom(w / std::fabs(dx), h / std::fabs(dy));
    }
  }
}

// Exclusive-or with white inverts pixels, so a second call with the same corner and shift state
// restores them. Corner and BandShift must therefore not change between drawing and erasing: a
// solid line would not erase a dotted one.
void TQvChartPlotRegion::DrawFeedback() {
  TQvChart& chart = *Chart;
  const int x0 = chart.PressPoint.x, y0 = chart.PressPoint.y, x1 = BandCornerX, y1 = BandCornerY;
  const int dx = x1 - x0, dy = y1 - y0;
  if (!ContainsPointInclusive(x1, y1)) return;
  chart.BeginDirectDraw();
  DrawBackend* dc = chart.DrawCanvas.DC;
  if (dc != nullptr) {
    dc->SetClipRect(Rect());
    dc->SelectPen({0xFFFFFF, 1, (BandShift & ssAlt) ? PS_SOLID : PS_DOT});
    dc->SetMixMode(MixMode::Xor);
    MouseCursor shape;
    if (dx < 0 && dy >= 0) {
      for (int y : {y0, y1}) {
        dc->MoveTo(Left, y);
        dc->LineTo(Left + Width, y);
      }
      shape = MouseCursor::SizeNS;
    } else if (dy < 0) {
      for (int x : {x0, x1}) {
        dc->MoveTo(x, Top);
        dc->LineTo(x, Top + Height);
      }
      shape = MouseCursor::SizeWE;
    } else {
      dc->MoveTo(x0, y0);
      dc->LineTo(x1, y0);
      dc->LineTo(x1, y1);
      dc->LineTo(x0, y1);
      dc->LineTo(x0, y0);
      shape = MouseCursor::SizeNWSE;
    }
    chart.SetMouseCursor(shape);
    // Back to plain drawing, or whatever uses this surface next would be inverted as well.
    dc->SetMixMode(MixMode::Copy);
  }
  chart.EndDirectDraw();
}

// Goes from pixel to value, to a major tick, and back to the tick's pixel. The axes are those
// chosen by MouseDown.
void TQvChartPlotRegion::SnapToGrid(int& x, int& y) const {
  auto snap = [](const TQvChartAxis* axis, int& coordinate) {
    if (axis == nullptr) return;
    const double value = axis->SnapToMajorTick(axis->PixelToValue(coordinate));
    coordinate = axis->ValueToPixel(value);
  };
  snap(SnapAxisY, y);
  snap(SnapAxisX, x);
}

// Dragging an axis: a plain drag scrolls it (the value under the pointer stays under the pointer), a
// drag with Ctrl zooms it around the pressed value; only the axis is redrawn while dragging, over a
// light-yellow band.

bool TQvChartAxis::MouseDown() {
  TQvChart& chart = *Chart;
  MouseRecord& press = chart.PressPoint;
  if (press.button == MouseButton::Right) {
    if (chart.AxisPopupMenu != nullptr && chart.PopupMenusEnabled) {
      chart.PopupAxis = this;
      if (chart.Host() != nullptr) chart.Host()->PopupMenu(chart.AxisPopupMenu, press.x, press.y);
    }
    return false;
  }
  if (press.button != MouseButton::Left) return false;
  snapping_ = (press.shift & ssShift) != 0;
  zooming_ = (press.shift & ssCtrl) != 0;
  // An axis with a fixed scale can be scrolled but not zoomed.
  if (zooming_ && ScalePerCm != 0) return false;
  DragFrame = Rect();
  const int tick = TickPixels(MajorTickLength);
  // A reference into PressPoint: snapping it below also moves the press line that DrawDragFeedback
  // draws.
  int& along = IsHorizontal() ? press.x : press.y;
  if (IsHorizontal()) {
    if (FirstInRegion) {
      if (Side == 1) DragFrame.top -= tick; else DragFrame.bottom += tick;
    }
    DragFrame.left = 0;
    DragFrame.right = chart.ClientWidth();
  } else {
    if (FirstInRegion) {
      if (Side == 3) DragFrame.left -= tick; else DragFrame.right += tick;
    }
    const DrawRect plot = chart.PlotRegion->Rect();
    if (press.y < plot.top || press.y > plot.bottom) return false;
  }
  PressValue = PixelToValue(along);
  chart.SetMouseCursor(IsHorizontal() ? (zooming_ ? MouseCursor::HSplit : MouseCursor::SizeWE)
                                      : (zooming_ ? MouseCursor::VSplit : MouseCursor::SizeNS));
  if (snapping_) {
    along = ValueToPixel(SnapToMajorTick(PressValue));
    // Read back from the whole pixel, so that the value and the marked line agree exactly.
    PressValue = PixelToValue(along);
  }
  SavedMin = Min;
  SavedMax = Max;
  SavedInverseFactor = InverseFactor;
  SavedInverseOffset = InverseOffset;
  SavedMirrorScale = MirrorScale;
  SavedMirrorScaleShown = MirrorScaleShown;
  SavedTitleMode = TitleMode;
  MirrorScale = MirrorScaleShown = false;
  // The band is the clip for the axis's own drawing; the frame is one pixel larger on each side to
  // hold the border.
  DragBand = DragFrame;
  DragFrame = {DragFrame.left - 1, DragFrame.top - 1, DragFrame.right + 1, DragFrame.bottom + 1};
  MouseMove();
  return true;
}

void TQvChartAxis::MouseMove() {
  TQvChart& chart = *Chart;
  const MouseRecord& mouse = chart.MousePoint;
  int pointer = IsHorizontal() ? mouse.x : mouse.y;
  // Uses the mapping saved at the press. The live one changes with Min and Max on each move, and
  // the drag would feed on its own result.
  const double v = pointer * SavedInverseFactor + SavedInverseOffset;
  bool scrolled = false;
  const bool leaving = IsHorizontal() ? (mouse.y < DragFrame.top || mouse.y >= DragFrame.bottom)
                                      : (mouse.x < DragFrame.left || mouse.x >= DragFrame.right);
  const bool snap = (mouse.shift & ssShift) != 0;
  // Off the band sideways, the old range shows again. The drag goes on, and since each move starts
  // from the saved range, coming back resumes it.
  if (leaving) {
    Min = SavedMin;
    Max = SavedMax;
  } else if (zooming_) {
    const double r = SavedMax - SavedMin;
    if (std::fabs(r) > 1e-10) {
      // Dragging by a third of the range changes it tenfold. For 0 to 10, pressed at 5 with v =
      // 8.33, f is 10, t 0.5 and span 100, giving -45 to 55 with 5 still in the middle. Using |r|
      // keeps the direction by value on a reversed axis.
      const double f = std::pow(1000.0, (v - PressValue) / std::fabs(r));
      const double t = (PressValue - SavedMin) / r;
      const double span = r * f;
      Min = PressValue - t * span;
      Max = Min + span;
      if (snap) {
        Min = SnapToMajorTick(Min);
        Max = SnapToMajorTick(Max);
      }
    }
  } else {
    double d = v - PressValue;
    if (snap) {
      // The end nearer the pointer falls on a major tick.
      const bool low_end = std::fabs(Min - v) <= std::fabs(Max - v);
      const double saved = low_end ? SavedMin : SavedMax;
      // Only the shift is adjusted, so the range keeps its size. With a saved end of 0.3 and d =
      // 2, a tick at -2 makes d = 2.3.
      d = saved - SnapToMajorTick(saved - d);
    }
    Min = SavedMin - d;
    Max = SavedMax - d;
    scrolled = true;
  }
  // Must precede ValueToPixel below, which needs the scale of the new range.
  UpdateLayout();
  UpdateScale();
  // A scroll marks where the pressed value went; a zoom keeps that value in place, so its second
  // line marks the pointer, which sets the zoom.
  if (scrolled) pointer = ValueToPixel(PressValue);
  DrawDragFeedback(IsHorizontal() ? chart.PressPoint.x : chart.PressPoint.y, pointer, leaving);
}

void TQvChartAxis::DrawDragFeedback(int press, int pointer, bool leaving) {
  TQvChart& chart = *Chart;
  chart.BeginDirectDraw();
  DrawBackend* dc = chart.DrawCanvas.DC;
  if (dc != nullptr) {
    dc->ClearClip();
    dc->SelectPen({0, 1, PS_SOLID});
    // Filling the whole frame wipes the lines and labels of the previous move, so no exclusive-or
    // is needed here.
    dc->Rectangle(DragFrame, ColorToRgb(0xE6FFFF));
    auto across = [&](int at) {
      if (IsHorizontal()) {
        dc->MoveTo(at, DragFrame.top);
        dc->LineTo(at, DragFrame.bottom);
      } else {
        dc->MoveTo(DragFrame.left, at);
        dc->LineTo(DragFrame.right, at);
      }
    };
    across(press);
    if (!leaving) across(pointer);
    dc->SetClipRect(DragBand);
    UpdateLayout();
    Prepare(0);
    Draw(1);
  }
  chart.EndDirectDraw();
}

void TQvChartAxis::MouseUp(bool completed) {
  TQvChart& chart = *Chart;
  if (completed) {
    chart.Redraw();
  } else {
    // Only a cancelled drag restores the range; mirror scales and title mode come back in both
    // cases.
    Min = SavedMin;
    Max = SavedMax;
  }
  MirrorScale = SavedMirrorScale;
  MirrorScaleShown = SavedMirrorScaleShown;
  TitleMode = SavedTitleMode;
  UpdateLayout();
  UpdateScale();
  // Needed after a cancel too, because the coloured band was painted straight onto the window.
  if (chart.Host() != nullptr) chart.Host()->Invalidate();
}

}  // namespace qv::chart
