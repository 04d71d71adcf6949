// The SCSI pass-through interface: one command with its CDB, data phase, sense area and time-out,
// carried out on an open SCSI node. The system's implementation sends it with SG_IO
// (sg_io_device.h); tests put the simulated SCSI target behind the same interface.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// The data direction, numbered as the pass-through block stores it.
enum class ScsiDirection : uint8_t { Out = 0, In = 1, None = 2 };

struct ScsiCommand {
  uint8_t cdb[16] = {};
  uint8_t cdb_length = 6;
  ScsiDirection direction = ScsiDirection::None;
  // In: room for data_length bytes from the device. Out: data_length bytes to send.
  uint8_t* data = nullptr;
  uint32_t data_length = 0;
  uint32_t timeout_ms = 3000;
  uint8_t* sense = nullptr;
  uint8_t sense_capacity = 0;

  // Filled by Execute.
  uint8_t status = 0;        // the SCSI status byte (0 good)
  uint32_t transferred = 0;  // bytes of the data phase that actually moved
  uint8_t sense_length = 0;  // sense bytes written
};

class ScsiDevice {
 public:
  virtual ~ScsiDevice() = default;
  // Carries the command out. False when it could not be delivered or the transport failed; a command
  // that the device completed with a non-zero status returns true with that status.
  virtual bool Execute(ScsiCommand& command) = 0;
};

// The SCSI nodes of the machine.
class ScsiNodes {
 public:
  virtual ~ScsiNodes() = default;
  // The nodes of USB storage devices, in a stable order.
  virtual std::vector<std::string> UsbStorageNodes() = 0;
  // Opens a node for pass-through. Only SCSI-generic and SCSI disk nodes are taken; nullptr for any
  // other path or when the node cannot be opened.
  virtual std::unique_ptr<ScsiDevice> Open(const std::string& path) = 0;
};

}  // namespace qv
