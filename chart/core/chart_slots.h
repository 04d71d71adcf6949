// Slots and the slot header: a slot is the header cell of one curve (its title in the curve's colour
// and, while cursors are placed, the value under the cursor or the difference between two cursors);
// the slot header lays the visible slots out as a grid of cells, paints them, selects them with mouse
// and keys, and moves them, which reorders the chart's curves with them. Qt-free: the header widget is
// the control's `SlotControlHost`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "chart/core/chart.h"
#include "chart/draw/canvas.h"

namespace qv::chart {

class TQvChartSlotControl;

class TQvChartSlot {
 public:
  explicit TQvChartSlot(TQvChartSlotControl* control);
  TQvChartSlot(const TQvChartSlot&) = delete;
  TQvChartSlot& operator=(const TQvChartSlot&) = delete;
  virtual ~TQvChartSlot();

  // Draws the cell's content into the rectangle, with the control's font selected on dc.
  virtual void Draw(DrawBackend& dc, const DrawRect& rect);
  virtual void Selected();
  virtual void CursorChanged();
  virtual void Deselected(TQvChartSlot* next);
  virtual void Moved(TQvChartSlot* other);
  virtual void KeyDown(int& key, ShiftState shift);
  virtual void Unused();

  void SetSelected(bool selected);
  void SetVisible(bool visible);
  // Writes the live value at (x, y): the control's value line.
  void DrawValue(DrawBackend& dc, int x, int y);
  // The pen colour of a visible curve, else black.
  uint32_t TextColor() const;
  // The width the cell needs for the lines Draw writes now, with the control's font selected on dc.
  int NeededWidth(DrawBackend& dc) const;

  bool IsSelected() const { return selected_; }
  bool IsVisible() const { return visible_; }
  TQvChartSlotControl* Control() const { return control_; }

  TQvChartCurve* Curve = nullptr;
  std::string Title;
  std::string Unit;
  int32_t Digits = 15;
  bool ShowValue = true;
  bool ShowDifference = true;
  double Value = 0;
  double Difference = 0;
  bool FreeCursor = false;
  uint8_t Mode = 0;  // 0 title only, 1 one-cursor readout, 2 two-cursor readout
  std::string Note;
  int32_t OrderKey = 0;

 private:
  friend class TQvChartSlotControl;
  bool selected_ = false;
  bool visible_ = true;
  TQvChartSlotControl* control_;
};

class SlotControlHost {
 public:
  virtual ~SlotControlHost() = default;
  virtual void Invalidate() = 0;
  // The header's new height, for the control itself or the enclosing control that is not filled by it.
  virtual void SetEnclosingHeight(int height) = 0;
  virtual void PopupMenu(void* menu, int x, int y) = 0;
  // Further mouse events wait: a move is skipped so that only the newest one is handled.
  virtual bool MouseEventsWaiting() { return false; }
};

class TQvChartSlotControl {
 public:
  explicit TQvChartSlotControl(SlotControlHost* host = nullptr);
  TQvChartSlotControl(const TQvChartSlotControl&) = delete;
  TQvChartSlotControl& operator=(const TQvChartSlotControl&) = delete;
  ~TQvChartSlotControl();

  // Fits rows and columns to the size with the text metrics of the control's font.
  void SetBounds(int width, int height, const TextMetrics& metrics);
  // Widens the cells to the widest text of the shown slots, so that no value loses its unit, and
  // fits the columns to the wider cells; cells never get narrower here. True when they grew.
  bool FitCellWidth(DrawBackend& dc);
  // Whether shown cell k, with its frames, meets the area (a paint draws and measures only those).
  bool CellMeets(int k, const DrawRect& area) const;
  void UpdateLayout();
  void RemoveSlot(TQvChartSlot* slot);
  TQvChartSlot* VisibleSlotAt(int index);
  int IndexOfVisible(TQvChartSlot* slot);
  void SetSelectedIndex(int index);
  void SelectSlot(TQvChartSlot* slot);
  void SwapVisibleSlots(int i, int j);
  void ClearSlotOrder();
  void SortSlots();
  // dc has the control's font selected.
  void Paint(DrawBackend& dc);
  void PaintSlots(DrawBackend& dc);
  bool RepaintSlotValue(int k, DrawBackend& dc);
  void RepaintSlotValues(DrawBackend& dc);
  int CellAt(int x, int y);
  void MouseDown(MouseButton button, ShiftState shift, int x, int y);
  void MouseMove(ShiftState shift, int x, int y);
  void MouseUp(MouseButton button, ShiftState shift, int x, int y);
  void KeyDown(int& key, ShiftState shift);

  // The rectangle of shown cell k.
  DrawRect CellRect(int k) const;
  int StepX() const { return 2 * Margin + CellWidth + Spacing; }
  int StepY() const { return 2 * Margin + RowHeight + Spacing; }
  int SelectedIndex() const { return selected_index_; }
  int FirstShown() const { return first_shown_; }
  int EndShown() const { return end_shown_; }
  int PressedIndex() const { return pressed_index_ < 0 ? -1 : pressed_index_; }
  bool PressPending() const { return pressed_index_ != -1; }
  const std::vector<TQvChartSlot*>& Slots() const { return slots_; }
  const TextMetrics& Metrics() const { return metrics_; }
  void MarkLayoutOutdated() { layout_outdated_ = true; }
  void Invalidate();

  TQvChart* Chart = nullptr;
  void* PopupMenu = nullptr;
  bool AutoLayout = true;
  bool AutoHeight = true;
  int32_t Columns = 1;
  int32_t Rows = 1;
  int32_t CellWidth = 72;
  int32_t RowHeight = 0;
  int32_t Border = 2;
  int32_t Margin = 2;
  int32_t Spacing = 3;
  uint32_t BackgroundColor = clBtnFaceColor;
  uint32_t SelectedColor = 0xE6FFFF;
  uint32_t NormalColor = 0xFFFFFF;
  uint32_t GapColor = clBtnFaceColor;
  uint32_t FrameColor = 0;

 private:
  static constexpr uint32_t clBtnFaceColor = 0x8000000F;
  // A press held over no cell: pending, with no cell.
  static constexpr int kPressOffCells = -2;
  friend class TQvChartSlot;

  SlotControlHost* host_;
  TextMetrics metrics_;
  std::vector<TQvChartSlot*> slots_;
  bool layout_outdated_ = false;
  std::vector<TQvChartSlot*> visible_;
  int first_shown_ = 0;
  int end_shown_ = 0;
  int selected_index_ = -1;
  int pressed_index_ = -1;
  int width_ = 0;
  int height_ = 0;
};

// Lists the visible curves of a chart that are shown in the legend: a 10 mm sample of the pen and the
// title of the curve's slot, one row each, from the start of the chart's objects.
class TQvChartLegend {
 public:
  // screen: fill the rectangle white first (a report context keeps its own background).
  void Paint(DrawBackend& dc, const DrawRect& rect, bool screen);

  TQvChart* Chart = nullptr;
  tCanvas DrawCanvas;
  tCanvasPen DrawPen{&DrawCanvas};
  tCanvasFont DrawFont{&DrawCanvas};
};

}  // namespace qv::chart
