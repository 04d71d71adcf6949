// The parallel branch of the port link: opening and closing a directly driven parallel port, and
// the byte exchange over the proxy's routines in EPP or nibble mode. In nibble mode the device's
// answer to a byte comes back with the next byte sent, so every request ends with a byte that
// clocks out the last answer (devaccess/ppproxy/lpt_routines.h).
#include <cstdio>
#include <cstring>
#include <limits>

#include "devaccess/ppproxy/lpt_routines.h"
#include "devaccess/ppproxy/parallel_port_proxy.h"
#include "devaccess/ppproxy/parallel_port_registers.h"
#include "devman/link/comm.h"

namespace qv {
namespace {

constexpr uint8_t kIdentityStart = 0xF7;
constexpr uint8_t kPollF6 = 0xF6;
// Port type and mode bits of the port record.
constexpr int32_t kTypeExtendedControl = 4;
constexpr int32_t kTypeEppCapable = 2 | 4;
constexpr int32_t kModeEppAllowed = 2;
constexpr uint8_t kExtendedModeStandard = 0;

std::string Hex(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace

bool tComm::Unusable(std::string reason) {
  unusable_reason_ = std::move(reason);
  return false;
}

bool tComm::FindParallelPort(const PortName& port, uint16_t& base, std::string& device_path) {
  base = lpt_.base_address;
  if (!port_access_->ok()) return Unusable(port_access_->Reason());
  if (port.number == 0) {
    // A port without a number is known by its base address alone.
    if (base == 0) return Unusable("A parallel port without a number needs a base address.");
    std::optional<unsigned> index = port_access_->PortIndexOfBase(base);
    if (!index) return Unusable("The kernel lists no parallel port at base address " + Hex(base) + ".");
    device_path = ppproxy::ParallelPortListing::DevicePath(*index);
    return true;
  }
  std::string name = "LPT" + std::to_string(port.number);
  if (base == 0 && port.number > 4)
    return Unusable(name + " has no base address: only LPT1 to LPT4 take theirs from the kernel's port listing.");
  if (base == 0) base = port_access_->GetLptBase(port.number);
  if (base == 0)
    return Unusable("The kernel lists no parallel port parport" + std::to_string(port.number - 1) + " for " + name +
                    ".");
  device_path = port.device_path;
  return true;
}

bool tComm::OpenParallel(const PortName& port) {
  uint16_t base = 0;
  std::string device_path;
  if (!FindParallelPort(port, base, device_path)) return false;

  ppproxy::PortOpening opening = port_access_->OpenPort(device_path, !lpt_.ignore_windows);
  if (!opening.ok()) {
    in_use_by_other_program_ = opening.outcome == ppproxy::PortOpening::Outcome::InUse;
    return Unusable(opening.reason);
  }
  if (!port_access_->io_range().Attach(base, std::move(opening.port))) {
    in_use_by_other_program_ = true;
    return Unusable("Another link of this program drives the parallel port at base address " + Hex(base) + ".");
  }
  transport_ = Transport::Parallel;
  base_address_ = base;
  epp_ = false;
  if (lpt_.probe_only) {
    // Only asked whether the port can be used: nothing is set up.
    open_ = true;
    return true;
  }
  SetUpParallel();
  request_chunk_ = 256;
  if (command_.size() < 512) command_.resize(512);
  per_byte_time_ = 100;
  ForgetAnswers();
  StartLink();
  return true;
}

void tComm::SetUpParallel() {
  QvLptSetTimeout(settings_->LptNibbleTimeout, settings_->LptEppTimeout);
  // The high byte of the control value chooses the bits of the register to keep, the low byte the
  // bits to set: the default 0xE004 keeps bits 5-7 and sets nInit.
  saved_control_ = ReadLptRegister(ppproxy::kControlOffset);
  uint32_t value = lpt_.control_value >= 0 ? static_cast<uint32_t>(lpt_.control_value)
                                           : settings_->LptDefaultControlRegisterValue;
  uint8_t control = static_cast<uint8_t>(((value >> 8) & saved_control_) | (value & 0xFF));
  WriteLptRegister(ppproxy::kControlOffset, control);
  WriteLptRegister(ppproxy::kControlOffset, control);
  WriteLptRegister(ppproxy::kStatusOffset, 0);
  bool extended = (lpt_.port_type & kTypeExtendedControl) != 0;
  if (extended) saved_extended_control_ = ReadLptRegister(ppproxy::kExtendedControlOffset);
  lpt_set_up_ = true;

  if ((lpt_.port_type & kTypeEppCapable) && (lpt_.port_mode & kModeEppAllowed)) {
    if (extended) WriteLptRegister(ppproxy::kExtendedControlOffset, ppproxy::kExtendedModeEpp);
    // A device on an EPP port answers the start of the identity exchange at once.
    int f = LptEppReadByte(kIdentityStart);
    int six = LptEppReadByte(kPollF6);
    int b = LptEppReadByte(kPollF6);
    epp_ = f == 'F' && six == '6' && b == 'B';
  }
  if (!epp_ && extended) WriteLptRegister(ppproxy::kExtendedControlOffset, kExtendedModeStandard);
}

void tComm::CloseParallel() {
  if (base_address_ != 0) {
    // Restore only what the opening saved (a port opened to probe it changed nothing).
    if (lpt_set_up_) {
      WriteLptRegister(ppproxy::kControlOffset, saved_control_);
      WriteLptRegister(ppproxy::kStatusOffset, 0);
      WriteLptRegister(ppproxy::kDataOffset, 0);
      if (lpt_.port_type & kTypeExtendedControl)
        WriteLptRegister(ppproxy::kExtendedControlOffset, saved_extended_control_);
    }
    port_access_->io_range().Detach(base_address_);
  }
  base_address_ = 0;
  epp_ = false;
  lpt_set_up_ = false;
}

void tComm::WriteLptRegister(uint16_t offset, uint8_t value) {
  port_access_->io_range().IoWriteByte(uint32_t(base_address_) + offset, value);
}

uint8_t tComm::ReadLptRegister(uint16_t offset) {
  return port_access_->io_range().IoReadByte(uint32_t(base_address_) + offset);
}

int tComm::LptReadByte(uint8_t byte) {
  void* range = &port_access_->io_range();
  int64_t result = settings_->SavePortAccess ? QvLptReadByteSlowly(range, base_address_, byte)
                                             : QvLptReadByte(range, base_address_, byte);
  return result < 0 ? -1 : static_cast<int>(result & 0xFF);
}

int tComm::LptEppReadByte(uint8_t byte) {
  void* range = &port_access_->io_range();
  int64_t result = settings_->SavePortAccess ? QvLptEppReadByteSlowly(range, base_address_, byte)
                                             : QvLptEppReadByte(range, base_address_, byte);
  return result < 0 ? -1 : static_cast<int>(result & 0xFF);
}

int tComm::ParallelExchangeByte(uint8_t byte) {
  if (epp_) return LptEppReadByte(byte);
  // The first answer belongs to the byte sent before; the clock-out byte brings this byte's answer.
  LptReadByte(byte);
  return LptReadByte(ppproxy::kClockOut);
}

void tComm::AnswersArrived(size_t count) {
  answers_buffered_ = count;
  read_position_ = 0;
  last_request_length_ = count;
}

bool tComm::ParallelRequest(const uint8_t* bytes, size_t count) {
  if (count > std::numeric_limits<uint32_t>::max()) return false;
  ReserveAnswers(count);
  if (count == 0) {
    AnswersArrived(0);
    return true;
  }
  if (epp_) {
    void* range = &port_access_->io_range();
    uint32_t n = static_cast<uint32_t>(count);
    int64_t done = settings_->SavePortAccess ? QvLptEppReadBlockSlowly(range, base_address_, bytes, n, answers_.data())
                                             : QvLptEppReadBlock(range, base_address_, bytes, n, answers_.data());
    if (done == 0) return false;
    AnswersArrived(count);
    return true;
  }
  LptReadByte(bytes[0]);  // answers the byte before this request
  for (size_t i = 1; i <= count; ++i) {
    int answer = LptReadByte(i < count ? bytes[i] : ppproxy::kClockOut);
    if (answer < 0) return false;
    answers_[i - 1] = static_cast<uint8_t>(answer);
  }
  AnswersArrived(count);
  return true;
}

bool tComm::ParallelRequestWithTrailer(const uint8_t* bytes, size_t count, uint8_t trailer) {
  last_request_length_ = 0;
  ForgetAnswers();
  if (count > std::numeric_limits<uint32_t>::max()) return false;
  ReserveAnswers(count);
  void* range = &port_access_->io_range();
  uint32_t n = static_cast<uint32_t>(count);
  int64_t done = settings_->SavePortAccess
                     ? QvLptReadBlockSlowly(range, base_address_, bytes, n, trailer, answers_.data())
                     : QvLptReadBlock(range, base_address_, bytes, n, trailer, answers_.data());
  if (done == 0) return false;
  AnswersArrived(count);
  return true;
}

bool tComm::ParallelRequestFollowing(const uint8_t* bytes, size_t count) {
  last_request_length_ = 0;
  ForgetAnswers();
  if (count > std::numeric_limits<uint32_t>::max()) return false;
  ReserveAnswers(count);
  if (count == 0) {
    AnswersArrived(0);
    return true;
  }
  // The first byte went out as the trailer of the request before; the rest follow, and the clock-out
  // byte brings the last answer. Only bytes 1 to count - 1 are read.
  void* range = &port_access_->io_range();
  uint32_t n = static_cast<uint32_t>(count);
  int64_t done = settings_->SavePortAccess ? QvLptReadBlock2Slowly(range, base_address_, bytes + 1, n, answers_.data())
                                           : QvLptReadBlock2(range, base_address_, bytes + 1, n, answers_.data());
  if (done == 0) return false;
  AnswersArrived(count);
  return true;
}

bool tComm::ParallelRead(uint8_t* buffer, size_t count) {
  // Only answers that came are handed out; the buffer's older contents are not answers.
  if (answers_buffered_ - read_position_ < count) return false;
  if (count) std::memcpy(buffer, answers_.data() + read_position_, count);
  read_position_ += count;
  return true;
}

}  // namespace qv
