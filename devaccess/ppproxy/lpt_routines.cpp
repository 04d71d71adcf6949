/*
 * Exchanges bytes with the device, singly or in blocks, by nibble handshake or by EPP cycles. The
 * block routines repeat their mode's single exchange and, when they fail, leave the answers stored
 * so far in the buffer. The two time-outs are shared by all threads and ports of the process;
 * WaitForAck applies the nibble one.
 */
#include "devaccess/ppproxy/lpt_routines.h"

#include <atomic>
#include <optional>

namespace qv::ppproxy {
namespace {

std::atomic<uint32_t> nibble_timeout{65536};
std::atomic<uint32_t> epp_timeout{65536};

// Status bits that carry answer bits 0 to 3.
constexpr uint8_t kNibbleLines[4] = {0x08, 0x10, 0x20, 0x80};

uint8_t NibbleFromStatus(uint8_t status) {
  uint8_t nibble = 0;
  for (int bit = 0; bit < 4; ++bit)
    if (status & kNibbleLines[bit]) nibble = static_cast<uint8_t>(nibble | (1 << bit));
  return nibble;
}

// Polls the status until nAck reads as wanted; the status read that showed it, or nothing when the
// time-out ran out. Slowly, two reads in a row must agree.
std::optional<uint8_t> WaitForAck(ParallelPortRegisters& port, bool released, bool slowly) {
  uint8_t wanted = released ? kStatusAck : 0;
  // Read once, so a new time-out takes effect from the next wait. With 0 the wait fails without
  // reading the status.
  uint32_t polls = nibble_timeout.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < polls; ++i) {
    uint8_t status = port.ReadStatus();
    if ((status & kStatusAck) != wanted) continue;
    if (slowly) {
      uint8_t again = port.ReadStatus();
      if ((again & kStatusAck) != wanted) continue;
      status = again;
    }
    return status;
  }
  return std::nullopt;
}

}  // namespace

void SetLptTimeouts(uint32_t nibble_polls, uint32_t epp_microseconds) {
  nibble_timeout.store(nibble_polls, std::memory_order_relaxed);
  epp_timeout.store(epp_microseconds, std::memory_order_relaxed);
}

uint32_t NibbleTimeout() { return nibble_timeout.load(std::memory_order_relaxed); }
uint32_t EppTimeout() { return epp_timeout.load(std::memory_order_relaxed); }

int NibbleExchange(ParallelPortRegisters& port, uint8_t byte, bool slowly) {
  uint8_t control = static_cast<uint8_t>(port.ReadControl() & ~kControlStrobe);
  if (!WaitForAck(port, true, slowly)) return -1;
  // The data must be on the lines before Strobe tells the device to latch it.
  port.WriteData(byte);
  port.WriteControl(static_cast<uint8_t>(control | kControlStrobe));
  std::optional<uint8_t> low = WaitForAck(port, false, slowly);
  // Strobe is cleared before the result is checked, so a wait that ran out does not leave it set.
  port.WriteControl(control);
  if (!low) return -1;
  std::optional<uint8_t> high = WaitForAck(port, true, slowly);
  if (!high) return -1;
  return NibbleFromStatus(*low) | (NibbleFromStatus(*high) << 4);
}

bool NibbleReadBlock(ParallelPortRegisters& port, const uint8_t* send, size_t count, uint8_t fill, uint8_t* answers,
                     bool slowly) {
  // With count 2 this makes three exchanges: send[0], send[1], fill. A failure of the first is
  // ignored along with its answer, since the device may hold none yet.
  for (size_t i = 0; i <= count; ++i) {
    int answer = NibbleExchange(port, i < count ? send[i] : fill, slowly);
    // The first answer belongs to whatever went before this block.
    if (i == 0) continue;
    if (answer < 0) return false;
    answers[i - 1] = static_cast<uint8_t>(answer);
  }
  return true;
}

bool NibbleReadBlockFollowing(ParallelPortRegisters& port, const uint8_t* send, size_t count, uint8_t* answers,
                              bool slowly) {
  // With count 3 this sends send[0], send[1] and 0xF9; with 0 it sends nothing and succeeds.
  for (size_t i = 0; i < count; ++i) {
    int answer = NibbleExchange(port, i + 1 < count ? send[i] : kClockOut, slowly);
    if (answer < 0) return false;
    answers[i] = static_cast<uint8_t>(answer);
  }
  return true;
}

int EppExchange(ParallelPortRegisters& port, uint8_t byte, bool slowly) {
  if (slowly) port.ReadStatus();
  if (!port.EppWriteData(byte)) return -1;
  if (slowly) port.ReadStatus();
  uint8_t answer;
  if (!port.EppReadData(answer)) return -1;
  return answer;
}

bool EppReadBlock(ParallelPortRegisters& port, const uint8_t* send, size_t count, uint8_t* answers, bool slowly) {
  for (size_t i = 0; i < count; ++i) {
    int answer = EppExchange(port, send[i], slowly);
    if (answer < 0) return false;
    answers[i] = static_cast<uint8_t>(answer);
  }
  return true;
}

}  // namespace qv::ppproxy
