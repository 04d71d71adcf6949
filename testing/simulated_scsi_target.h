// Test support: a simulated USB storage logger as a SCSI target, behind the same interface as the
// system's SG_IO pass-through (devaccess/spti/scsi_device.h). It answers INQUIRY, START STOP UNIT
// and the logger's vendor commands:
// - 0xFF identify blocks 0 to 4 (block 0 carries the authenticity value and the maximum transfer and
//   sample definition sizes), 0xFE status (state bytes and line speed);
// - the F6 byte pipe: request bytes of 0xFB and 0xFA go one by one through a SimulatedLogger's state
//   machine, whose answers queue up for 0xF9 and 0xF8; a start flag of 1 drops answers left over;
// - the memory window: 0xF7 sets it (start, end or open end), 0xF9 then reads the logger's memory
//   from it, streaming on; 0xFC or a request byte ends it;
// - samples: 0xF6 takes the sample definition, 0xF5 sends whole queued sample records behind a
//   u16 count.
// Every command lands in a trace; faults make a command fail, shorten its transfer or overstate a
// sample count. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devaccess/spti/scsi_device.h"
#include "testing/simulated_logger.h"

namespace qv::testing {

struct TracedCommand {
  std::vector<uint8_t> cdb;
  ScsiDirection direction = ScsiDirection::None;
  uint32_t data_length = 0;
  std::string data_out;
  uint32_t transferred = 0;
};

// One traced command as text: "F7 0 1024", "F7 1024 end", "F9 1024", "F8", "FB 1 63", "FA 0",
// "FC", "F6 64", "F5 96", "FE", "FF 0 20", "INQUIRY", "START STOP", or the opcode in hexadecimal.
std::string DescribeCommand(const TracedCommand& command);

class SimulatedScsiTarget {
 public:
  explicit SimulatedScsiTarget(SimulatedLogger& logger);

  bool Execute(ScsiCommand& command);

  // Configuration.
  void SetInquiry(const std::string& vendor, const std::string& product);
  void SetAuthenticity(uint32_t value);
  void SetMaxTransfer(uint16_t bytes);
  void SetMaxSampleDefinition(uint16_t bytes);
  void SetIdentifyBlock(int block, const std::string& bytes);
  void SetStatus(uint8_t state, uint8_t second_state, uint32_t line_speed);
  void QueueSamples(const std::string& records);
  // The next sample reply claims surplus more bytes than it carries.
  void OverstateSampleCount(uint16_t surplus);
  // The next times commands with this opcode fail as a transport failure.
  void FailCommand(uint8_t opcode, int times = 1);
  // The next times commands with this opcode move at most bytes.
  void ShortenTransfer(uint8_t opcode, uint32_t bytes, int times = 1);

  // Observation.
  std::vector<TracedCommand> Trace() const;
  std::vector<std::string> TraceText() const;
  void ClearTrace();
  std::string SampleDefinition() const;
  std::array<std::string, 5> IdentifyBlocks() const;
  int OpenHandles() const;
  bool Ejected() const;

 private:
  friend class SimulatedScsiNodes;
  uint32_t Respond(ScsiCommand& command);
  void Opened(int delta);

  SimulatedLogger& logger_;
  mutable std::mutex mutex_;
  std::string vendor_ = "QUORVIK ";
  std::string product_ = "PELIX           ";
  std::array<std::string, 5> identify_;
  std::array<uint8_t, 14> status_{};
  std::deque<uint8_t> answers_;
  bool window_ = false;
  uint64_t window_position_ = 0;
  uint64_t window_end_ = 0;
  std::string sample_definition_;
  std::string samples_;
  uint16_t sample_surplus_ = 0;
  std::map<uint8_t, int> failures_;
  std::map<uint8_t, std::pair<uint32_t, int>> shortened_;
  std::vector<TracedCommand> trace_;
  int open_handles_ = 0;
  bool ejected_ = false;
};

// SCSI nodes by path, each a simulated target. Paths not added do not open.
class SimulatedScsiNodes : public ScsiNodes {
 public:
  // usb: listed among the USB storage nodes.
  void Add(const std::string& path, SimulatedScsiTarget& target, bool usb = true);
  std::vector<std::string> UsbStorageNodes() override;
  std::unique_ptr<ScsiDevice> Open(const std::string& path) override;

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<SimulatedScsiTarget*, bool>> nodes_;
};

}  // namespace qv::testing
