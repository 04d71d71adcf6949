/*
 * Opens a port by name, sets it up and exchanges request bytes for answer bytes, choosing by
 * transport_ between a serial line handled here and the parallel and USB routines. Request sends
 * bytes and either gathers their answers in answers_ or leaves them in the port's queue; Read then
 * hands them out from whichever place holds them. A failed serial exchange marks the input as
 * unreliable, and the next Request waits for the line to settle before it sends. Open closes what
 * was open first, and Close puts the saved line settings back.
 */
#include "devman/link/comm.h"

#include "devman/link/pelix_device.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

namespace qv {

// For example, "\\.\com2:9600,n,8,1" skips to "com2", reads number 2, drops the ":" and keeps
// "9600,n,8,1" as the settings text; the path becomes "/dev/ttyS1". "COM" without digits gives
// number 0 and no path, which Open refuses.
std::optional<PortName> ParsePortName(std::string_view name) {
  PortName port;
  if (!name.empty() && name.front() == '/') {
    size_t comma = name.find(',');
    port.kind = PortKind::Serial;
    // A device path carries no port number, but Open rejects number 0, so any non-zero value is
    // needed here.
    port.number = 1;
    port.device_path = std::string(name.substr(0, comma));
    if (comma != std::string_view::npos) port.line_settings = std::string(name.substr(comma + 1));
    return port;
  }
  // Windows-style names are limited by the buffer they were built in.
  if (name.size() > 35) return std::nullopt;
  size_t start = 0;
  while (start < name.size() && !std::isalpha(static_cast<unsigned char>(name[start]))) ++start;
  std::string_view rest = name.substr(start);
  std::string base;
  if (rest.size() >= 3) {
    size_t pos = 3;
    uint64_t number = 0;
    while (pos < rest.size() && std::isdigit(static_cast<unsigned char>(rest[pos]))) {
      // The value sticks at 0xFFFFFFFF, so a long run of digits cannot wrap round to a small,
      // valid-looking port number.
      number = std::min<uint64_t>(number * 10 + uint64_t(rest[pos] - '0'), 0xFFFFFFFF);
      ++pos;
    }
    port.number = static_cast<uint32_t>(number);
    base = std::string(rest.substr(0, pos));
    // The character at pos is dropped whatever it is, so ":" and "," separate equally well.
    if (pos < rest.size()) port.line_settings = std::string(rest.substr(pos + 1));
  } else {
    // With fewer than three characters the base cannot match a kind below, so the port stays
    // PortKind::Other.
    size_t comma = rest.find(',');
    base = std::string(rest.substr(0, comma));
    if (comma != std::string_view::npos) port.line_settings = std::string(rest.substr(comma + 1));
  }
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string kind = base.substr(0, 3);
  if (kind == "COM") port.kind = PortKind::Serial;
  else if (kind == "LPT") port.kind = PortKind::Parallel;
  if (port.number > 0 && port.kind == PortKind::Serial) port.device_path = "/dev/ttyS" + std::to_string(port.number - 1);
  if (port.number > 0 && port.kind == PortKind::Parallel)
    port.device_path = "/dev/parport" + std::to_string(port.number - 1);
  return port;
}

// Only the addresses are kept, so both objects must outlive the link.
tComm::tComm(const LinkSettings& settings, DirectPortAccess& port_access)
    : settings_(&settings), port_access_(&port_access) {}

tComm::~tComm() { Close(); }

// The USB test comes before the parsing, because ParsePortName knows only COM and LPT and would
// give such a name no device. Each path that fails after the port was opened must leave transport_
// at None, or later calls would use a closed port.
bool tComm::Open(std::string_view name, const DCB* line_settings, const LptParameters* lpt) {
  in_use_by_other_program_ = false;
  Close();
  if (IsUsbPortName(name)) return OpenUsbLogger();
  lpt_ = lpt ? *lpt : LptParameters{};
  unusable_reason_.clear();
  std::optional<PortName> port = ParsePortName(name);
  if (!port) return false;
  if (port->kind == PortKind::Parallel) return OpenParallel(*port);
  if (port->number == 0) return false;
  // USB storage loggers have a transport of their own; only serial devices here.
  if (port->kind != PortKind::Serial || port->device_path.empty()) return false;
  if (!OpenSerial(*port)) return false;
  // A probe skips this step, so settings_saved_ stays false and Close writes no line settings
  // back.
  if (!lpt_.probe_only) ConfigureSerial(*port, line_settings);
  // ConfigureSerial returns nothing; a closed port is its only sign that the tty refused all
  // settings.
  if (!port_.IsOpen()) {
    transport_ = Transport::None;
    return false;
  }
  if (lpt_.probe_only) {
    // Only asked whether the port can be opened: nothing is set up.
    open_ = true;
    return true;
  }
  StartLink();
  return true;
}

void tComm::StartLink() {
  device_frame_size_ = 2;
  block_mode_ = -1;
  block_speed_ = 0;
  block_chunk_ = 510;
  open_ = true;
}

bool tComm::OpenSerial(const PortName& port) {
  switch (port_.Open(port.device_path)) {
    case SerialPort::OpenResult::Opened:
      break;
    case SerialPort::OpenResult::InUse:
      in_use_by_other_program_ = true;
      return false;
    case SerialPort::OpenResult::Failed:
      return false;
  }
  transport_ = Transport::Serial;
  return true;
}

void tComm::ConfigureSerial(const PortName& port, const DCB* line_settings) {
  request_chunk_ = 256;
  if (command_.size() < 512) command_.resize(512);

  // The snapshot must be taken before anything is changed: Close restores it, and the fallback
  // settings below are derived from it.
  settings_saved_ = port_.GetAttributes(saved_settings_);
  DCB current = DcbFromTermios(saved_settings_);
  DCB wanted = current;
  if (line_settings && line_settings->DCBlength != 0) {
    wanted = *line_settings;
  } else if (!port.line_settings.empty()) {
    // A text that does not parse leaves the current settings, as the port would keep them.
    BuildCommDCB(port.line_settings, wanted);
  }
  wanted.fTXContinueOnXoff = true;
  // Settings the tty cannot take leave its current line parameters, still in raw mode: the link
  // must never talk through a cooked terminal.
  if (!port_.SetCommState(wanted) && !port_.SetCommState(current)) {
    port_.Close();
    return;
  }
  ApplyOpeningTimeouts();
  // Since answers are matched to requests only by their count, a single stale byte left in the
  // queue would shift every later answer by one.
  port_.Purge(true, true);
  ForgetAnswers();
  read_deadline_.reset();
}

void tComm::ApplyOpeningTimeouts() {
  if (settings_->ComAlternativeTimeout) {
    per_byte_time_ = 200;
    // In the Win32 meaning of these fields, a maximum read interval with both read totals at zero
    // makes a read return at once with what is queued. The waiting is then done in ReadBytes,
    // against the deadline that WriteBytes sets.
    port_.SetTimeouts({kMaxDword, 0, 0, 200, 0});
  } else {
    per_byte_time_ = 0;
    // Here the port itself waits, with 200 ms for each byte asked for: a read of 5 bytes may take
    // up to 1000 ms in all.
    port_.SetTimeouts({200, 200, 0, 200, 0});
  }
}

void tComm::Close() {
  if (transport_ == Transport::Parallel) CloseParallel();
  if (pelix_) pelix_->Close();  // the logger object stays for the next opening
  if (port_.IsOpen()) {
    // The settings can only be written while the descriptor is open, so this precedes the closing.
    if (settings_saved_) port_.SetAttributes(saved_settings_);
    port_.Close();
  }
  settings_saved_ = false;
  input_unreliable_ = false;
  transport_ = Transport::None;
  ForgetAnswers();
  open_ = false;
}

// With ComAlternativeTimeout the caller's read interval becomes the per-byte time of later
// deadlines and the read totals are ignored; the port keeps its immediate reads and takes only the
// write time-outs.
bool tComm::SetTimeouts(const COMMTIMEOUTS& timeouts) {
  if (DrivenDirectly()) {
    // The port routines keep their own time-outs; only the per-byte time is the link's.
    if (settings_->ComAlternativeTimeout) per_byte_time_ = timeouts.ReadIntervalTimeout;
    return true;
  }
  if (!port_.IsOpen()) return false;
  if (settings_->ComAlternativeTimeout) {
    per_byte_time_ = timeouts.ReadIntervalTimeout;
    return port_.SetTimeouts(
        {kMaxDword, 0, 0, timeouts.WriteTotalTimeoutMultiplier, timeouts.WriteTotalTimeoutConstant});
  }
  return port_.SetTimeouts(timeouts);
}

void tComm::SetTimeout(uint32_t ms) {
  // Kept even when the port refuses the time-outs, because SettleInput measures its quiet time by
  // it.
  timeout_ms_ = ms;
  SetTimeouts({ms, ms, 0, ms, 0});
}

// Input and buffered answers are dropped even when the settings are refused, so fetch outstanding
// answers before calling.
bool tComm::SetCommParameters(const DCB& dcb) {
  if (transport_ != Transport::Serial || !port_.IsOpen()) return false;
  DCB wanted = dcb;
  wanted.fTXContinueOnXoff = true;
  bool applied = port_.SetCommState(wanted);
  port_.Purge(true, true);
  ForgetAnswers();
  return applied;
}

uint32_t tComm::GetBaudrate() {
  if (transport_ == Transport::UsbLogger) return UsbLineSpeed();
  if (transport_ != Transport::Serial) return 0;
  DCB dcb;
  if (!port_.GetCommState(dcb)) return 0;
  return dcb.BaudRate;
}

bool tComm::SetBaudrate(uint32_t baud) {
  if (DrivenDirectly()) return true;  // a parallel port has no speed
  if (transport_ != Transport::Serial || !port_.IsOpen()) return false;
  DCB dcb;
  if (!port_.GetCommState(dcb)) return false;
  // Returning before the purge keeps answers that are still queued when the speed does not change.
  if (dcb.BaudRate == baud) return true;
  dcb.BaudRate = baud;
  dcb.fTXContinueOnXoff = true;
  bool applied = port_.SetCommState(dcb);
  port_.Purge(true, true);
  return applied;
}

void tComm::Purge(unsigned mode) {
  if (transport_ == Transport::Serial && port_.IsOpen())
    port_.Purge((mode & kPurgeReceive) != 0, (mode & kPurgeTransmit) != 0);
  // Buffered answers go whatever the mode bits say, even when only the transmit side is purged.
  ForgetAnswers();
}

void tComm::SettleInput() {
  input_unreliable_ = false;
  if (!port_.IsOpen()) return;
  // A time-out of 200 ms asks for 200 ms of quiet and gives up after 800 ms; one of 5000 ms is cut
  // to 1000 ms, so the wait ends after about 4 s even on a line that never falls silent.
  const auto quiet = std::chrono::milliseconds(std::clamp<uint32_t>(timeout_ms_, 10, 1000));
  const Clock::time_point give_up = Clock::now() + 4 * quiet;
  Clock::time_point last_change = Clock::now();
  size_t queued = port_.QueuedInput();
  while (Clock::now() - last_change < quiet && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const size_t now = port_.QueuedInput();
    if (now != queued) {
      queued = now;
      last_change = Clock::now();
    }
  }
  port_.Purge(true, false);
  ForgetAnswers();
  read_deadline_.reset();
}

// Only the counters are reset; answers_ keeps its size for the next request.
void tComm::ForgetAnswers() {
  answers_buffered_ = 0;
  read_position_ = 0;
}

void tComm::FailSerialTransfer() {
  // The purge drops only what has already arrived. The flag covers bytes still on their way and
  // makes the next Request call SettleInput.
  input_unreliable_ = true;
  port_.Purge(true, true);
  read_deadline_.reset();
  ForgetAnswers();
}

// The result is an int so that the answer 0xFF, returned as 255, stays distinct from the failure
// value -1.
int tComm::ExchangeByte(uint8_t byte) {
  if (DrivenDirectly()) return ParallelExchangeByte(byte);
  uint8_t answer;
  if (transport_ == Transport::UsbLogger) {
    if (!WriteBytes(&byte, 1) || !ReadBytes(&answer, 1)) return -1;
    return answer;
  }
  if (transport_ != Transport::Serial) return -1;
  if (settings_->ComAlternativeTimeout) {
    if (!WriteBytes(&byte, 1) || !ReadBytes(&answer, 1)) return -1;
    return answer;
  }
  // Send the byte, wait until it has left, then wait for its one answer.
  if (!port_.Write(&byte, 1) || !port_.Drain() || port_.Read(&answer, 1, AbandonCheck()) != 1) {
    port_.Purge(true, true);
    input_unreliable_ = true;
    return -1;
  }
  return answer;
}

bool tComm::WriteBytes(const uint8_t* bytes, size_t count) {
  if (transport_ == Transport::UsbLogger) return UsbWriteBytes(bytes, count);
  if (transport_ != Transport::Serial) return false;
  if (!port_.Write(bytes, count)) {
    FailSerialTransfer();
    return false;
  }
  // The deadline grows with the count: 10 bytes at 200 ms each allow 2000 ms from the end of the
  // write. The 64-bit product cannot overflow for long requests.
  if (settings_->ComAlternativeTimeout)
    read_deadline_ = Clock::now() + std::chrono::milliseconds(uint64_t(count) * per_byte_time_);
  return true;
}

bool tComm::ReadBytes(uint8_t* buffer, size_t count) {
  if (transport_ == Transport::UsbLogger) return UsbReadBytes(buffer, count, kUsbByteTimeout);
  if (transport_ != Transport::Serial) return false;
  if (count == 0) return true;
  if (settings_->ComAlternativeTimeout) {
    // The port's reads return at once: wait here until the answers are queued or the deadline passed.
    while (port_.QueuedInput() != count && read_deadline_ && Clock::now() < *read_deadline_ && !TransferAbandoned())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A short read fails as a whole, and buffer may then hold some of the bytes.
  if (port_.Read(buffer, count, AbandonCheck()) != count) {
    port_.Purge(true, true);
    input_unreliable_ = true;
    return false;
  }
  return true;
}

// The returned function captures this, so it must not outlive the link. An empty function means
// that the read has nothing to ask.
std::function<bool()> tComm::AbandonCheck() {
  if (!abandonable_) return {};
  return [this] { return TransferAbandoned(); };
}

bool tComm::SendRestOfAbandoned(const uint8_t* rest, size_t count) {
  // An ordinary time-out sends nothing more; the remaining bytes go out only when the transfer was
  // abandoned.
  if (count > 0 && TransferAbandoned()) port_.Write(rest, count);
  return false;
}

bool tComm::ReserveAnswers(size_t count) {
  // Growing may move the storage, so take answers_.data() only after this call.
  if (answers_.size() < count) answers_.resize(count);
  return true;
}

// last_request_length_ and answers_buffered_ are set only once the whole request succeeded, so a
// failure part way leaves no answers to hand out. A chunk size of 0 turns chunking off.
bool tComm::Request(const uint8_t* bytes, size_t count) {
  last_request_length_ = 0;
  ForgetAnswers();
  if (DrivenDirectly()) return ParallelRequest(bytes, count);
  if (transport_ == Transport::UsbLogger) return UsbRequest(bytes, count);
  if (transport_ != Transport::Serial) return false;
  if (input_unreliable_) SettleInput();
  if (settings_->ComByteMode) {
    ReserveAnswers(count);
    for (size_t i = 0; i < count; ++i) {
      if (!WriteBytes(bytes + i, 1)) return false;
      if (!ReadBytes(answers_.data() + i, 1)) return SendRestOfAbandoned(bytes + i + 1, count - i - 1);
    }
    answers_buffered_ = count;
  } else if (count > request_chunk_ && request_chunk_ > 0) {
    // Long requests go out in chunks, each chunk's answers read before the next is sent.
    ReserveAnswers(count);
    // With chunks of 256, a request of 600 bytes goes out as 256, 256 and 88. If the second read
    // fails because the transfer was abandoned, the 88 bytes from offset 512 are still sent.
    for (size_t offset = 0; offset < count; offset += request_chunk_) {
      size_t chunk = std::min(request_chunk_, count - offset);
      if (!WriteBytes(bytes + offset, chunk)) return false;
      if (!ReadBytes(answers_.data() + offset, chunk))
        return SendRestOfAbandoned(bytes + offset + chunk, count - offset - chunk);
    }
    answers_buffered_ = count;
  } else {
    // The answers stay in the port's receive queue until Read.
    if (!WriteBytes(bytes, count)) return false;
  }
  last_request_length_ = count;
  return true;
}

bool tComm::Read(uint8_t* buffer, size_t count) {
  if (DrivenDirectly()) return ParallelRead(buffer, count);
  if (transport_ != Transport::Serial && transport_ != Transport::UsbLogger) return false;
  // read_position_ must not pass answers_buffered_, or the unsigned difference would wrap and let
  // the copy run past the answers.
  if (answers_buffered_ - read_position_ >= count) {
    if (count) std::memcpy(buffer, answers_.data() + read_position_, count);
    read_position_ += count;
    return true;
  }
  if (transport_ == Transport::UsbLogger) return UsbReadBytes(buffer, count, kUsbAnswerTimeout);
  return ReadBytes(buffer, count);
}

bool tComm::RequestWithTrailer(const uint8_t* bytes, size_t count, uint8_t trailer) {
  // The trailer only clocks out the last answer on a nibble-mode parallel port.
  if (DrivenDirectly() && !epp_) return ParallelRequestWithTrailer(bytes, count, trailer);
  return Request(bytes, count);
}

// In nibble mode the first byte is not sent here, so this must follow a RequestWithTrailer whose
// trailer was bytes[0]. Elsewhere that trailer was never sent, and the plain Request sends all
// bytes.
bool tComm::RequestFollowing(const uint8_t* bytes, size_t count) {
  if (DrivenDirectly() && !epp_) return ParallelRequestFollowing(bytes, count);
  return Request(bytes, count);
}

}  // namespace qv
