#include "chartwin/online/qt/online_poll.h"

#include <system_error>
#include <utility>

#include "model/ui/ui_services.h"

namespace qv::chartwin {

OnlinePoll::OnlinePoll(OnlineSession& session, QObject* parent) : QObject(parent), session_(session) {
  timer_.setInterval(0);
  connect(&timer_, &QTimer::timeout, this, [this] { Turn(); });
}

OnlinePoll::~OnlinePoll() {
  timer_.stop();
  // The window goes: the read's samples have nowhere to go.
  if (reading_.valid()) {
    settling_ = true;  // the read's queued end, handled meanwhile, hands nothing on
    CurrentUserInterface().RunBesideWindows(
        [this] {
          reading_.wait();
          return true;
        },
        "Waiting for the logger...");
    Take(false);
  }
}

void OnlinePoll::Start() {
  running_ = true;
  if (!reading_.valid()) timer_.start();
}

void OnlinePoll::Stop() {
  running_ = false;
  timer_.stop();
}

void OnlinePoll::Turn() {
  // Offline there is nothing to read: the poll stops until the session goes online again.
  if (session_.State() == OnlineState::Offline) {
    Stop();
    return;
  }
  if (reading_.valid()) return;
  ++polls_;
  timer_.stop();
  const int serial = ++serial_;
  try {
    // The read's end comes back to the window's thread as a queued call, dropped with this object.
    reading_ = std::async(std::launch::async, [this, serial] {
      PolledSamples polled = session_.ReadPolled();
      QMetaObject::invokeMethod(this, [this, serial] { Finish(serial); }, Qt::QueuedConnection);
      return polled;
    });
  } catch (const std::system_error&) {
    // No thread to be had: the poll runs here, its waits beside the window as every other's.
    session_.Poll();
    if (running_ && session_.State() != OnlineState::Offline) timer_.start();
  }
}

void OnlinePoll::Finish(int serial) {
  if (serial != serial_ || settling_ || !reading_.valid()) return;
  Take(true);
}

void OnlinePoll::Take(bool hand_on) {
  if (!reading_.valid()) return;
  const PolledSamples polled = reading_.get();
  if (hand_on) session_.HandlePolled(polled);
  if (running_ && session_.State() != OnlineState::Offline) {
    timer_.start();
  } else {
    Stop();
  }
}

void OnlinePoll::Settle() {
  if (!reading_.valid() || settling_) return;
  settling_ = true;
  CurrentUserInterface().RunBesideWindows(
      [this] {
        reading_.wait();
        return true;
      },
      "Waiting for the logger...");
  settling_ = false;
  Take(true);
}

}  // namespace qv::chartwin
