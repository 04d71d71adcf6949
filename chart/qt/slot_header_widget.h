// The strip of slot headers above a chart: the slot control's logic on a widget. Tab and the arrow
// keys reach it (it takes keyboard focus and handles Tab itself); keys go on to the chart.
#pragma once

#include <QWidget>

#include "chart/core/chart_slots.h"
#include "chart/draw/canvas.h"

namespace qv::chart {

class SlotHeaderWidget : public QWidget, public SlotControlHost {
 public:
  explicit SlotHeaderWidget(QWidget* parent = nullptr);
  ~SlotHeaderWidget() override;

  TQvChartSlotControl& Control() { return *control_; }
  // The font of the cells (the chart window's slot font).
  void SetSlotFont(const tFontData& font);
  const tFontData& SlotFont() const { return font_; }
  // Repaints the value line of shown cell k (online display); false without a slot there.
  bool RepaintSlotValue(int k);

  // One row of cells until the layout sets the height.
  QSize sizeHint() const override;

  void Invalidate() override { update(); }
  void SetEnclosingHeight(int height) override;
  void PopupMenu(void* menu, int x, int y) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  TextMetrics MeasureFont() const;

  tFontData font_;
  std::unique_ptr<TQvChartSlotControl> control_;
};

// The legend of a chart, hidden on its window; reports paint it into their own devices.
class LegendWidget : public QWidget {
 public:
  explicit LegendWidget(QWidget* parent = nullptr);

  TQvChartLegend& Legend() { return legend_; }
  void SetChart(TQvChart* chart) { legend_.Chart = chart; }
  // Paints into a report context: the rectangle in the painter's device pixels, no background.
  void paintTo(QPainter& painter, const QRect& rect, int dpi);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TQvChartLegend legend_;
};

}  // namespace qv::chart
