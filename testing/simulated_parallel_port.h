// Test support: an in-memory parallel port with a device on its cable, behind the same register
// interface as a machine port. The device side carries the handshakes of lpt_routines.h and passes
// every byte it latches to a SimulatedLogger's state machine:
// - nibble mode: Strobe latches the data register; the device shows the answer it holds (to the byte
//   before) in two nibbles paced by nAck, then holds the logger's answer to the new byte (the logger
//   answers the clock-out byte 0xF9 with itself). A dropped answer leaves the device with nothing to
//   show at the next Strobe, so the host's wait runs out; a delayed one keeps nAck back for 1000
//   status polls per millisecond.
// - EPP: a data write cycle hands the byte to the logger, the read cycle returns its answer. Cycles
//   fail (the port's EPP time-out bit set) when the port is not EPP-capable, when a port with an
//   extended control register is not in EPP mode, or when the answer is dropped or later than the
//   EPP time-out.
// Instead of a logger, a plug can drive the status lines from the data lines, as the older devices
// do that answer a pin test; status lines can be stuck to model a broken cable.
//
// One thread uses a port at a time (the link that claimed it); the logger is thread-safe itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devaccess/ppproxy/parallel_port_registers.h"
#include "testing/simulated_logger.h"

namespace qv::testing {

class SimulatedParallelPort {
 public:
  // Without a logger nothing answers on the cable.
  explicit SimulatedParallelPort(SimulatedLogger* logger = nullptr);

  // A register handle for the code under test; the state stays here, so a test can look at it while
  // (and after) the link holds the handle.
  std::unique_ptr<ppproxy::ParallelPortRegisters> Connect();

  // Configuration.
  void SetEpp(bool capable) { epp_ = capable; }
  void SetExtendedControl(bool present) { has_extended_control_ = present; }
  void SetControl(uint8_t value) { control_ = value; }
  void SetStatusWiring(std::function<uint8_t(uint8_t data)> wiring) { wiring_ = std::move(wiring); }
  void SetStuckStatus(uint8_t mask, uint8_t value) {
    stuck_mask_ = mask;
    stuck_value_ = value;
  }

  // Observation.
  uint8_t Data() const { return data_; }
  uint8_t Control() const { return control_; }
  uint8_t ExtendedControl() const { return extended_control_; }
  const std::vector<uint8_t>& ControlWrites() const { return control_writes_; }
  const std::vector<uint8_t>& ExtendedControlWrites() const { return extended_control_writes_; }
  // Every byte the device latched, clock-out bytes included, in order.
  const std::string& Latched() const { return latched_; }
  uint64_t EppCycles() const { return epp_cycles_; }

  // The registers, as the handle reaches them.
  uint8_t ReadData() const { return data_; }
  void WriteData(uint8_t value) { data_ = value; }
  uint8_t ReadStatus();
  uint8_t ReadControl() const { return control_; }
  void WriteControl(uint8_t value);
  uint8_t ReadExtendedControl() const { return has_extended_control_ ? extended_control_ : 0xFF; }
  void WriteExtendedControl(uint8_t value);
  bool EppWriteData(uint8_t byte);
  bool EppReadData(uint8_t& byte);

 private:
  void Latch(uint8_t byte);
  bool EppReady();

  SimulatedLogger* logger_;
  bool epp_ = false;
  bool has_extended_control_ = false;
  std::function<uint8_t(uint8_t)> wiring_;
  uint8_t stuck_mask_ = 0;
  uint8_t stuck_value_ = 0;

  uint8_t data_ = 0;
  uint8_t control_ = 0x04;
  uint8_t extended_control_ = 0x15;
  bool epp_timed_out_ = false;

  // Nibble handshake.
  std::optional<uint8_t> held_ = 0;  // the answer shown at the next Strobe
  uint64_t held_delay_polls_ = 0;
  std::optional<uint8_t> showing_;
  uint64_t ack_countdown_ = 0;
  bool ack_pulled_ = false;
  uint8_t lines_ = 0;  // the nibble on the four status lines

  // EPP.
  std::optional<uint8_t> epp_answer_;

  std::vector<uint8_t> control_writes_;
  std::vector<uint8_t> extended_control_writes_;
  std::string latched_;
  uint64_t epp_cycles_ = 0;
};

}  // namespace qv::testing
