#include "chartwin/online/qt/online_poll.h"

#include "gui/qt/qt_user_interface.h"

namespace qv::chartwin {

OnlinePoll::OnlinePoll(OnlineSession& session, QObject* parent) : QObject(parent), session_(session) {
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { Turn(); });
}

void OnlinePoll::Start() { timer_.start(); }
void OnlinePoll::Stop() { timer_.stop(); }

void OnlinePoll::Turn() {
  // Offline there is nothing to read: the timer stops until the session goes online again.
  if (session_.State() == OnlineState::Offline) {
    timer_.stop();
    return;
  }
  ++polls_;
  // The poll's waits on the logger come one after another for as long as the chart is online: no
  // wait window stands over the chart for them, and its keys are handled between two polls.
  gui::BackgroundWaits background;
  session_.Poll();
}

}  // namespace qv::chartwin
