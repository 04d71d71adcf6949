// The fuzz entry point of what a USB storage logger answers. A simulated logger answers every SCSI
// command, and the input changes those answers one command at a time: a command fails in transport,
// moves fewer bytes, fills its whole data phase with other bytes, has some of its bytes replaced, or
// ends with a check condition. Over those answers the port link opens the logger and runs what the
// device manager asks of a logger: the identity exchange, value reads, command lines, dword keys, a
// block read and write, the status, the line speed and the sample stream. Nothing may read or write
// past a buffer, an answer text taken as good ends within its buffer, a sample read never claims
// more bytes than it was given room for, and the link closes. Shared by the libFuzzer program
// (devman/link/fuzz) and the replay test.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devaccess/spti/scsi_device.h"
#include "devman/link/comm.h"
#include "devman/link/usb_storage.h"
#include "testing/simulated_logger.h"
#include "testing/simulated_scsi_target.h"

namespace qv::fuzz {

// The input read as a stream of changes; an exhausted stream changes nothing.
class AnswerChanges {
 public:
  AnswerChanges(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Next() { return position_ < size_ ? data_[position_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

class ChangedScsiDevice : public ScsiDevice {
 public:
  ChangedScsiDevice(std::unique_ptr<ScsiDevice> real, AnswerChanges& changes)
      : real_(std::move(real)), changes_(changes) {}

  bool Execute(ScsiCommand& command) override {
    const uint8_t change = changes_.Next();
    if ((change & 7) == 4) return false;  // the transport failed
    const bool delivered = real_->Execute(command);
    const bool data_in = command.direction == ScsiDirection::In && command.data != nullptr;
    switch (change & 7) {
      case 1:  // a whole data phase of other bytes
        if (data_in) {
          for (uint32_t i = 0; i < command.data_length; ++i) command.data[i] = changes_.Next();
          command.transferred = command.data_length;
        }
        break;
      case 3:  // fewer bytes moved
        command.transferred = std::min<uint32_t>(command.transferred, changes_.Next());
        break;
      case 5:  // some bytes replaced
        if (data_in && command.transferred > 0) {
          const uint32_t count = changes_.Next() % 16 + 1u;
          const uint32_t at = changes_.Next();
          for (uint32_t i = 0; i < count; ++i) command.data[(at + i) % command.transferred] = changes_.Next();
        }
        break;
      case 7:  // a check condition with sense bytes
        command.status = 2;
        command.sense_length = std::min<uint8_t>(command.sense_capacity, changes_.Next() % 32);
        for (uint8_t i = 0; i < command.sense_length; ++i) command.sense[i] = changes_.Next();
        break;
      default:
        break;
    }
    return delivered;
  }

 private:
  std::unique_ptr<ScsiDevice> real_;
  AnswerChanges& changes_;
};

class ChangedScsiNodes : public ScsiNodes {
 public:
  ChangedScsiNodes(ScsiNodes& real, AnswerChanges& changes) : real_(real), changes_(changes) {}
  std::vector<std::string> UsbStorageNodes() override { return real_.UsbStorageNodes(); }
  std::unique_ptr<ScsiDevice> Open(const std::string& path) override {
    std::unique_ptr<ScsiDevice> device = real_.Open(path);
    if (!device) return nullptr;
    return std::make_unique<ChangedScsiDevice>(std::move(device), changes_);
  }

 private:
  ScsiNodes& real_;
  AnswerChanges& changes_;
};

inline void RunUsbAnswersInput(const uint8_t* data, size_t size) {
  static const std::string lock_directory = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_usb_answers_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  static const std::string memory = [] {
    std::string bytes(8192, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 13 + i / 251) & 0xFF);
    return bytes;
  }();
  qv::testing::SimulatedLogger logger;
  logger.SetMemory(memory);
  logger.SetLineAnswer("VER", "V1.23");
  logger.SetDword("KEY", 0x12345678);
  qv::testing::SimulatedScsiTarget target(logger);
  target.QueueSamples(std::string(64, '\x5A'));
  qv::testing::SimulatedScsiNodes real_nodes;
  real_nodes.Add("/dev/sg1", target);
  AnswerChanges changes(data, size);
  ChangedScsiNodes nodes(real_nodes, changes);
  UsbStorageTransport transport;
  transport.nodes = &nodes;
  transport.lock_directory = lock_directory;
  LinkSettings settings;
  tComm comm(settings);
  comm.UseUsbTransport(transport);
  if (!comm.Open("\\\\.\\PELIX1")) return;

  tDeviceIDTag identity;
  comm.ReadDeviceIdentity(identity);
  uint8_t value[64];
  comm.GetValue(0xF4, value, 16);
  comm.GetThresholdValue(0x20, value, -1, 40);
  char answer[80];
  std::memset(answer, 'x', sizeof answer);
  if (comm.ExecuteCommand("VER", answer, sizeof answer) && std::memchr(answer, 0, sizeof answer) == nullptr) std::abort();
  std::memset(answer, 'x', sizeof answer);
  if (comm.Execute("VER\rVER", answer, sizeof answer) && std::memchr(answer, 0, sizeof answer) == nullptr) std::abort();
  uint32_t dword = 0;
  comm.GetDword("KEY", dword);
  comm.PutDword("KEY", 7);
  std::vector<uint8_t> block(2600);
  comm.ReadBlock(0x100, block.data(), block.size());
  comm.WriteBlock(0x200, block.data(), 700);
  comm.QueryUsbStatus();
  comm.GetBaudrate();
  const uint8_t definition[8] = {1, 0, 2, 0, 3, 0, 4, 0};
  comm.DefineSample(definition, sizeof definition);
  std::vector<uint8_t> samples(512);
  size_t received = 0;
  if (comm.ReadSamples(samples.data(), samples.size(), received, 10) && received > samples.size()) std::abort();
  comm.Close();
}

}  // namespace qv::fuzz
