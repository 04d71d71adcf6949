/*
 * Simulates a parallel port whose far end is a logger, by nibble handshake or by EPP cycles. On a
 * strobe, WriteControl presents the answer held from the byte before and passes the new data byte
 * to the logger, so each answer is read one byte later. ReadStatus delivers it as two nibbles, the
 * low one while strobed and the high one after release. Delays are counted in status reads, not in
 * time, which keeps tests repeatable.
 */
#include "testing/simulated_parallel_port.h"

#include "devaccess/ppproxy/lpt_routines.h"

namespace qv::testing {
namespace {

constexpr uint8_t kNibbleLines[4] = {0x08, 0x10, 0x20, 0x80};
constexpr uint64_t kPollsPerMillisecond = 1000;

// Spreads a nibble over the status lines: 0x7 becomes 0x38 and 0xA becomes 0x90.
uint8_t StatusLines(uint8_t nibble) {
  uint8_t status = 0;
  for (int bit = 0; bit < 4; ++bit)
    if (nibble & (1 << bit)) status = static_cast<uint8_t>(status | kNibbleLines[bit]);
  return status;
}

class Handle : public ppproxy::ParallelPortRegisters {
 public:
  // Handles hold only a reference, so the port must outlive them, and all handles share its state.
  explicit Handle(SimulatedParallelPort& port) : port_(port) {}
  uint8_t ReadData() override { return port_.ReadData(); }
  void WriteData(uint8_t value) override { port_.WriteData(value); }
  uint8_t ReadStatus() override { return port_.ReadStatus(); }
  uint8_t ReadControl() override { return port_.ReadControl(); }
  void WriteControl(uint8_t value) override { port_.WriteControl(value); }
  uint8_t ReadExtendedControl() override { return port_.ReadExtendedControl(); }
  void WriteExtendedControl(uint8_t value) override { port_.WriteExtendedControl(value); }
  bool EppWriteData(uint8_t byte) override { return port_.EppWriteData(byte); }
  bool EppReadData(uint8_t& byte) override { return port_.EppReadData(byte); }

 private:
  SimulatedParallelPort& port_;
};

}  // namespace

SimulatedParallelPort::SimulatedParallelPort(SimulatedLogger* logger) : logger_(logger) {}

std::unique_ptr<ppproxy::ParallelPortRegisters> SimulatedParallelPort::Connect() {
  return std::make_unique<Handle>(*this);
}

uint8_t SimulatedParallelPort::ReadStatus() {
  uint8_t status;
  if (wiring_) {
    status = wiring_(data_);
  } else {
    // Acknowledge is a cleared bit, pulled only while an answer is shown under strobe. A countdown
    // of 0 or 1 pulls it on the first read, 2 on the second. Without an answer the bit stays set.
    if (showing_ && !ack_pulled_ && (control_ & ppproxy::kControlStrobe)) {
      if (ack_countdown_ > 0) --ack_countdown_;
      if (ack_countdown_ == 0) ack_pulled_ = true;
    }
    status = StatusLines(lines_);
    if (!ack_pulled_) status |= ppproxy::kStatusAck;
  }
  if (epp_timed_out_) status |= ppproxy::kStatusEppTimeout;
  // Stuck lines are applied last and override every other source, the timeout bit included.
  return static_cast<uint8_t>((status & ~stuck_mask_) | (stuck_value_ & stuck_mask_));
}

void SimulatedParallelPort::WriteControl(uint8_t value) {
  bool was_strobed = control_ & ppproxy::kControlStrobe;
  bool strobed = value & ppproxy::kControlStrobe;
  control_ = value;
  control_writes_.push_back(value);
  if (wiring_) return;
  if (strobed && !was_strobed) {
    // The device shows what it holds, then takes the new byte.
    showing_ = held_;
    // The delay must be taken over before Latch replaces it with the one for the new byte.
    ack_countdown_ = held_delay_polls_;
    ack_pulled_ = false;
    if (showing_) lines_ = *showing_ & 0x0F;
    Latch(data_);
  } else if (!strobed && was_strobed && showing_) {
    lines_ = static_cast<uint8_t>(*showing_ >> 4);
    showing_.reset();
    ack_pulled_ = false;
  }
}

void SimulatedParallelPort::Latch(uint8_t byte) {
  latched_.push_back(static_cast<char>(byte));
  held_delay_polls_ = 0;
  if (!logger_) {
    held_.reset();
    return;
  }
  SimulatedAnswer answer = logger_->Exchange(byte);
  held_ = answer.byte;
  held_delay_polls_ = static_cast<uint64_t>(answer.delay.count()) * kPollsPerMillisecond;
}

void SimulatedParallelPort::WriteExtendedControl(uint8_t value) {
  if (!has_extended_control_) return;
  extended_control_ = value;
  extended_control_writes_.push_back(value);
}

bool SimulatedParallelPort::EppReady() {
  // Without an extended control register, EPP support alone is enough; otherwise its mode bits
  // must select EPP too.
  bool ready = epp_ && (!has_extended_control_ ||
                        (extended_control_ & ppproxy::kExtendedModeMask) == ppproxy::kExtendedModeEpp);
  if (!ready) epp_timed_out_ = true;
  return ready;
}

bool SimulatedParallelPort::EppWriteData(uint8_t byte) {
  ++epp_cycles_;
  if (!EppReady()) return false;
  latched_.push_back(static_cast<char>(byte));
  epp_answer_.reset();
  if (!logger_) return true;
  SimulatedAnswer answer = logger_->Exchange(byte);
  uint64_t late_us = static_cast<uint64_t>(answer.delay.count()) * 1000;
  // A late answer is dropped but the write still succeeds; the timeout appears at the next read. A
  // 2 ms delay counts as 2000 here.
  if (late_us <= ppproxy::EppTimeout()) epp_answer_ = answer.byte;
  return true;
}

bool SimulatedParallelPort::EppReadData(uint8_t& byte) {
  ++epp_cycles_;
  if (!EppReady()) return false;
  if (!epp_answer_) {
    epp_timed_out_ = true;
    return false;
  }
  byte = *epp_answer_;
  // Each answer can be read once; another read without a write in between times out.
  epp_answer_.reset();
  return true;
}

}  // namespace qv::testing
