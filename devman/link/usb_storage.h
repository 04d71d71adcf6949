// USB storage devices reached with SCSI commands: finding them, opening them, sending prepared
// commands, and the cross-process lock that keeps a logger to one process.
//
// Commands travel as pass-through blocks (devaccess/spti/pass_through_block.h) in one of two ways,
// chosen once per process (ProcessUsbStorageTransport): directly through SG_IO when the process may
// send any SCSI command itself (CAP_SYS_RAWIO), otherwise through the pass-through service's socket
// when the service answers; without it, directly again. Each opened device has a connection of its
// own, since the service keeps one device per connection.
//
// The lock of a device is an advisory lock (flock) on the file "<lock directory>/" followed by
// "{51963111-8D7B-445d-BDD8-A0786A5D35B8}" and the device path with every "/" replaced by "!"; it is
// taken without waiting and lasts until the device is closed or its process ends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devaccess/spti/scsi_device.h"
#include "devaccess/spti/spti_client.h"

namespace qv {

struct UsbStorageTransport {
  enum class Mode { Direct, Service };
  Mode mode = Mode::Direct;
  // The nodes that are listed, and opened in direct mode.
  ScsiNodes* nodes = nullptr;
  // The service's socket, in service mode.
  std::string socket_path;
  std::string lock_directory = "/run/lock";
};

// The process's transport, decided at the first call and kept for the life of the process.
UsbStorageTransport& ProcessUsbStorageTransport();

// One prepared SCSI command: a pass-through block with its 24-byte sense area at 48 and room for
// capacity data bytes at 80. The data length is set before each execution; afterwards it holds the
// bytes that moved.
class TUsbStorageCmd {
 public:
  static constexpr size_t kDataOffset = 80;

  TUsbStorageCmd(uint8_t opcode, uint8_t cdb_length, ScsiDirection direction, uint32_t capacity);

  uint8_t* Cdb();
  uint8_t* Data() { return block_.data() + kDataOffset; }
  uint32_t Capacity() const { return capacity_; }
  ScsiDirection Direction() const { return direction_; }
  void SetDataLength(uint32_t length);
  uint32_t DataLength() const;
  uint8_t ScsiStatus() const;
  // Resets what the last execution wrote back, for the next one.
  void Rearm();
  std::vector<uint8_t>& Block() { return block_; }
  // Bytes of the block that go to the device, and room for the answer.
  size_t InputSize() const;
  size_t OutputSize() const;

 private:
  std::vector<uint8_t> block_;
  uint32_t capacity_;
  ScsiDirection direction_;
};

// One found storage device: its node path and its INQUIRY data.
struct TUsbStorageDeviceNameEx {
  uint8_t kind = 0;  // 0: a device path
  std::string path;
  std::array<uint8_t, 36> inquiry{};

  std::string Vendor() const { return std::string(inquiry.begin() + 8, inquiry.begin() + 16); }
  std::string Product() const { return std::string(inquiry.begin() + 16, inquiry.begin() + 32); }
};

class TUsbStorageDeviceNames {
 public:
  // Lists the USB storage nodes and the INQUIRY data of those that open; false when none is listed.
  bool Find(UsbStorageTransport& transport);
  std::vector<TUsbStorageDeviceNameEx> devices;
};

class TUsbStorageDevice {
 public:
  explicit TUsbStorageDevice(UsbStorageTransport& transport) : transport_(&transport) {}
  virtual ~TUsbStorageDevice();
  TUsbStorageDevice(const TUsbStorageDevice&) = delete;
  TUsbStorageDevice& operator=(const TUsbStorageDevice&) = delete;

  bool Open(const TUsbStorageDeviceNameEx& entry);
  void Close();
  bool IsOpen() const { return open_; }
  // Sends cmd with its current data length. True when the command was carried out with good status.
  bool Execute(TUsbStorageCmd& cmd);
  // Takes the device's lock without waiting: false when another holder has it.
  bool TryLock();
  const std::string& Path() const { return path_; }

 protected:
  UsbStorageTransport* transport_;

 private:
  bool open_ = false;
  std::unique_ptr<ScsiDevice> device_;
  // Connects to the pass-through service and opens the node there.
  bool ConnectToService(const std::string& path);

  std::unique_ptr<spti::Client> client_;
  std::string path_;
  int lock_fd_ = -1;
};

// The lock file's path for a device path.
std::string UsbStorageLockPath(const std::string& lock_directory, const std::string& device_path);

}  // namespace qv
