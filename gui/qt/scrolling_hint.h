// A hint that names what a window lists (folders, ports), which may be many and long: it sits below
// the list in a frameless area that scrolls when the window is too low for all of it, so that the
// window and its buttons stay on the screen at any scale.
#pragma once

#include <QScrollArea>

class QBoxLayout;
class QLabel;

namespace qv::gui {

// Kept free below a window's height for the title bar the desktop adds.
inline constexpr int kTitleBarAllowance = 40;

class ScrollingHint : public QScrollArea {
 public:
  // Puts the word-wrapped hint into a new area (object name "HintArea") added to layout, where list
  // is too. The area shows and hides with the hint (the binder sets the hint's visibility); while it
  // shows, it takes the room the list would grow into.
  ScrollingHint(QBoxLayout* layout, QWidget* list, QLabel* hint, QWidget* parent);

  // The height the whole hint needs at the area's width; at least four lines of it.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The height of the whole hint at the width, less the scroll bar's (that it then needs none).
  int WholeHeight(int width) const;

  QBoxLayout* layout_;
  QWidget* list_;
  QLabel* hint_;
};

// The highest a window may be on its screen: the screen's height less the title bar's room.
int ScreenHeightLimit(const QWidget& window);

// Makes the window as high as wanted where its screen allows (never lower than it is), and moves it
// up so that its frame stays on the screen.
void GrowWithinScreen(QWidget& window, int wanted);

}  // namespace qv::gui
