// Test support: serves a SimulatedLogger on a pseudo-terminal. The code under test opens path() as
// its serial port; a thread reads the master side in raw mode, passes every byte to the logger and
// writes the answers back. The front end keeps the slave side open itself, so the tty and its line
// settings live as long as the front end, whoever opens and closes the port in between (until a
// hang-up: the line plugged back is a new tty).
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <sys/types.h>
#include <vector>

#include "testing/simulated_logger.h"

namespace qv::testing {

class PtyFrontEnd {
 public:
  explicit PtyFrontEnd(SimulatedLogger& logger);
  ~PtyFrontEnd();
  PtyFrontEnd(const PtyFrontEnd&) = delete;
  PtyFrontEnd& operator=(const PtyFrontEnd&) = delete;

  bool ok() const { return master_ >= 0; }
  // The tty's path; another after a hang-up, as the tty of an adapter plugged back is a new one.
  const std::string& path() const { return path_; }
  // A link in a folder of the front end's own that always leads to the current tty: a device
  // node made as a link to it still exists (and still cannot be opened) between a hang-up and the
  // node's removal, as the node of a pulled adapter does.
  const std::string& link() const { return link_; }
  // Every tty of the front end, the first and each one after a hang-up, is given to this user.
  bool GiveTo(uid_t user, gid_t group);
  // The front end's own descriptor of the slave side, for looking at the line settings.
  int slave_fd() const { return slave_; }
  // While not openable, every opening of path() fails (the pseudo-terminal is locked, which holds
  // for root as well): a device node that its user cannot open yet.
  bool SetOpenable(bool openable);
  // A process that had the port open ended without closing it (killed). With a real device its
  // descriptors were the last: their close frees the tty, and the next opening gets a fresh one,
  // free of the exclusive flag (TIOCEXCL) the process had set, which would otherwise keep every
  // user but root out. Here the front end's own descriptor keeps the tty, so the flag is cleared
  // as that close would.
  void OpenerKilled();
  // Hangs the line up as a pulled USB serial adapter does, before its node goes: every descriptor
  // open on the slave side (the host's too) reads end of file, poll reports POLLHUP and writes
  // fail with EIO. The master side is closed, which any user may do (a hang-up by TIOCVHANGUP
  // would need root); the tty goes with it, and path() and link() lead to a new one that cannot
  // be opened until PlugBack. False when the line could not be hung up.
  bool HangUp();
  // The line up again, as the fresh tty of an adapter plugged back in: openable, raw, nothing
  // waiting in it. Nothing to do when it was not hung up.
  void PlugBack();
  bool HungUp() const { return hung_up_; }

  // Holds answers back until group bytes are unanswered, or until no byte has come for quiet; then
  // sends them together. Shows how a host splits a long request: a host that waits for the answers
  // of each chunk never has more than one chunk outstanding. AnsweredGroups() lists the sizes sent
  // together; GroupOverrun() tells whether bytes beyond a full group were already waiting.
  void HoldAnswers(size_t group, std::chrono::milliseconds quiet);
  std::vector<size_t> AnsweredGroups() const;
  bool GroupOverrun() const;
  // The largest number of bytes that one read of the master side returned.
  size_t LargestRead() const;

 private:
  // A new raw pseudo-terminal, given to the user of GiveTo.
  bool OpenLine(int& master, int& slave, std::string& path) const;
  bool LeadLinkTo(const std::string& path) const;
  void StartServing();
  void StopServing();
  void Serve();
  bool WriteAll(const std::string& bytes);
  void FlushHeld();

  SimulatedLogger& logger_;
  int master_ = -1;
  int slave_ = -1;
  bool hung_up_ = false;
  int wake_[2] = {-1, -1};
  std::string path_;
  std::string folder_, link_;
  uid_t user_ = static_cast<uid_t>(-1);
  gid_t group_ = static_cast<gid_t>(-1);
  std::thread thread_;

  mutable std::mutex mutex_;
  size_t hold_group_ = 0;
  std::chrono::milliseconds hold_quiet_{0};
  std::string held_;
  size_t held_count_ = 0;
  std::vector<size_t> groups_;
  bool overrun_ = false;
  size_t largest_read_ = 0;
};

}  // namespace qv::testing
