// The application's idle handler on the Qt event loop: after the events waiting have been handled,
// a zero-interval timer runs the handler. A handler that leaves done true runs again only once some
// other event has arrived; one that sets done false runs again at once.
#pragma once

#include <QObject>
#include <QTimer>

#include "model/ui/ui_services.h"

namespace qv::gui {

class IdleSlot : public QObject {
  Q_OBJECT

 public:
  IdleSlot();
  ~IdleSlot() override;

  // Installs the handler (null for none) and returns the previous one.
  IdleHandler* Set(IdleHandler* handler);
  IdleHandler* handler() const { return handler_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Run();

  QTimer timer_;
  IdleHandler* handler_ = nullptr;
  bool waiting_for_event_ = false;
  bool filtering_ = false;
};

}  // namespace qv::gui
