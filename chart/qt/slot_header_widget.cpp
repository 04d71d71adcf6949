/*
 * Connects a slot control, which holds the layout and input logic of the header strip, to a Qt
 * widget. Resizes and font changes give the control new bounds together with freshly measured text
 * metrics; mouse and key events are translated to the chart's terms and passed on. The control
 * answers through its host interface, asking for repaints, a new height or a popup menu. Measuring
 * and painting select the font the same way, so layout and picture agree. The legend at the end
 * paints straight through a backend, on its window or into a report.
 */
#include "chart/qt/slot_header_widget.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <optional>

#include "chart/draw/qt/painter_backend.h"
#include "chart/qt/qt_input.h"

namespace qv::chart {

namespace {

// Draws on a painter with the slot font selected.
class FontedBackend {
 public:
  // QRect::right() and bottom() name the last pixel inside, hence the + 1 for exclusive edges: a
  // rectangle 200 wide at 0 has right() 199 and passes 200.
  FontedBackend(QPainter& painter, const QRect& rect, int dpi_x, int dpi_y, const tFontData& font)
      : backend_(painter, {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1}, dpi_x, dpi_y) {
    canvas_.Attach(&backend_);
    font_.SetDC(&backend_);
    font_.SetFont(font);
  }
  PainterBackend& Backend() { return backend_; }
  const TextMetrics& Metrics() const { return font_.Metrics(); }

 private:
  // The order matters: font_ is built from canvas_, and both are attached to backend_, which as
  // the first member is destroyed last.
  PainterBackend backend_;
  tCanvas canvas_;
  tCanvasFont font_{&canvas_};
};

}  // namespace

SlotHeaderWidget::SlotHeaderWidget(QWidget* parent)
    : QWidget(parent), control_(std::make_unique<TQvChartSlotControl>(this)) {
  font_.SetFaceName("Arial");
  font_.LogFont.Weight = 400;
  font_.LogFont.CharSet = 1;
  font_.Size = 800;
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Ends the control while the widget it was given as host is still whole.
SlotHeaderWidget::~SlotHeaderWidget() { control_.reset(); }

void SlotHeaderWidget::SetSlotFont(const tFontData& font) {
  font_ = font;
  control_->SetBounds(width(), height(), MeasureFont());
  update();
}

// Metrics need a painter, so a one-pixel image serves; the widget's own dpi is passed, as in
// paintEvent.
TextMetrics SlotHeaderWidget::MeasureFont() const {
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter painter(&scratch);
  FontedBackend fonted(painter, scratch.rect(), logicalDpiX(), logicalDpiY(), font_);
  return fonted.Metrics();
}

QSize SlotHeaderWidget::sizeHint() const {
  // With margin 2, text height 15, spacing 4 and border 1 the height is 4 + 45 + 4 + 1 = 54.
  const int row = 2 * control_->Margin + 3 * MeasureFont().height + control_->Spacing;
  return {control_->Border + control_->Columns * control_->StepX(), row + control_->Border};
}

void SlotHeaderWidget::SetEnclosingHeight(int height) {
  // At most half the screen: the rows of thousands of slots would make the window far taller than
  // any screen (and its every paint as large); the rows beyond are reached with the selection.
  const QScreen* shown_on = screen();
  if (shown_on != nullptr) height = std::min(height, std::max(1, shown_on->availableGeometry().height() / 2));
  // A height already in place is skipped, since setting one leads to resizeEvent and a new layout.
  if (height != this->height()) setFixedHeight(height);
}

void SlotHeaderWidget::PopupMenu(void* menu, int x, int y) {
  // The pointer must have been a QMenu* when it became void*, because this cast adjusts nothing.
  // The position is in widget coordinates.
  if (menu != nullptr) static_cast<QMenu*>(menu)->popup(mapToGlobal(QPoint(x, y)));
}

bool SlotHeaderWidget::RepaintSlotValue(int k) {
  TQvChartSlot* slot = control_->VisibleSlotAt(control_->FirstShown() + k);
  if (slot == nullptr) return false;
  const DrawRect cell = control_->CellRect(k);
  const int h = control_->Metrics().height;
  // The value is the second text line: a cell top of 4 and a text height of 15 repaint rows 19 to
  // 33.
  update(cell.left, cell.top + h, control_->CellWidth, h);
  return true;
}

void SlotHeaderWidget::resizeEvent(QResizeEvent*) { control_->SetBounds(width(), height(), MeasureFont()); }

void SlotHeaderWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  FontedBackend fonted(painter, rect(), logicalDpiX(), logicalDpiY(), font_);
  // The cells outside the area to paint are neither measured nor drawn.
  const QRect area = event->rect();
  fonted.Backend().SetClipRect({area.left(), area.top(), area.left() + area.width(), area.top() + area.height()});
  // A cell too narrow for its texts grows (and the whole strip is painted again).
  control_->FitCellWidth(fonted.Backend());
  control_->Paint(fonted.Backend());
}

void SlotHeaderWidget::mousePressEvent(QMouseEvent* event) {
  if (const auto button = ButtonOf(event->button())) {
    control_->MouseDown(*button, ShiftOf(event->modifiers()), event->position().toPoint().x(), event->position().toPoint().y());
  }
}

void SlotHeaderWidget::mouseMoveEvent(QMouseEvent* event) {
  control_->MouseMove(ShiftOf(event->modifiers()), event->position().toPoint().x(), event->position().toPoint().y());
}

void SlotHeaderWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (const auto button = ButtonOf(event->button())) {
    control_->MouseUp(*button, ShiftOf(event->modifiers()), event->position().toPoint().x(), event->position().toPoint().y());
  }
}

void SlotHeaderWidget::keyPressEvent(QKeyEvent* event) {
  int key = VirtualKeyOf(event->key());
  if (key < 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  Qt::KeyboardModifiers modifiers = event->modifiers();
  // Qt reports Shift+Tab as a key of its own, so Shift is added for the control to see the
  // direction.
  if (event->key() == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
  control_->KeyDown(key, ShiftOf(modifiers));
  // A key that is 0 after KeyDown stops here; others go to QWidget, whose default leaves them to
  // the parent.
  if (key != 0) QWidget::keyPressEvent(event);
}

// A child hidden explicitly stays hidden when its parent is shown.
LegendWidget::LegendWidget(QWidget* parent) : QWidget(parent) { setVisible(false); }

void LegendWidget::paintTo(QPainter& painter, const QRect& rect, int dpi) {
  const DrawRect area{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
  PainterBackend backend(painter, area, dpi, dpi);
  legend_.Paint(backend, area, false);
}

void LegendWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const DrawRect area{0, 0, width(), height()};
  PainterBackend backend(painter, area, logicalDpiX(), logicalDpiY());
  legend_.Paint(backend, area, true);
}

}  // namespace qv::chart
