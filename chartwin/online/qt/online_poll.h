// The online session's poll as the window's idle work: a 0 ms timer that starts one poll per turn of
// the event loop, also inside the nested loops of menus and modal dialogs, so that samples keep
// arriving and drawing while the user reads a dialog. The poll's exchange with the logger runs on a
// thread of its own while the window's thread goes on with its events (keys, clicks, painting); what
// it read is handed to the session on the window's thread when it is done, and the next poll starts.
#pragma once

#include <QObject>
#include <QTimer>

#include <future>

#include "chartwin/online/online_session.h"

namespace qv::chartwin {

class OnlinePoll : public QObject {
 public:
  explicit OnlinePoll(OnlineSession& session, QObject* parent = nullptr);
  // Waits for a read still under way; what it read is dropped.
  ~OnlinePoll() override;
  OnlinePoll(const OnlinePoll&) = delete;
  OnlinePoll& operator=(const OnlinePoll&) = delete;

  void Start();
  void Stop();
  bool Running() const { return running_; }
  int Polls() const { return polls_; }
  // Waits, beside the window's thread, for the read under way and hands what it read to the session:
  // whatever else uses the session or its logger comes after it.
  void Settle();

 private:
  void Turn();
  // The read of the given serial is done.
  void Finish(int serial);
  // Hands the read under way (done) to the session, or drops it.
  void Take(bool hand_on);

  OnlineSession& session_;
  QTimer timer_;
  int polls_ = 0;
  bool running_ = false;
  std::future<PolledSamples> reading_;
  int serial_ = 0;
  bool settling_ = false;
};

}  // namespace qv::chartwin
