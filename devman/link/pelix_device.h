// The maker's USB storage loggers ("PELIX"): found among the USB storage devices by their INQUIRY
// data, identified by five identify blocks, and driven with vendor SCSI commands: the F6 link bytes
// travel inside 0xFB/0xFA (requests) and 0xF9/0xF8 (answers), device memory is read through a memory
// window (0xF7) with a 1024-byte read-ahead stream, and streamed samples are defined (0xF6) and read
// (0xF5) with commands of their own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devman/link/usb_storage.h"

namespace qv {

// The value the first four bytes of a logger's identify block 0 hold; only then are blocks 1 to 4
// read.
inline constexpr uint32_t kPelixAuthenticity = 0x51504C58;
inline constexpr const char* kPelixVendor = "QUORVIK ";
inline constexpr const char* kPelixProduct = "PELIX           ";
// The command blocks hold this many data bytes.
inline constexpr uint32_t kPelixMaxTransfer = 1024;
// A logger that reports a smaller maximum transfer cannot carry the link's commands.
inline constexpr uint32_t kPelixMinTransfer = 64;

struct TPelixDeviceInfo {
  static constexpr size_t kBlockSizes[5] = {20, 16, 90, 44, 72};

  TUsbStorageDeviceNameEx name;
  std::array<std::vector<uint8_t>, 5> blocks;

  TPelixDeviceInfo();
  uint32_t Authenticity() const;
  // As the logger reports them (identify block 0).
  uint16_t ReportedMaxTransfer() const;
  uint16_t MaxSampleDefinition() const;
};

class TPelixDeviceInfoVector {
 public:
  // Lists the loggers among the USB storage devices and reads their identify blocks.
  void Find(UsbStorageTransport& transport);
  std::vector<TPelixDeviceInfo> loggers;
};

class TPelixDevice : public TUsbStorageDevice {
 public:
  static constexpr size_t kStatusSize = 14;

  explicit TPelixDevice(UsbStorageTransport& transport);
  ~TPelixDevice() override;

  // Fails for a logger whose maximum transfer is under 64 bytes; one above 1024 is used as 1024.
  bool Open(const TPelixDeviceInfo& info);
  // Ends any memory stream and closes.
  void Close();
  const TPelixDeviceInfo& Info() const { return info_; }
  uint32_t MaxTransfer() const { return max_transfer_; }

  bool GetStatus(uint8_t* status);
  // F6 request bytes; flag is the start flag (the link always writes with 1).
  bool Write(const uint8_t* bytes, size_t count, size_t& written, uint8_t flag);
  // F6 answer bytes, waiting up to timeout_ms.
  bool Read(uint8_t* buffer, size_t count, size_t& received, uint16_t timeout_ms);
  // count (at most 1024) bytes of device memory from address; sequential reads stream.
  bool ReadMemory(uint32_t address, uint8_t* buffer, size_t count, size_t& received, uint16_t timeout_ms);
  bool DefineSample(const uint8_t* bytes, size_t length);
  bool ReadSamples(uint8_t* buffer, size_t size, size_t& received, uint16_t timeout_ms);

  bool Streaming() const { return streaming_; }

 private:
  static constexpr uint64_t kNoAddress = ~uint64_t(0);

  bool Simple(uint8_t opcode, uint8_t cdb2 = 0, uint8_t cdb4 = 0);
  void EndStream();
  // 0xF9 of count bytes into the memory command; the bytes that came.
  bool ReadWindow(size_t count, uint16_t timeout_ms, uint32_t& came);
  bool SetWindow(uint32_t start, uint32_t end);

  TPelixDeviceInfo info_;
  uint32_t max_transfer_ = kPelixMaxTransfer;
  uint16_t sample_length_ = 0;
  bool streaming_ = false;
  uint64_t next_address_ = kNoAddress;
  std::array<uint8_t, 1024> cache_{};
  size_t cache_position_ = 0;
  size_t cache_end_ = 0;
  TUsbStorageCmd answer_cmd_;  // 0xF9
  TUsbStorageCmd request_cmd_;  // 0xFB
};

}  // namespace qv
