/*
 * Lays out, paints and handles input for a grid of slots, cells that show a title and cursor
 * readings and may belong to a chart curve, and draws the chart's legend. The control holds its
 * slots in `slots_` and derives from them `visible_`, the selected index and the shown range
 * `first_shown_` to `end_shown_`. Changes to the slots set `layout_outdated_`, and `UpdateLayout`
 * rebuilds the derived state at the next use, so those values are good only after that check.
 * Painting, hit testing and measuring share `CellRect`'s geometry. Reordering slots also reorders
 * the curves in `Chart->Objects`, which the legend follows.
 */
#include "chart/core/chart_slots.h"

#include <algorithm>
#include <iterator>
#include <cmath>

#include "chart/core/chart_format.h"
#include "chart/core/chart_keys.h"
#include "chart/draw/mul_div.h"

namespace qv::chart {

namespace {

// A failed measurement counts as width 0, so callers can add and compare widths without a check of
// their own.
int TextWidth(DrawBackend& dc, const std::string& text) {
  int width = 0, height = 0;
  if (!dc.TextExtent(text, width, height)) return 0;
  return width;
}

}  // namespace

// Slots.

TQvChartSlot::TQvChartSlot(TQvChartSlotControl* control) : control_(control) {
  // A slot made with a null control stands alone. Otherwise it joins the end of the control's list
  // and belongs to it: the control deletes the slots it still holds, so such a slot must come from
  // `new`.
  if (control == nullptr) return;
  control->slots_.push_back(this);
  control->layout_outdated_ = true;
  control->Invalidate();
}

TQvChartSlot::~TQvChartSlot() {
  // `control_` is null for a slot that was already taken out or whose control is being destroyed,
  // so the list is not touched a second time.
  if (control_ != nullptr) control_->RemoveSlot(this);
}

// Hooks that do nothing by default. `SetSelectedIndex` calls `Deselected` and `Selected`,
// `SwapVisibleSlots` calls `Moved`, and the control's `KeyDown` offers the selected slot a key
// before acting on it.
void TQvChartSlot::Selected() {}
void TQvChartSlot::CursorChanged() {}
void TQvChartSlot::Deselected(TQvChartSlot*) {}
void TQvChartSlot::Moved(TQvChartSlot*) {}
void TQvChartSlot::KeyDown(int&, ShiftState) {}
void TQvChartSlot::Unused() {}

void TQvChartSlot::SetSelected(bool selected) {
  if (selected == selected_ || control_ == nullptr) return;
  // Goes through the control rather than setting `selected_` here, so that the slot selected
  // before loses its flag and is told. Deselecting passes null, which clears the control's
  // selection.
  control_->SelectSlot(selected ? this : nullptr);
}

void TQvChartSlot::SetVisible(bool visible) {
  if (visible == visible_) return;
  visible_ = visible;
  if (control_ != nullptr) {
    control_->layout_outdated_ = true;
    control_->Invalidate();
  }
}

uint32_t TQvChartSlot::TextColor() const { return Curve != nullptr && Curve->Visible ? Curve->Pen.Color : 0; }

void TQvChartSlot::Draw(DrawBackend& dc, const DrawRect& rect) {
  // The control's stored metrics are preferred because its row height and value line come from
  // them; only a slot without a control asks the backend.
  const TextMetrics metrics = control_ != nullptr ? control_->Metrics() : dc.GetTextMetrics();
  const int h = metrics.height;
  const int left = rect.left, top = rect.top;
  const uint32_t color = TextColor();
  dc.SetTextColor(ColorToRgb(color));
  // The text stands in lines of height `h`: title, then value, then unit in mode 1, or the two
  // cursor readings in mode 2. `NeededWidth` measures the same strings, so a change to a text here
  // must be made there too.
  if (Mode <= 2) dc.TextOut(left, top, Title);
  if (Mode == 1 && ShowValue) {
    dc.TextOut(left, top + h, FormatChartNumber(Value, Digits));
    dc.TextOut(left, top + 2 * h, Unit);
  }
  if (Mode == 2) {
    if (ShowValue) dc.TextOut(left, top + h, "@ " + FormatChartNumber(Value, Digits) + " " + Unit);
    if (ShowDifference) {
      const int w = TextWidth(dc, "@");
      dc.TextOut(left + w, top + 2 * h, " " + FormatChartNumber(Difference, Digits) + " " + Unit);
      // A delta in the place of the "@" of the line above.
      const int x0 = left + 1;
      const int base = top + 2 * h + metrics.ascent;
      // The triangle takes the width of the "@" less a pixel on each side. With `left` 0 and `w`
      // 10 it runs from 1 to 9 with its apex at 5.
      const int apex_x = x0 + (w - 2) / 2, apex_y = top + 2 * h + 2;
      const int right = x0 + w - 2;
      dc.SelectPen({ColorToRgb(color), 1, PS_SOLID});
      dc.MoveTo(x0, base);
      dc.LineTo(apex_x, apex_y);
      dc.LineTo(right, base);
      dc.LineTo(x0, base);
      // A second stroke one pixel to the right thickens the right flank of the delta.
      dc.MoveTo(apex_x + 1, apex_y);
      dc.LineTo(right + 1, base);
    }
  }
  const std::string* hint = nullptr;
  const std::string alt = "Alt";
  // A note takes precedence over the "Alt" hint, which appears only in modes 1 and 2 with
  // `FreeCursor` set.
  if (!Note.empty()) {
    hint = &Note;
  } else if ((Mode == 1 || Mode == 2) && FreeCursor) {
    hint = &alt;
  }
  if (hint != nullptr) {
    dc.SetTextColor(0);
    dc.TextOut(rect.right - TextWidth(dc, *hint), top, *hint);
  }
}

// Gives the width at which `Draw` fits its longest line: title and hint are added up because they
// share a line, while the other lines compete by maximum.
int TQvChartSlot::NeededWidth(DrawBackend& dc) const {
  const std::string* hint = !Note.empty() ? &Note : nullptr;
  const std::string alt = "Alt";
  if (hint == nullptr && (Mode == 1 || Mode == 2) && FreeCursor) hint = &alt;
  int width = 0;
  if (Mode <= 2) width = TextWidth(dc, Title);
  // The hint stands right-aligned on the title's line: a space keeps the two apart.
  if (hint != nullptr) width += (Mode <= 2 && !Title.empty() ? TextWidth(dc, " ") : 0) + TextWidth(dc, *hint);
  if (Mode == 1 && ShowValue) {
    width = std::max({width, TextWidth(dc, FormatChartNumber(Value, Digits)), TextWidth(dc, Unit)});
  }
  if (Mode == 2) {
    if (ShowValue) width = std::max(width, TextWidth(dc, "@ " + FormatChartNumber(Value, Digits) + " " + Unit));
    if (ShowDifference) {
      width = std::max(width, TextWidth(dc, "@") + TextWidth(dc, " " + FormatChartNumber(Difference, Digits) + " " + Unit));
    }
  }
  return width;
}

void TQvChartSlot::DrawValue(DrawBackend& dc, int x, int y) {
  if (Mode != 1) return;
  dc.SetTextColor(ColorToRgb(TextColor()));
  dc.TextOut(x, y, FormatChartNumber(Value, Digits));
}

// The slot header.

TQvChartSlotControl::TQvChartSlotControl(SlotControlHost* host) : host_(host) {}

// The list is emptied and each `control_` cleared before the delete, because a slot's destructor
// would otherwise call `RemoveSlot` and change the list while it is being walked.
TQvChartSlotControl::~TQvChartSlotControl() {
  pressed_index_ = -1;
  const std::vector<TQvChartSlot*> slots = std::move(slots_);
  for (TQvChartSlot* slot : slots) {
    slot->control_ = nullptr;
    delete slot;
  }
}

void TQvChartSlotControl::Invalidate() {
  if (host_ != nullptr) host_->Invalidate();
}

// Keeps the new size and text metrics, and with `AutoLayout` derives the grid from them. Without
// it `Rows`, `Columns` and `RowHeight` stay as they were set.
void TQvChartSlotControl::SetBounds(int width, int height, const TextMetrics& metrics) {
  metrics_ = metrics;
  width_ = width;
  height_ = height;
  if (!AutoLayout) return;
  RowHeight = 3 * metrics.height;
  // Rows are rounded to the nearest number, so the last one may be cut off: 130 pixels at a step
  // of 50 give 3 rows. Columns are rounded down, so only whole ones count. At least one of each
  // remains, however small the control is.
  const int rows = std::max(1, static_cast<int>(std::floor(static_cast<double>(height - Border) / StepY() + 0.5)));
  const int columns = std::max(1, (width - Border) / StepX());
  if (rows != Rows || columns != Columns) layout_outdated_ = true;
  Rows = rows;
  Columns = columns;
}

// Rebuilds everything derived from `slots_`. The selection is found again through the slots' own
// `selected_` flags, so it follows a slot whose place has changed.
void TQvChartSlotControl::UpdateLayout() {
  // Cleared before the work, so that a change arriving during the call to the host below can mark
  // the layout outdated again.
  layout_outdated_ = false;
  const int capacity = Columns * Rows;
  selected_index_ = -1;
  visible_.clear();
  for (TQvChartSlot* slot : slots_) {
    if (!slot->visible_) continue;
    if (slot->selected_) selected_index_ = static_cast<int>(visible_.size());
    visible_.push_back(slot);
  }
  const int n = static_cast<int>(visible_.size());
  const int shown = std::min(n, capacity);
  // Scrolls back when slots have gone, so no cells stay empty while slots are hidden before the
  // range. With 10 slots and room for 4, the first shown is at most 6.
  first_shown_ = std::min(first_shown_, std::max(0, n - capacity));
  // Moves the range just far enough to contain the selection. With 4 cells from slot 2 on and slot
  // 8 selected, the range becomes 5 to 8.
  if (selected_index_ >= 0) {
    if (selected_index_ < first_shown_) {
      first_shown_ = selected_index_;
    } else if (selected_index_ >= first_shown_ + shown) {
      first_shown_ = selected_index_ - shown + 1;
    }
  }
  end_shown_ = first_shown_ + shown;
  if (AutoHeight && Columns > 0) {
    // Rounds up to whole lines: 7 slots in 3 columns need 3. The host is asked only when the
    // height differs from the present one, so a height already reached does not cause another
    // resize.
    const int lines = (n + Columns - 1) / Columns;
    const int height = lines * StepY() + Border;
    if (host_ != nullptr && height != height_) host_->SetEnclosingHeight(height);
  }
  Invalidate();
}

// Takes the slot out without deleting it. It leaves `visible_` at once as well, since waiting for
// the next layout would keep a pointer to a slot that may be about to be destroyed.
void TQvChartSlotControl::RemoveSlot(TQvChartSlot* slot) {
  if (slot == nullptr) return;
  if (slot->selected_) {
    selected_index_ = -1;
    slot->selected_ = false;
    slot->Deselected(nullptr);
  }
  // A slot is listed once: the first match ends each search, from the end, where the slot that goes
  // stands when a chart's slots go last first.
  if (const auto at = std::find(slots_.rbegin(), slots_.rend(), slot); at != slots_.rend()) {
    // The base of a reverse iterator points one element past the match, hence the step before
    // converting.
    slots_.erase(std::next(at).base());
  }
  if (const auto at = std::find(visible_.rbegin(), visible_.rend(), slot); at != visible_.rend()) {
    visible_.erase(std::next(at).base());
  }
  slot->control_ = nullptr;
  layout_outdated_ = true;
  Invalidate();
}

TQvChartSlot* TQvChartSlotControl::VisibleSlotAt(int index) {
  if (layout_outdated_) UpdateLayout();
  return index >= 0 && index < static_cast<int>(visible_.size()) ? visible_[static_cast<size_t>(index)] : nullptr;
}

int TQvChartSlotControl::IndexOfVisible(TQvChartSlot* slot) {
  if (layout_outdated_) UpdateLayout();
  if (slot == nullptr) return -1;
  const auto it = std::find(visible_.begin(), visible_.end(), slot);
  return it == visible_.end() ? -1 : static_cast<int>(it - visible_.begin());
}

// A negative index clears the selection; an index past the end or the present one changes nothing.
// The old slot is told first and learns its successor, and each slot's flag is already set when
// its hook runs.
void TQvChartSlotControl::SetSelectedIndex(int index) {
  if (layout_outdated_) UpdateLayout();
  if (index < 0) index = -1;
  if (index >= static_cast<int>(visible_.size()) || index == selected_index_) return;
  TQvChartSlot* old = selected_index_ >= 0 ? visible_[static_cast<size_t>(selected_index_)] : nullptr;
  TQvChartSlot* next = index >= 0 ? visible_[static_cast<size_t>(index)] : nullptr;
  if (old != nullptr) {
    old->selected_ = false;
    old->Deselected(next);
  }
  selected_index_ = index;
  if (next != nullptr) {
    next->selected_ = true;
    next->Selected();
    // The range keeps its length and moves only as far as needed. With slots 2 to 5 shown,
    // selecting 7 gives 4 to 7, and selecting 1 gives 1 to 4.
    const int shown = end_shown_ - first_shown_;
    if (index < first_shown_) {
      first_shown_ = index;
      end_shown_ = index + shown;
    } else if (index >= end_shown_) {
      end_shown_ = index + 1;
      first_shown_ = end_shown_ - shown;
    }
  }
  Invalidate();
}

// A null or hidden slot has no visible index, so passing one clears the selection.
void TQvChartSlotControl::SelectSlot(TQvChartSlot* slot) {
  UpdateLayout();
  SetSelectedIndex(IndexOfVisible(slot));
}

void TQvChartSlotControl::SwapVisibleSlots(int i, int j) {
  if (layout_outdated_) UpdateLayout();
  const int n = static_cast<int>(visible_.size());
  if (i == j || i < 0 || j < 0 || i >= n || j >= n) return;
  TQvChartSlot* a = visible_[static_cast<size_t>(i)];
  TQvChartSlot* b = visible_[static_cast<size_t>(j)];
  // Both lists are swapped: `visible_` for immediate use, and `slots_` because the next layout
  // rebuilds `visible_` from it and would otherwise undo the move. `selected_index_` still names
  // the old place until that layout.
  std::swap(visible_[static_cast<size_t>(i)], visible_[static_cast<size_t>(j)]);
  const auto ia = std::find(slots_.begin(), slots_.end(), a), ib = std::find(slots_.begin(), slots_.end(), b);
  if (ia != slots_.end() && ib != slots_.end()) std::iter_swap(ia, ib);
  layout_outdated_ = true;
  a->Moved(b);
  Invalidate();
  // The slots' curves trade places among the chart's objects too, so that drawing order and legend
  // keep step with the slots. This needs a chart and a curve on both sides, and a redraw only if
  // one of the two curves is visible.
  if (Chart == nullptr || a->Curve == nullptr || b->Curve == nullptr) return;
  auto& objects = Chart->Objects;
  const auto ca = std::find(objects.begin(), objects.end(), a->Curve), cb = std::find(objects.begin(), objects.end(), b->Curve);
  if (ca != objects.end() && cb != objects.end()) std::iter_swap(ca, cb);
  if (a->Curve->Visible || b->Curve->Visible) Chart->Redraw();
}

void TQvChartSlotControl::ClearSlotOrder() {
  // Gives all slots one high key. Those left with it sort behind slots given smaller keys and, as
  // `SortSlots` is stable, keep their order among themselves.
  for (TQvChartSlot* slot : slots_) slot->OrderKey = 0x3FFFFFFF;
}

// Orders the slots by ascending `OrderKey` and the chart's curves likewise, then rebuilds the
// layout, since `visible_` still has the old order.
void TQvChartSlotControl::SortSlots() {
  auto by_key = [](const TQvChartSlot* a, const TQvChartSlot* b) { return a->OrderKey < b->OrderKey; };
  std::stable_sort(slots_.begin(), slots_.end(), by_key);
  if (Chart != nullptr) {
    // Only curves with slots are ordered, in the places curves held; markers and time lines stay.
    std::vector<size_t> places;
    std::vector<TQvChartCurve*> curves;
    for (size_t i = 0; i < Chart->Objects.size(); ++i) {
      auto* curve = Chart->Objects[i]->AsCurve();
      if (curve == nullptr || curve->Slot == nullptr) continue;
      places.push_back(i);
      curves.push_back(curve);
    }
    std::stable_sort(curves.begin(), curves.end(),
                     [&](const TQvChartCurve* a, const TQvChartCurve* b) { return by_key(a->Slot, b->Slot); });
    // The sorted curves go back into the places noted above. Objects of curve with key 2, marker,
    // curve with key 1 have places 0 and 2, and become curve with key 1, marker, curve with key 2.
    for (size_t k = 0; k < places.size(); ++k) Chart->Objects[places[k]] = curves[k];
  }
  UpdateLayout();
}

// Widens the cells to the widest text among those measured and never narrows them, so the grid
// does not shift back and forth with changing values. True means that the cell width has changed
// and the geometry taken before no longer holds.
bool TQvChartSlotControl::FitCellWidth(DrawBackend& dc) {
  if (layout_outdated_) UpdateLayout();
  // The shown cells in the area painted only: a slot scrolled into view is measured at the paint
  // that shows it.
  const DrawRect area = dc.ClipBox();
  int needed = 0;
  for (int index = first_shown_; index < end_shown_ && index < static_cast<int>(visible_.size()); ++index) {
    if (!CellMeets(index - first_shown_, area)) continue;
    needed = std::max(needed, visible_[static_cast<size_t>(index)]->NeededWidth(dc));
  }
  if (needed <= CellWidth) return false;
  CellWidth = needed;
  if (AutoLayout) {
    // Wider cells may leave room for fewer columns; the count is taken as in `SetBounds`.
    const int columns = std::max(1, (width_ - Border) / StepX());
    if (columns != Columns) layout_outdated_ = true;
    Columns = columns;
  }
  Invalidate();
  return true;
}

// `k` counts cells from the first one shown, not slots, and runs along the rows: with 3 columns,
// cell 4 is row 1, column 1. The rectangle is the text area without margin and frames.
DrawRect TQvChartSlotControl::CellRect(int k) const {
  const int row = k / std::max(1, Columns), column = k % std::max(1, Columns);
  const int left = Border + Margin + column * StepX(), top = Border + Margin + row * StepY();
  return {left, top, left + CellWidth, top + RowHeight};
}

bool TQvChartSlotControl::CellMeets(int k, const DrawRect& area) const {
  // With the frames drawn around the cell and the selection's frame.
  const int reach = Margin + 2;
  const DrawRect cell = CellRect(k);
  return cell.left - reach < area.right && cell.right + reach > area.left && cell.top - reach < area.bottom &&
         cell.bottom + reach > area.top;
}

// Paints from back to front: borders and gaps, the unused area, the sunken frames, the selection's
// frame, and last the slots' contents.
void TQvChartSlotControl::Paint(DrawBackend& dc) {
  if (layout_outdated_) UpdateLayout();
  // Only the cells in the area painted: a strip of thousands of slots shows a few of them.
  const DrawRect area = dc.ClipBox();
  const DrawRect device = dc.DeviceRect();
  const int w = device.Width(), h = device.Height();
  const RgbColor background = ColorToRgb(BackgroundColor), gap = ColorToRgb(GapColor);
  dc.FillRect({0, 0, Border, h}, background);
  dc.FillRect({0, 0, w, Border}, background);
  for (int r = 0; r < Rows; ++r) {
    const int y = Border + 2 * Margin + RowHeight + r * StepY();
    dc.FillRect({0, y, w, y + Spacing}, gap);
  }
  for (int c = 0; c < Columns; ++c) {
    const int x = Border + 2 * Margin + CellWidth + c * StepX();
    dc.FillRect({x, 0, x + Spacing, h}, gap);
  }
  dc.FillRect({Columns * StepX() + Border, 0, w, h}, gap);
  const int shown = end_shown_ - first_shown_;
  const int full_lines = shown / std::max(1, Columns);
  dc.FillRect({0, (full_lines + 1) * StepY() + Border, w, h}, gap);
  dc.FillRect({(shown % std::max(1, Columns)) * StepX() + Border, full_lines * StepY() + Border, w, h}, gap);
  if (visible_.empty()) return;
  // A sunken frame's line of a row and a column, each without its end pixel as a line would be
  // drawn, filled as rectangles of whole pixels: at a device pixel ratio of 1.5 a line may fall on
  // either device row of a pixel, a rectangle covers the pixel as the cells' fills and clips do.
  auto polyline = [&](uint32_t color, int x0, int y0, int x1, int y1, int x2, int y2) {
    const uint32_t rgb = ColorToRgb(color);
    auto segment = [&](int ax, int ay, int bx, int by) {
      if (ay == by) {
        // Keeps the start pixel and leaves out the end one in either direction: from 10 to 7 fills
        // 8, 9 and 10. A segment of no length fills nothing.
        const int from = ax < bx ? ax : bx + 1, to = ax < bx ? bx : ax + 1;
        if (from < to) dc.FillRect({from, ay, to, ay + 1}, rgb);
      } else {
        const int from = ay < by ? ay : by + 1, to = ay < by ? by : ay + 1;
        if (from < to) dc.FillRect({ax, from, ax + 1, to}, rgb);
      }
    };
    segment(x0, y0, x1, y1);
    segment(x1, y1, x2, y2);
  };
  for (int k = 0; k < shown; ++k) {
    if (!CellMeets(k, area)) continue;
    const DrawRect cell = CellRect(k);
    const int l = cell.left, t = cell.top, r = cell.right, b = cell.bottom;
    polyline(clBtnFace, l - 1, b, r, b, r, t - 1);
    polyline(0xFFFFFF, l - 2, b + 1, r + 1, b + 1, r + 1, t - 2);
    polyline(clBtnShadow, l - 2, b + 1, l - 2, t - 2, r + 2, t - 2);
    polyline(0, l - 1, b, l - 1, t - 1, r + 1, t - 1);
  }
  if (selected_index_ >= first_shown_ && selected_index_ < end_shown_) {
    // Four strips around the cell, drawn after all the sunken frames so that the neighbours'
    // frames cannot cover them.
    const DrawRect cell = CellRect(selected_index_ - first_shown_);
    const int f = Margin + 1;
    const RgbColor frame = ColorToRgb(FrameColor);
    dc.FillRect({cell.left - f, cell.top - f, cell.right + f, cell.top}, frame);
    dc.FillRect({cell.left - f, cell.bottom, cell.right + f, cell.bottom + f}, frame);
    dc.FillRect({cell.left - f, cell.top, cell.left, cell.bottom}, frame);
    dc.FillRect({cell.right, cell.top, cell.right + f, cell.bottom}, frame);
  }
  PaintSlots(dc);
}

// Paints the cells' contents without gaps and frames, so it can also run alone when only the slots
// have changed.
void TQvChartSlotControl::PaintSlots(DrawBackend& dc) {
  if (layout_outdated_) UpdateLayout();
  if (visible_.empty()) return;
  const DrawRect area = dc.ClipBox();
  dc.SetTextAlign(TA_LEFT | TA_TOP);
  for (int index = first_shown_; index < end_shown_ && index < static_cast<int>(visible_.size()); ++index) {
    if (!CellMeets(index - first_shown_, area)) continue;
    TQvChartSlot* slot = visible_[static_cast<size_t>(index)];
    const DrawRect cell = CellRect(index - first_shown_);
    // Clipped to its cell, a text that is too long cannot run into the frame or the next slot.
    dc.SetClipRect(cell);
    dc.FillRect(cell, ColorToRgb(slot->selected_ ? SelectedColor : NormalColor));
    slot->Draw(dc, cell);
  }
  dc.ClearClip();
}

// Repaints just the value line of cell `k`, which keeps frequent cursor updates cheap. With an
// outdated layout the cell may hold another slot by now, so all contents are painted instead. The
// result tells whether `k` still has a slot.
bool TQvChartSlotControl::RepaintSlotValue(int k, DrawBackend& dc) {
  if (layout_outdated_) {
    PaintSlots(dc);
    return first_shown_ + k < static_cast<int>(visible_.size());
  }
  const int index = first_shown_ + k;
  if (k < 0 || index >= static_cast<int>(visible_.size())) return false;
  TQvChartSlot* slot = visible_[static_cast<size_t>(index)];
  const DrawRect cell = CellRect(k);
  const int h = metrics_.height;
  // The second text line of the cell, where `Draw` puts the value in mode 1: with a text height of
  // 16, pixels 16 to 31 below the cell's top.
  const DrawRect line{cell.left, cell.top + h, cell.left + CellWidth, cell.top + 2 * h};
  dc.SetClipRect(line);
  dc.FillRect(line, ColorToRgb(slot->selected_ ? SelectedColor : NormalColor));
  dc.SetTextAlign(TA_LEFT | TA_TOP);
  slot->DrawValue(dc, line.left, line.top);
  dc.ClearClip();
  return true;
}

void TQvChartSlotControl::RepaintSlotValues(DrawBackend& dc) {
  // Checked here as well, so that an outdated layout costs one full painting, and the loop does
  // not run over the old range.
  if (layout_outdated_) {
    PaintSlots(dc);
    return;
  }
  for (int k = 0; k < end_shown_ - first_shown_; ++k) RepaintSlotValue(k, dc);
}

// Gives the index in `visible_` of the slot at a pixel, or -1 outside the grid and on a cell
// without a slot.
int TQvChartSlotControl::CellAt(int x, int y) {
  if (layout_outdated_) UpdateLayout();
  // The grid starts half a gap before the first cell's margin, so each gap is shared between the
  // cells beside it and a drag across it does not drop the selection.
  const int grid_x = Border + Margin - (Spacing / 2 + Margin), grid_y = Border + Margin - (Spacing / 2 + Margin);
  // Must precede the division, which rounds toward zero and would put a point just left of the
  // grid into column 0.
  if (x < grid_x || y < grid_y || x >= grid_x + Columns * StepX() || y >= grid_y + Rows * StepY()) return -1;
  const int column = (x - grid_x) / StepX(), row = (y - grid_y) / StepY();
  const int index = row * Columns + first_shown_ + column;
  return index < static_cast<int>(visible_.size()) ? index : -1;
}

void TQvChartSlotControl::MouseDown(MouseButton button, ShiftState, int x, int y) {
  // -1 means that no button is held; a further press during a drag is ignored.
  if (pressed_index_ != -1) return;
  pressed_index_ = CellAt(x, y);
  SetSelectedIndex(pressed_index_);
  if (pressed_index_ >= 0 && PopupMenu != nullptr && button == MouseButton::Right && Chart != nullptr &&
      Chart->PopupMenusEnabled) {
    // The press ends before the menu opens, so that later mouse moves do not drag the selection
    // even if the release never arrives here.
    pressed_index_ = -1;
    if (host_ != nullptr) host_->PopupMenu(PopupMenu, x, y);
    return;
  }
  // A press on the gaps clears the selection and follows the mouse like any other press.
  if (pressed_index_ < 0) pressed_index_ = kPressOffCells;
}

void TQvChartSlotControl::MouseMove(ShiftState, int x, int y) {
  // Follows the mouse only while a button is held, and skips a move when more mouse events wait,
  // since a later position replaces it anyway. Leaving the cells clears the selection.
  if (pressed_index_ == -1 || (host_ != nullptr && host_->MouseEventsWaiting())) return;
  SetSelectedIndex(CellAt(x, y));
}

void TQvChartSlotControl::MouseUp(MouseButton, ShiftState, int, int) { pressed_index_ = -1; }

// A key that was used is set to 0, and the chart gets the call in every case. While a button is
// held, only Escape acts here: it ends the drag and leaves the selection where it is.
void TQvChartSlotControl::KeyDown(int& key, ShiftState shift) {
  if (pressed_index_ != -1) {
    if (key == VK_ESCAPE) {
      pressed_index_ = -1;
      key = 0;
    }
  } else {
    if (layout_outdated_) UpdateLayout();
    const int n = static_cast<int>(visible_.size());
    if (selected_index_ >= 0) visible_[static_cast<size_t>(selected_index_)]->KeyDown(key, shift);
    const bool alt = (shift & ssAlt) != 0;
    if (key == VK_TAB && (shift & ssShift)) {
      // At the first slot the key is used up without moving. With nothing selected it stays as it
      // is and goes on to the chart.
      if (selected_index_ > 0) SetSelectedIndex(selected_index_ - 1);
      if (selected_index_ >= 0) key = 0;
    } else if (key == VK_TAB) {
      // With nothing selected, Tab goes to the last slot; on the last slot it stays there.
      SetSelectedIndex(selected_index_ >= 0 && selected_index_ < n - 1 ? selected_index_ + 1 : n - 1);
      key = 0;
    } else if ((key == VK_LEFT || key == VK_UP) && alt && selected_index_ > 0) {
      const int selected = selected_index_;
      SwapVisibleSlots(selected, selected - 1);
      // Needed at once: `selected_index_` still names the place that now holds the other slot, and
      // the layout finds the moved one again by its flag and scrolls to it.
      UpdateLayout();
      key = 0;
    } else if ((key == VK_RIGHT || key == VK_DOWN) && alt && selected_index_ >= 0 && selected_index_ < n - 1) {
      const int selected = selected_index_;
      SwapVisibleSlots(selected, selected + 1);
      UpdateLayout();
      key = 0;
    }
  }
  if (Chart != nullptr) Chart->ChartKeyDown(key, shift);
}

// The legend.

void TQvChartLegend::Paint(DrawBackend& dc, const DrawRect& rect, bool screen) {
  // Canvas, pen and font must all be set to this backend before the loop draws through them.
  // Without a chart, a screen legend is still cleared to white.
  DrawCanvas.Attach(&dc);
  DrawPen.SetDC(&dc);
  DrawFont.SetDC(&dc);
  SetClipRect(&dc, rect.left, rect.top, rect.right, rect.bottom);
  if (screen) dc.FillRect(rect, 0xFFFFFF);
  if (Chart == nullptr) return;
  const int x = rect.left;
  int y = rect.top;
  for (TQvChartObject* object : Chart->Objects) {
    auto* curve = object->AsCurve();
    // Rows follow the order of the chart's objects, which `SortSlots` and `SwapVisibleSlots`
    // rearrange; hidden curves leave no empty row.
    if (curve == nullptr || !curve->Visible || !curve->ShowInLegend) continue;
    DrawFont.SetFont(Chart->ChartFont);
    DrawPen.SetPen(curve->Pen);
    // 1000 hundredths of a millimetre, at 2540 to the inch: a sample line of 10 mm, about 38 units
    // at 96 per inch.
    const int length = MulDiv(1000, DrawCanvas.UnitsPerInchX, 2540);
    const int h = DrawFont.Metrics().height;
    DrawPen.MoveTo(x, y + h / 2);
    DrawPen.LineTo(x + length, y + h / 2);
    // A curve without a slot gets an empty title.
    const std::string title = curve->Slot != nullptr ? curve->Slot->Title : std::string();
    DrawFont.TextOut(x + length + DrawFont.Metrics().ave_char_width, y, -1, title);
    y += h;
  }
}

}  // namespace qv::chart
