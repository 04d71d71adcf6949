/*
 * Couples a word-wrapped label to a scroll area whose size hints come from the label's height at a
 * given width. Showing or hiding the label reaches the area through the event filter, which also
 * swaps the layout stretch between list and area. Two free functions fit a window to its screen.
 */
#include "gui/qt/scrolling_hint.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace qv::gui {

ScrollingHint::ScrollingHint(QBoxLayout* layout, QWidget* list, QLabel* hint, QWidget* parent)
    : QScrollArea(parent), layout_(layout), list_(list), hint_(hint) {
  setObjectName("HintArea");
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  hint_->setWordWrap(true);
  hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // setWidget takes ownership of the hint and turns its background fill on, so the fill can be
  // cleared only afterwards.
  setWidget(hint_);
  // The hint reads as part of the window, as it would without the area.
  hint_->setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  // Both start hidden (setting the widget showed the hint); the area then follows the hint.
  hint_->hide();
  setVisible(false);
  hint_->installEventFilter(this);
  layout_->addWidget(this);
}

QSize ScrollingHint::sizeHint() const {
  const int width = std::max(hint_->sizeHint().width(), 100);
  return {width, std::max(WholeHeight(isVisible() && this->width() > 0 ? this->width() : width), minimumSizeHint().height())};
}

QSize ScrollingHint::minimumSizeHint() const {
  const int lines = hint_->fontMetrics().lineSpacing() * 4;
  // Four lines are a cap: a two-line hint asks for two.
  return {100, std::min(WholeHeight(width() > 0 ? width() : 100), lines)};
}

bool ScrollingHint::eventFilter(QObject* watched, QEvent* event) {
  // Inside the hidden area the hint gets no plain Show event, but ShowToParent still arrives.
  if (watched == hint_ && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
    const bool shown = !hint_->isHidden();
    setVisible(shown);
    layout_->setStretchFactor(list_, shown ? 0 : 1);
    layout_->setStretchFactor(this, shown ? 1 : 0);
  }
  return QScrollArea::eventFilter(watched, event);
}

void ScrollingHint::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The height the hint needs follows the width.
  if (event->size().width() != event->oldSize().width()) updateGeometry();
}

int ScrollingHint::WholeHeight(int width) const {
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // The bar's width comes off even while no bar shows, so its appearance never changes the
  // wrapping: 300 wide with a 16-pixel bar wraps at 284.
  return hint_->heightForWidth(std::max(1, width - 2 * frameWidth() - bar));
}

int ScreenHeightLimit(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen ? screen->availableGeometry().height() - kTitleBarAllowance : QWIDGETSIZE_MAX;
}

void GrowWithinScreen(QWidget& window, int wanted) {
  wanted = std::min(wanted, ScreenHeightLimit(window));
  if (wanted > window.height()) window.resize(window.width(), wanted);
  if (const QScreen* screen = window.screen()) {
    const QRect area = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    // A frame 20 pixels too low moves up 20, but not past the area's top.
    if (frame.bottom() > area.bottom())
      window.move(window.x(), std::max(area.top(), window.y() - (frame.bottom() - area.bottom())));
  }
}

}  // namespace qv::gui
