/*
 * Runs one idle handler from a zero-interval single-shot timer. Set arms the timer and filters the
 * application's events while a handler is installed. Run calls the handler, then either starts the
 * timer again or sets waiting_for_event_, which leaves it to eventFilter to start the timer at the
 * next event for another object.
 */
#include "gui/qt/idle_slot.h"

#include <QCoreApplication>

namespace qv::gui {

IdleSlot::IdleSlot() {
  timer_.setInterval(0);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &IdleSlot::Run);
}

IdleSlot::~IdleSlot() {
  if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

IdleHandler* IdleSlot::Set(IdleHandler* handler) {
  IdleHandler* previous = handler_;
  handler_ = handler;
  QCoreApplication* application = QCoreApplication::instance();
  if (handler_ && !filtering_ && application) {
    application->installEventFilter(this);
    filtering_ = true;
  } else if (!handler_ && filtering_ && application) {
    application->removeEventFilter(this);
    filtering_ = false;
  }
  // A newly set handler gets its first run without waiting for an event, even when the previous
  // one had reported done.
  waiting_for_event_ = false;
  if (handler_) {
    timer_.start();
  } else {
    timer_.stop();
  }
  return previous;
}

bool IdleSlot::eventFilter(QObject* watched, QEvent* event) {
  // Any event other than the slot's own timer means the program was busy again.
  if (waiting_for_event_ && watched != &timer_ && watched != this) {
    waiting_for_event_ = false;
    timer_.start();
  }
  return QObject::eventFilter(watched, event);
}

void IdleSlot::Run() {
  if (!handler_) return;
  bool done = true;
  handler_->OnIdle(done);
  if (!handler_) return;  // the handler removed itself
  if (done) {
    waiting_for_event_ = true;
  } else {
    timer_.start();
  }
}

}  // namespace qv::gui
