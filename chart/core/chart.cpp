/*
 * Keeps the tree of chart regions, lays it out and paints it together with the curves, markers and
 * time lines. Regions link themselves to their parent when constructed and keep counts of visible
 * axes, which every change of visibility or side must go through. A paint runs BeginPaint (layout,
 * regions, time lines), then the curves, DrawMarkers and EndPaint; the curves are drawn here or as
 * jobs another thread can draw. These steps share the attached device, PaintTarget and Aborted, so
 * one begun must be ended before the next begins.
 */
#include "chart/core/chart.h"

#include <algorithm>
#include <bit>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_format.h"
#include "chart/draw/mul_div.h"

namespace qv::chart {

// The codes pair up as 1 with 2 and 3 with 4; 5 and unknown codes have no opposite and come back
// unchanged.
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

RegionVisibility& RegionVisibility::operator=(bool visible) {
  // VisibilityChanged adds or takes one from the axis counts, so setting the same value twice must
  // not reach it.
  if (visible != visible_) {
    visible_ = visible;
    region_->VisibilityChanged(visible);
  }
  return *this;
}

// The region joins the end of its parent's list and takes over the parent's Chart as it is now; a
// Chart set on the parent later does not reach children already made.
TQvChartRegion::TQvChartRegion(TQvChartRegion* parent) : Parent(parent) {
  if (parent != nullptr) {
    index_hint_ = parent->Children.size();
    parent->Children.push_back(this);
    parent->ChildrenChanged();
    Chart = parent->Chart;
  }
}

TQvChartRegion::~TQvChartRegion() {
  // The counts are corrected first, while Parent and Chart still point to where they are kept.
  CountAsAxis(false);
  if (Parent != nullptr) {
    const int index = IndexInParent();
    if (index >= 0) Parent->Children.erase(Parent->Children.begin() + index);
    Parent->ChildrenChanged();
  }
  // The list is taken out and each child's Parent cleared before the delete, so that no child's
  // destructor erases from a list being walked. A child still takes itself off the chart's count
  // per side, which therefore has to outlive the region tree.
  const std::vector<TQvChartRegion*> children = std::move(Children);
  for (TQvChartRegion* child : children) {
    child->Parent = nullptr;
    delete child;
  }
}

int TQvChartRegion::IndexInParent() const {
  if (Parent == nullptr) return -1;
  const auto& siblings = Parent->Children;
  // Where it stood last, or one before (a sibling before it went).
  for (size_t at : {index_hint_, index_hint_ - 1}) {
    // A hint of 0 makes the second candidate wrap to the largest size_t, which the bounds check
    // rejects.
    if (at < siblings.size() && siblings[at] == this) {
      index_hint_ = at;
      return static_cast<int>(at);
    }
  }
  // Neither guess fits after a larger change of the list: one walk finds the region and renews the
  // hint.
  const auto it = std::find(siblings.begin(), siblings.end(), this);
  if (it == siblings.end()) return -1;
  index_hint_ = static_cast<size_t>(it - siblings.begin());
  return static_cast<int>(index_hint_);
}

// With children A, S, B, M, S.GivePlaceTo(M) leaves A, M, B. Nothing happens unless `made` is the
// last child of the same parent, since the last entry is the one removed.
void TQvChartRegion::GivePlaceTo(TQvChartRegion* made) {
  if (Parent == nullptr || made == nullptr || made->Parent != Parent || Parent->Children.back() != made) return;
  auto& siblings = Parent->Children;
  const int at = IndexInParent();
  if (at < 0) return;
  siblings[static_cast<size_t>(at)] = made;
  siblings.pop_back();
  made->index_hint_ = static_cast<size_t>(at);
  Parent->ChildrenChanged();
  // With no parent, this region's destructor leaves the list alone; it would otherwise look for an
  // entry that now belongs to `made`.
  Parent = nullptr;
}

int TQvChartRegion::FirstVisibleAxis() const {
  // Without visible axes the answer needs no walk. Otherwise the last result holds until
  // children_stamp_ moves; the stored stamp starts at the largest value, so the first call does
  // walk.
  if (visible_axis_children_ == 0) return static_cast<int>(Children.size());
  if (first_visible_stamp_ != children_stamp_) {
    first_visible_axis_ = static_cast<int>(Children.size());
    for (size_t i = 0; i < Children.size(); ++i) {
      if (Children[i]->counted_axis_ && Children[i]->Visible) {
        first_visible_axis_ = static_cast<int>(i);
        break;
      }
    }
    first_visible_stamp_ = children_stamp_;
  }
  return first_visible_axis_;
}

// A hidden axis only sets its flag here; VisibilityChanged adds it to the counts once it is shown.
// The count goes to the current Side, so Side must not change while the axis is counted.
void TQvChartRegion::CountAsAxis(bool counted) {
  if (counted == counted_axis_) return;
  if (Visible) {
    const int change = counted ? 1 : -1;
    if (Parent != nullptr) Parent->visible_axis_children_ += change;
    if (Chart != nullptr) Chart->visible_axes_on_side_[Side] += change;
  }
  counted_axis_ = counted;
  if (Parent != nullptr) Parent->ChildrenChanged();
}

void TQvChartRegion::VisibilityChanged(bool visible) {
  // The stamp moves for a child of any kind, before the test for axes; only the counts below are
  // limited to axes.
  if (Parent != nullptr) Parent->ChildrenChanged();
  if (!counted_axis_) return;
  const int change = visible ? 1 : -1;
  if (Parent != nullptr) Parent->visible_axis_children_ += change;
  if (Chart != nullptr) Chart->visible_axes_on_side_[Side] += change;
}

// Strips take their thickness from the free space in child order, then the filling children get
// the rest. In 800 by 600, a left strip 60 wide followed by a bottom strip 40 high leaves 740 by
// 560, and the bottom strip is 740 wide.
void TQvChartRegion::Measure(int width, int height) {
  Width = width;
  Height = height;
  int free_width = width, free_height = height;
  bool across = false, stacked = false, filled = false;
  const tCanvas* canvas = Chart != nullptr ? &Chart->DrawCanvas : nullptr;
  auto minimum = [&](const TQvChartRegion& child, bool vertical_units) {
    if (child.MinSize == 0 || canvas == nullptr) return 0;
    // MinSize is in 1/100 mm and an inch has 2540 of them: 500 at 96 units per inch gives about 19
    // units.
    return MulDiv(child.MinSize, vertical_units ? canvas->UnitsPerInchY : canvas->UnitsPerInchX, 2540);
  };
  for (TQvChartRegion* child : Children) {
    if (child->Side < 1 || child->Side > 5) {
      // Measured, but given no space.
      child->Measure(free_width, free_height);
    } else if (child->Side <= 2) {
      stacked = true;
      child->Measure(free_width, free_height);
      // A hidden strip is measured but gets no thickness, and a visible one never gets more than
      // is left, even when its minimum asks for it.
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
  // Filling children wait until every strip has taken its share. They get their size directly,
  // without a call of their Measure, and several of them would share the same rectangle.
  for (TQvChartRegion* child : Children) {
    if (child->Side == 5 && child->Visible) {
      child->Width = free_width;
      child->Height = free_height;
      filled = true;
    }
  }
  // Without strips or a visible filling child the region vanishes. With strips of one direction
  // only, it shrinks to them: three left strips of 50 in a width of 800 give Width 150, and hidden
  // ones alone give 0, while the height stays full.
  if (!across && !stacked && !filled) {
    Width = Height = 0;
  } else if (across && !stacked && !filled) {
    Width = width - free_width;
  } else if (stacked && !across && !filled) {
    Height = height - free_height;
  }
}

// Uses the sizes Measure left, so it must run after it. Earlier children lie further out: with the
// bottom edge at 600, two bottom strips of 40 start at 560 and 520.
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
  // Filling children are placed once all strips have moved the edges; their position is set
  // directly, without arranging children of their own.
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

// The clip is set anew for each child, because drawing the one before may have changed it further
// down. Skipping a hidden child skips everything below it.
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
      // The innermost region that accepted the press is recorded first, on the way back up the
      // calls, and its ancestors find CaptureRegion already set. A child that refuses the press
      // lets the next one under the point try.
      if (Chart->CaptureRegion == nullptr) Chart->CaptureRegion = child;
      return true;
    }
  }
  return false;
}

void TQvChartRegion::MouseMove() {}
void TQvChartRegion::MouseUp(bool) {}

// The right and bottom edges are outside: Left 10 and Width 5 cover 10 to 14.
// ContainsPointInclusive also takes 15.
bool TQvChartRegion::ContainsPoint(int x, int y) const {
  return Visible && Left <= x && x < Left + Width && Top <= y && y < Top + Height;
}

bool TQvChartRegion::ContainsPointInclusive(int x, int y) const {
  return Visible && Left <= x && x <= Left + Width && Top <= y && y <= Top + Height;
}

TQvChartRegion* TQvChartRegion::NextInTree() {
  if (!Children.empty()) return Children.front();
  // A region without children hands over to its next sibling, or to that of the nearest ancestor
  // that has one; reaching the root ends the walk.
  for (TQvChartRegion* region = this; region->Parent != nullptr; region = region->Parent) {
    const auto& siblings = region->Parent->Children;
    const int index = region->IndexInParent();
    if (index >= 0 && static_cast<size_t>(index) + 1 < siblings.size()) return siblings[static_cast<size_t>(index) + 1];
  }
  return nullptr;
}

// The chart.

TQvChart::TQvChart(ChartHost* host) : host_(host) {
  // Must come before the regions below, which copy Chart from their parent. Their order is the
  // layout order: the left and right axes take the full height, the top and bottom ones the width
  // between them, and the plot fills the rest.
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

// The mouse operation and open direct drawing end while objects and regions still exist. The
// region tree goes after this body, as a member.
TQvChart::~TQvChart() {
  if (CaptureRegion != nullptr) CancelMouseOperation();
  while (DirectDrawDepth > 0) EndDirectDraw();
  // The chart owns its objects. Each one loses its Chart pointer before the delete, so that its
  // destructor does not work on a chart that is going away.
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
  // Only marks the chart; asking the host for a repaint is left to Redraw.
  if (width != width_ || height != height_) Outdated = true;
  width_ = width;
  height_ = height;
}

void TQvChart::Redraw() {
  Outdated = true;
  if (host_ != nullptr) host_->Invalidate();
}

void TQvChart::AttachDrawing(DrawBackend* dc) {
  // Another device may measure texts otherwise, and the font or the decimal separator may have
  // changed since the last one.
  tick_labels_.clear();
  DrawCanvas.Attach(dc);
  DrawPen.SetDC(dc);
  DrawFont.SetDC(dc);
}

// The key is the bit pattern, so 0.0 and -0.0 have separate entries. The reference stays valid
// while further labels are added, but not past the next AttachDrawing, which empties the map.
TQvChart::TickLabel& TQvChart::TickLabelOf(double value) {
  TickLabel& label = tick_labels_[std::bit_cast<uint64_t>(value)];
  if (label.text.empty()) label.text = FormatTickLabel(value);
  return label;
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
  // The target plus 8 for an outdated chart: a screen paint sends 1 or 9, a printer paint 3 or 11.
  // The code is kept so that EndPaint sends the same one after Outdated has changed.
  paint_code_ = target + (Outdated ? 8 : 0);
  PaintStartedServer.Send(paint_code_);
  Aborted = false;
  if (target == 1) {
    CancelMouseOperation();
    Interruptible = true;
    // EndPaint puts this cursor back, so a screen paint has to reach EndPaint even when aborted.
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
  // Hidden time lines count too, so the walk ends at the last one of the kind instead of passing
  // all curves. Objects are drawn from the back of the list, which leaves the first object on top.
  int time_lines = object_count_[static_cast<size_t>(ObjectKind::TimeLine)];
  for (auto it = Objects.rbegin(); time_lines > 0 && it != Objects.rend(); ++it) {
    if ((*it)->AsTimeLine() == nullptr) continue;
    --time_lines;
    if (!(*it)->Visible) continue;
    (*it)->Draw();
    if (Aborted) break;
  }
  RootRegion.Draw(1);
  ClipToRegion(*PlotRegion);
  return paint_code_;
}

std::vector<CurveJob> TQvChart::PrepareCurveJobs() {
  std::vector<CurveJob> jobs;
  if (PlotSqueezed()) return jobs;
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    auto* curve = (*it)->AsCurve();
    CurveJob job;
    // The order of the tests matters: MakeJob records the mapping that PrepareMapping has just
    // set. A curve failing either gets no job.
    if (curve != nullptr && curve->Visible && curve->PrepareMapping() && curve->MakeJob(job)) jobs.push_back(job);
  }
  return jobs;
}

bool TQvChart::DrawCurveJobs(const std::vector<CurveJob>& jobs, DrawBackend& dc, const DrawRect& plot,
                             const std::atomic<bool>& aborted) {
  // A canvas and pen of its own keep this function off the chart's shared drawing members, which
  // the GUI thread may be using.
  tCanvas canvas;
  canvas.Attach(&dc);
  tCanvasPen pen(&canvas);
  SetClipRect(&dc, plot.left, plot.top, plot.right, plot.bottom);
  for (const CurveJob& job : jobs) {
    if (!job.data->LoadSamples(aborted)) return false;
    const int32_t readable = job.data->ReadableEnd();
    TQvChartCurve::DrawJob(job, pen, &aborted);
    if (aborted) return false;
    // A read failed on the way: the samples after it were drawn as what the failed read gave. The
    // layer is not complete; the next one ends the curve where the reads failed.
    if (job.data->ReadableEnd() < readable) return false;
  }
  return true;
}

std::vector<CurveJob> TQvChart::PreparePageCurveJobs(DrawBackend& dc, const DrawRect& rect) {
  BeginPaint(dc, 3, rect);
  std::vector<CurveJob> jobs = PrepareCurveJobs();
  // For target 3 Interruptible is false, so PaintAbortCheck would ignore Aborted. PageAbortCheck
  // reads Aborted directly and does not ask for input.
  for (const CurveJob& job : jobs) {
    job.data->AbortCheck = &TQvChart::PageAbortCheck;
    job.data->AbortArgument = this;
  }
  // Printed cursors and the paint's end: the page's drawing is done elsewhere.
  EndPaint();
  AttachDrawing(nullptr);
  return jobs;
}

bool TQvChart::PageAbortCheck(void* chart) {
  auto* self = static_cast<TQvChart*>(chart);
  // Each call adds a whole kAbortCadence, so the count grows in steps rather than by single
  // samples.
  self->PageSamplesWalked += kAbortCadence;
  return self->Aborted;
}

void TQvChart::PaintWithCurvesDrawnAhead(
    DrawBackend& dc, uint8_t target, const DrawRect& rect,
    const std::function<bool(const std::vector<CurveJob>&, const DrawRect&)>& drawn_ahead) {
  BeginPaint(dc, target, rect);
  const std::vector<CurveJob> jobs = PrepareCurveJobs();
  // The callback gets the jobs of this very layout, to hold against those it drew earlier. When it
  // declines, the curves are drawn here, still before the markers.
  if (!drawn_ahead(jobs, PlotRegion->Rect())) DrawCurves();
  DrawMarkers();
  EndPaint();
  AttachDrawing(nullptr);
}

// Order counts, and the numbers are compared exactly: the same curves listed differently do not
// match, nor does a job with a NaN bound, even with itself.
bool SameCurveJobs(const std::vector<CurveJob>& a, const std::vector<CurveJob>& b) {
  auto same_mapping = [](const TQvChartMapping& p, const TQvChartMapping& q) {
    return p.Factor == q.Factor && p.Offset == q.Offset && p.SmallerPixel == q.SmallerPixel &&
           p.LargerPixel == q.LargerPixel;
  };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const CurveJob& p = a[i];
    const CurveJob& q = b[i];
    if (p.curve != q.curve || p.data != q.data || !(p.pen == q.pen) || p.transposed != q.transposed ||
        p.x_low != q.x_low || p.x_high != q.x_high || p.y_low != q.y_low || p.y_high != q.y_high ||
        !same_mapping(p.x_mapping, q.x_mapping) || !same_mapping(p.y_mapping, q.y_mapping) ||
        p.low_limit != q.low_limit || p.high_limit != q.high_limit || p.first_index != q.first_index ||
        p.end_index != q.end_index || p.samples_generation != q.samples_generation) {
      return false;
    }
  }
  return true;
}

void TQvChart::DrawCurves() {
  ClipToRegion(*PlotRegion);
  if (PlotSqueezed()) return;
  for (auto it = Objects.rbegin(); it != Objects.rend(); ++it) {
    if (!(*it)->Visible || (*it)->AsCurve() == nullptr) continue;
    (*it)->Draw();
    if (Aborted) return;
  }
}

void TQvChart::DrawMarkers() {
  ClipToRegion(*PlotRegion);
  if (Aborted) return;
  int markers = object_count_[static_cast<size_t>(ObjectKind::Marker)];
  for (auto it = Objects.rbegin(); markers > 0 && it != Objects.rend(); ++it) {
    if ((*it)->AsMarker() == nullptr) continue;
    --markers;
    if (!(*it)->Visible) continue;
    (*it)->Draw();
    if (Aborted) return;
  }
}

void TQvChart::EndPaint() {
  if (PaintTarget == 1) {
    SetMouseCursor(paint_saved_cursor_);
    DrawCursors();
    // An aborted screen paint leaves the chart outdated, so the next one counts as a full one.
    // Other targets leave Outdated alone, as they did not renew the screen.
    Outdated = Aborted;
  } else if (CursorMode) {
    DrawPrintedCursors();
  }
  // Cleared before the message, so that receivers no longer see a paint running.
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
  // State 2 shows the first cursor, state 3 both and a line between them. Both pixels are updated
  // before drawing, because the line needs the second cursor's position before that cursor is
  // drawn.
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

// Once input has been seen, the answer stays true without asking the host again, until Aborted is
// cleared, as BeginPaint does. Paints that are not interruptible get false even when Aborted is
// set.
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
  // Calls nest: only the outermost one saves the current device and attaches the host's, and only
  // its matching EndDirectDraw restores it.
  if (DirectDrawDepth++ > 0) return;
  direct_saved_dc_ = DrawCanvas.DC;
  DrawBackend* dc = host_ != nullptr ? host_->BeginDirectDraw() : nullptr;
  AttachDrawing(dc);
}

void TQvChart::EndDirectDraw() {
  // An EndDirectDraw without a beginning is ignored, which keeps the depth from going below zero.
  if (DirectDrawDepth == 0) return;
  if (--DirectDrawDepth > 0) return;
  if (host_ != nullptr) host_->EndDirectDraw();
  AttachDrawing(direct_saved_dc_);
  direct_saved_dc_ = nullptr;
}

void TQvChart::SetAxisSide(TQvChartAxis* axis, int side) {
  if (axis == nullptr || axis->Side == side) return;
  // Moving a visible counted axis from 3 to 4 takes one from side 3 and adds one to side 4. Its
  // place in the region tree stays the same.
  const bool counted = axis->counted_axis_;
  axis->CountAsAxis(false);
  axis->Side = static_cast<uint8_t>(side);
  axis->CountAsAxis(counted);
}

// Null starts at the root; passing each result back in visits every axis in tree order, hidden
// ones included. `previous` must still be in the tree, since the walk continues from its place
// there.
TQvChartAxis* TQvChart::NextAxis(TQvChartRegion* previous) {
  for (TQvChartRegion* region = (previous != nullptr ? previous : &RootRegion)->NextInTree(); region != nullptr;
       region = region->NextInTree()) {
    if (auto* axis = region->AsAxis()) return axis;
  }
  return nullptr;
}

}  // namespace qv::chart
