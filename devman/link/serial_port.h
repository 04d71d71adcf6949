// One open serial device (a tty), with the calls the port link makes of a Windows serial port:
// line settings as a DCB, Windows-style time-outs, whole writes, timed reads, the receive queue and
// purging. A port is held exclusively: TIOCEXCL keeps other openers out, and an advisory lock
// (flock) on the device keeps out every process that locks too, root included, since TIOCEXCL does
// not stop root.
//
// A line that hangs up (a USB serial adapter pulled out hangs up its open tty before its node goes:
// poll reports POLLHUP, reads find nothing, writes fail with EIO) is remembered until the port is
// closed: what failed then failed because the device went, not because it did not answer.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "devman/link/line_settings.h"

namespace qv {

class SerialPort {
 public:
  enum class OpenResult { Opened, InUse, Failed };

  SerialPort() = default;
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens path for reading and writing and takes it exclusively. InUse when another program holds it.
  OpenResult Open(const std::string& path);
  // Releases the exclusive hold and closes. Restoring settings is the caller's job.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The open port's file descriptor, -1 when closed.
  int Descriptor() const { return fd_; }

  bool GetAttributes(termios& settings) const;
  bool SetAttributes(const termios& settings);
  bool GetCommState(DCB& dcb) const;
  // Applies dcb (raw mode); also sets the DTR and RTS lines where dcb switches them on or off.
  bool SetCommState(const DCB& dcb);
  bool SetTimeouts(const COMMTIMEOUTS& timeouts);
  const COMMTIMEOUTS& timeouts() const { return timeouts_; }

  // Writes all bytes within the write time-outs; false on a short or failed write.
  bool Write(const uint8_t* bytes, size_t count);
  // Waits until the bytes written have left the port.
  bool Drain();
  // Reads up to count bytes within the read time-outs and returns how many came. abandon, when
  // given, is asked while the read waits, at every byte and at least every kAbandonCheck: true ends
  // the read there with what came.
  size_t Read(uint8_t* buffer, size_t count, const std::function<bool()>& abandon = {});
  static constexpr int kAbandonCheck = 50;  // milliseconds
  // Bytes waiting in the receive queue.
  size_t QueuedInput() const;
  void Purge(bool receive, bool transmit);
  // The line hung up since the port was opened.
  bool HungUp() const { return hung_up_; }

 private:
  // Notes a hang-up when error is one that a tty whose device went gives.
  void NoteError(int error);
  void NotePoll(short revents);

  int fd_ = -1;
  bool hung_up_ = false;
  COMMTIMEOUTS timeouts_;
};

}  // namespace qv
