// The online session's poll as the window's idle work: a 0 ms timer that runs one poll per turn of
// the event loop, also inside the nested loops of menus and modal dialogs, so that samples keep
// arriving and drawing while the user reads a dialog.
#pragma once

#include <QObject>
#include <QTimer>

#include "chartwin/online/online_session.h"

namespace qv::chartwin {

class OnlinePoll : public QObject {
 public:
  explicit OnlinePoll(OnlineSession& session, QObject* parent = nullptr);
  void Start();
  void Stop();
  bool Running() const { return timer_.isActive(); }
  int Polls() const { return polls_; }

 private:
  void Turn();

  OnlineSession& session_;
  QTimer timer_;
  int polls_ = 0;
};

}  // namespace qv::chartwin
