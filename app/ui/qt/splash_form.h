// The splash window shown while KORAX starts in normal mode, and the Info dialog of Help > "Inf&o...".
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "app/ui/identity_presenter.h"

namespace qv::app {

// Borderless, white, always on top, centred on the screen; it closes at the second of its timer's
// first tick (1300 ms) and the main routine's request at the end of start-up.
class TSplashForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSplashForm(QWidget* owner);
  // First call: remembers the request; every later call hides and closes the window.
  void CloseAsSoonAsPossible();

  QLabel* VersionLabel() const { return version_; }
  QTimer* Timer() const { return timer_; }
  bool CloseRequested() const { return closing_.requested(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SplashClosing closing_;
  QLabel* version_ = nullptr;
  QTimer* timer_ = nullptr;
};

// The Info dialog: program name, full version, rights notices, the maker's addresses (a click opens
// them) and OK.
class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutBox(QWidget* owner);

  QLabel* VersionLabel() const { return version_; }
  QLabel* RightsLabel() const { return rights_; }
  // The icon's double-click: the rights notice gives way to the author credit.
  void ProgramIconDblClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* icon_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* rights_ = nullptr;
};

}  // namespace qv::app
