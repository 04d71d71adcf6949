#include "chart/core/chart.h"

#include <algorithm>

#include "chart/core/chart_axis.h"
#include "chart/draw/mul_div.h"

namespace qv::chart {

int OppositeSide(int side) {
  switch (side) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 4;
    case 4: return 3;
    default: return side;
  }
}

bool IsHorizontalSide(int side) { return side == 1 || side == 2; }

// Regions.

TQvChartRegion::TQvChartRegion(TQvChartRegion* parent) : Parent(parent) {
  if (parent != nullptr) {
    parent->Children.push_back(this);
    Chart = parent->Chart;
  }
}

TQvChartRegion::~TQvChartRegion() {
  if (Parent != nullptr) {
    auto& siblings = Parent->Children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  const std::vector<TQvChartRegion*> children = std::move(Children);
  for (TQvChartRegion* child : children) {
    child->Parent = nullptr;
    delete child;
  }
}

void TQvChartRegion::Measure(int width, int height) {
  Width = width;
  Height = height;
  int free_width = width, free_height = height;
  bool across = false, stacked = false, filled = false;
  const tCanvas* canvas = Chart != nullptr ? &Chart->DrawCanvas : nullptr;
  auto minimum = [&](const TQvChartRegion& child, bool vertical_units) {
    if (child.MinSize == 0 || canvas == nullptr) return 0;
    return MulDiv(child.MinSize, vertical_units ? canvas->UnitsPerInchY : canvas->UnitsPerInchX, 2540);
  };
  for (TQvChartRegion* child : Children) {
    if (child->Side < 1 || child->Side > 5) {
      // Measured, but given no space.
      child->Measure(free_width, free_height);
    } else if (child->Side <= 2) {
      stacked = true;
      child->Measure(free_width, free_height);
      const int thickness = child->Visible ? std::min(std::max(child->Height, minimum(*child, true)), free_height) : 0;
      child->Width = free_width;
      child->Height = thickness;
      free_height -= thickness;
    } else if (child->Side <= 4) {
      across = true;
      child->Measure(free_width, free_height);
      const int thickness = child->Visible ? std::min(std::max(child->Width, minimum(*child, false)), free_width) : 0;
      child->Width = thickness;
      child->Height = free_height;
      free_width -= thickness;
    }
  }
  for (TQvChartRegion* child : Children) {
    if (child->Side == 5 && child->Visible) {
      child->Width = free_width;
      child->Height = free_height;
      filled = true;
    }
  }
  if (!across && !stacked && !filled) {
    Width = Height = 0;
  } else if (across && !stacked && !filled) {
    Width = width - free_width;
  } else if (stacked && !across && !filled) {
    Height = height - free_height;
  }
}

void TQvChartRegion::Arrange(int x, int y) {
  Left = x;
  Top = y;
  int free_left = x, free_top = y, free_right = x + Width, free_bottom = y + Height;
  for (TQvChartRegion* child : Children) {
    switch (child->Side) {
      case 1:
        child->Arrange(free_left, free_top);
        free_top += child->Height;
        break;
      case 2:
        child->Arrange(free_left, free_bottom - child->Height);
        free_bottom -= child->Height;
        break;
      case 3:
        child->Arrange(free_left, free_top);
        free_left += child->Width;
        break;
      case 4:
        child->Arrange(free_right - child->Width, free_top);
        free_right -= child->Width;
        break;
      default: break;
    }
  }
  for (TQvChartRegion* child : Children) {
    if (child->Side == 5 && child->Visible) {
      child->Left = free_left;
      child->Top = free_top;
    }
  }
}

void TQvChartRegion::Prepare(int phase) {
  for (TQvChartRegion* child : Children) child->Prepare(phase);
}

void TQvChartRegion::Draw(int phase) {
  for (TQvChartRegion* child : Children) {
    if (!child->Visible) continue;
    if (Chart != nullptr) {
      DrawBackend* dc = Chart->DrawCanvas.DC;
      switch (child->ClipMode) {
        case 0: SetClipRect(dc, child->Left, child->Top, child->Left + child->Width, child->Top + child->Height); break;
        case 1: SetClipRect(dc, Left, Top, Left + Width, Top + Height); break;
        case 2: {
          const DrawRect root = Chart->RootRegion.Rect();
          SetClipRect(dc, root.left, root.top, root.right, root.bottom);
          break;
        }
        case 3: {
          const DrawRect window = Chart->DrawCanvas.WindowRect;
          SetClipRect(dc, window.left, window.top, window.right, window.bottom);
          break;
        }
        default: ClearClipRect(dc); break;
      }
    }
    child->Draw(phase);
  }
}

bool TQvChartRegion::MouseDown() {
  for (TQvChartRegion* child : Children) {
    if (!child->ContainsPoint(Chart->PressPoint.x, Chart->PressPoint.y)) continue;
    if (child->MouseDown()) {
      if (Chart->CaptureRegion == nullptr) Chart->CaptureRegion = child;
      return true;
    }
  }
  return false;
}

void TQvChartRegion::MouseMove() {}
void TQvChartRegion::MouseUp(bool) {}

bool TQvChartRegion::ContainsPoint(int x, int y) const {
  return Visible && Left <= x && x < Left + Width && Top <= y && y < Top + Height;
}

bool TQvChartRegion::ContainsPointInclusive(int x, int y) const {
  return Visible && Left <= x && x <= Left + Width && Top <= y && y <= Top + Height;
}

TQvChartRegion* TQvChartRegion::NextInTree() {
  if (!Children.empty()) return Children.front();
  for (TQvChartRegion* region = this; region->Parent != nullptr; region = region->Parent) {
    auto& siblings = region->Parent->Children;
    const auto it = std::find(siblings.begin(), siblings.end(), region);
    if (it != siblings.end() && it + 1 != siblings.end()) return *(it + 1);
  }
  return nullptr;
}

// The chart.

TQvChart::TQvChart(ChartHost* host) : host_(host) {
  RootRegion.Chart = this;
  LeftAxes = new TQvChartAxes(&RootRegion, 3);
  RightAxes = new TQvChartAxes(&RootRegion, 4);
  TopAxes = new TQvChartAxes(&RootRegion, 1);
  BottomAxes = new TQvChartAxes(&RootRegion, 2);
  PlotRegion = new TQvChartPlotRegion(&RootRegion);
  ChartFont.SetFaceName("Arial");
  ChartFont.LogFont.Weight = 400;
  ChartFont.LogFont.CharSet = 1;
  ChartFont.Size = 800;
  for (TQvChartCursor& cursor : Cursors) cursor.Chart = this;
}

TQvChart::~TQvChart() {
  if (CaptureRegion != nullptr) CancelMouseOperation();
  while (DirectDrawDepth > 0) EndDirectDraw();
  const std::vector<TQvChartObject*> objects = std::move(Objects);
  for (TQvChartObject* object : objects) {
    object->Chart = nullptr;
    delete object;
  }
  CursorChangedServer.DetachAll();
  PaintFinishedServer.DetachAll();
  PaintStartedServer.DetachAll();
}

void TQvChart::SetBounds(int width, int height) {
  if (width != width_ || height != height_) Outdated = true;
  width_ = width;
  height_ = height;
}

void TQvChart::Redraw() {
  Outdated = true;
  if (host_ != nullptr) host_->Invalidate();
}

void TQvChart::AttachDrawing(DrawBackend* dc) {
  DrawCanvas.Attach(dc);
  DrawPen.SetDC(dc);
  DrawFont.SetDC(dc);
}

void TQvChart::SetMouseCursor(MouseCursor cursor) {
  if (host_ != nullptr) host_->SetMouseCursor(cursor);
}

MouseCursor TQvChart::GetMouseCursor() const { return host_ != nullptr ? host_->GetMouseCursor() : MouseCursor::Default; }

void TQvChart::ClipToRegion(const TQvChartRegion& region) {
  SetClipRect(DrawCanvas.DC, region.Left, region.Top, region.Left + region.Width, region.Top + region.Height);
}

int TQvChart::BeginPaint(DrawBackend& dc, uint8_t target, const DrawRect& rect) {
  // A paint of its own rewrites the sources' mappings and clears Aborted: no layer may still be reading.
  StopCurveLayer();
  AttachDrawing(&dc);
  PaintTarget = target;
  paint_rect_ = rect;
  paint_code_ = target + (Outdated ? 8 : 0);
  PaintStartedServer.Send(paint_code_);
  Aborted = false;
  if (target == 1) {
    CancelMouseOperation();
    Interruptible = true;
    paint_saved_cursor_ = GetMouseCursor();
    SetMouseCursor(MouseCursor::AppStart);
  } else {
    // Previews, printouts and reports always draw completely.
    Interruptible = false;
  }
  RootRegion.Measure(rect.Width(), rect.Height());
  RootRegion.Arrange(rect.left, rect.top);
  RootRegion.Prepare(0);
  if (target == 1 && Outdated) ValidateCursors();
  ClipToRegion(RootRegion);
  if (target == 1) dc.FillRect(RootRegion.Rect(), 0xFFFFFF);
  RootRegion.Draw(0);
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    if (!(*it)->Visible || dynamic_cast<TQvChartTimeLine*>(*it) == nullptr) continue;
    (*it)->Draw();
    if (Aborted) break;
  }
  RootRegion.Draw(1);
  ClipToRegion(*PlotRegion);
  return paint_code_;
}

std::vector<CurveJob> TQvChart::PrepareCurveJobs() {
  std::vector<CurveJob> jobs;
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    auto* curve = dynamic_cast<TQvChartCurve*>(*it);
    CurveJob job;
    if (curve != nullptr && curve->Visible && curve->PrepareMapping() && curve->MakeJob(job)) jobs.push_back(job);
  }
  return jobs;
}

bool TQvChart::DrawCurveJobs(const std::vector<CurveJob>& jobs, DrawBackend& dc, const DrawRect& plot,
                             const std::atomic<bool>& aborted) {
  tCanvas canvas;
  canvas.Attach(&dc);
  tCanvasPen pen(&canvas);
  SetClipRect(&dc, plot.left, plot.top, plot.right, plot.bottom);
  for (const CurveJob& job : jobs) {
    TQvChartCurve::DrawJob(job, pen);
    if (aborted) return false;
  }
  return true;
}

void TQvChart::DrawCurves() {
  ClipToRegion(*PlotRegion);
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    if (!(*it)->Visible || dynamic_cast<TQvChartCurve*>(*it) == nullptr) continue;
    (*it)->Draw();
    if (Aborted) return;
  }
}

void TQvChart::DrawMarkers() {
  ClipToRegion(*PlotRegion);
  if (Aborted) return;
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    if (!(*it)->Visible || dynamic_cast<TQvChartMarker*>(*it) == nullptr) continue;
    (*it)->Draw();
    if (Aborted) return;
  }
}

void TQvChart::EndPaint() {
  if (PaintTarget == 1) {
    SetMouseCursor(paint_saved_cursor_);
    DrawCursors();
    Outdated = Aborted;
  } else if (CursorMode) {
    DrawPrintedCursors();
  }
  PaintTarget = 0;
  PaintFinishedServer.Send(paint_code_);
}

void TQvChart::Paint(DrawBackend& dc, uint8_t target, const DrawRect& rect) {
  BeginPaint(dc, target, rect);
  DrawCurves();
  DrawMarkers();
  EndPaint();
  AttachDrawing(nullptr);
}

void TQvChart::DrawPrintedCursors() {
  // Drawn at the device's pixels; the screen's positions come back afterwards.
  const TQvPixelPoint saved[2] = {Cursors[0].Pixel, Cursors[1].Pixel};
  const TQvPixelPoint saved_curve[2] = {Cursors[0].CurvePixel, Cursors[1].CurvePixel};
  if (CursorState == 2 || CursorState == 3) Cursors[0].UpdatePixel();
  if (CursorState == 3) Cursors[1].UpdatePixel();
  if (CursorState == 2 || CursorState == 3) {
    Cursors[0].DrawSolid();
    if (CursorState == 3) {
      DrawPen.MoveTo(Cursors[0].Pixel.x, Cursors[0].Pixel.y);
      DrawPen.LineTo(Cursors[1].Pixel.x, Cursors[1].Pixel.y);
      Cursors[1].DrawSolid();
    }
  }
  for (int i = 0; i < 2; ++i) {
    Cursors[i].Pixel = saved[i];
    Cursors[i].CurvePixel = saved_curve[i];
  }
}

bool TQvChart::PaintAbortRequested() {
  if (!Interruptible) return false;
  if (Aborted) return true;
  if (host_ != nullptr && host_->InputPending()) {
    Aborted = true;
    return true;
  }
  return false;
}

bool TQvChart::PaintAbortCheck(void* chart) { return static_cast<TQvChart*>(chart)->PaintAbortRequested(); }

void TQvChart::StopCurveLayer() {
  if (host_ != nullptr) host_->StopBackgroundPaint();
}

void TQvChart::BeginDirectDraw() {
  if (DirectDrawDepth++ > 0) return;
  direct_saved_dc_ = DrawCanvas.DC;
  DrawBackend* dc = host_ != nullptr ? host_->BeginDirectDraw() : nullptr;
  AttachDrawing(dc);
}

void TQvChart::EndDirectDraw() {
  if (DirectDrawDepth == 0) return;
  if (--DirectDrawDepth > 0) return;
  if (host_ != nullptr) host_->EndDirectDraw();
  AttachDrawing(direct_saved_dc_);
  direct_saved_dc_ = nullptr;
}

TQvChartAxis* TQvChart::NextAxis(TQvChartRegion* previous) {
  for (TQvChartRegion* region = (previous != nullptr ? previous : &RootRegion)->NextInTree(); region != nullptr;
       region = region->NextInTree()) {
    if (auto* axis = dynamic_cast<TQvChartAxis*>(region)) return axis;
  }
  return nullptr;
}

}  // namespace qv::chart
