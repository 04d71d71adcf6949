/*
 * Plays the device end of a SCSI link in memory: a handle passes each command to its target, which
 * applies planned faults, builds the reply from its own state and records the command. Request
 * bytes run through the logger and their answers wait in a queue for later reads, while an open
 * memory window turns 0xF9 from that queue to the logger's memory. One mutex per target covers a
 * whole command, so the setters take effect between commands.
 */
#include "testing/simulated_scsi_target.h"

#include <algorithm>
#include <cstring>

#include "devman/link/pelix_device.h"
#include "platform/byte_order.h"

namespace qv::testing {
namespace {

constexpr uint8_t kCheckCondition = 0x02;
constexpr size_t kIdentifySizes[5] = {20, 16, 90, 44, 72};

std::string Hex2(uint8_t byte) {
  static const char kDigits[] = "0123456789ABCDEF";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

// Reports 1 when built and -1 when destroyed, which keeps the target's count of open handles. The
// target must outlive it.
class SimulatedHandle : public ScsiDevice {
 public:
  explicit SimulatedHandle(SimulatedScsiTarget& target, std::function<void(int)> opened)
      : target_(target), opened_(std::move(opened)) {
    opened_(1);
  }
  ~SimulatedHandle() override { opened_(-1); }
  bool Execute(ScsiCommand& command) override { return target_.Execute(command); }

 private:
  SimulatedScsiTarget& target_;
  std::function<void(int)> opened_;
};

}  // namespace

std::string DescribeCommand(const TracedCommand& c) {
  if (c.cdb.empty()) return "?";
  const uint8_t* cdb = c.cdb.data();
  // A field whose second byte lies past the recorded CDB reads as 0, so a four-byte F9 prints as
  // F9 0.
  auto u16 = [&](size_t at) { return std::to_string(at + 1 < c.cdb.size() ? LoadLE16(cdb + at) : 0); };
  switch (cdb[0]) {
    case 0x12:
      return "INQUIRY";
    case 0x1B:
      return "START STOP";
    case 0xFF:
      return "FF " + std::to_string(cdb[2]) + " " + std::to_string(cdb[4]);
    case 0xFE:
      return "FE";
    case 0xFB:
      return "FB " + std::to_string(cdb[2]) + " " + u16(4);
    case 0xFA:
      return "FA " + std::to_string(cdb[2]);
    case 0xF9:
      return "F9 " + u16(4);
    case 0xF8:
      return "F8";
    case 0xF7: {
      if (c.cdb.size() < 10) return "F7 ?";
      const uint32_t end = LoadLE32(cdb + 6);
      return "F7 " + std::to_string(LoadLE32(cdb + 2)) + " " + (end == 0xFFFFFFFF ? "end" : std::to_string(end));
    }
    case 0xF6:
      return "F6 " + u16(2);
    case 0xF5:
      return "F5 " + (c.cdb.size() >= 10 ? u16(8) : std::string("?"));
    case 0xFC:
      return "FC";
    default:
      return Hex2(cdb[0]);
  }
}

SimulatedScsiTarget::SimulatedScsiTarget(SimulatedLogger& logger) : logger_(logger) {
  for (size_t i = 0; i < 5; ++i) {
    identify_[i].assign(kIdentifySizes[i], '\0');
    // Byte 5 of block 2 is 0x10 * 3 + 5 = 0x35, so at one offset the blocks differ. Block 0 loses
    // this pattern below and holds three numbers on zeros.
    for (size_t j = 0; j < kIdentifySizes[i]; ++j) identify_[i][j] = static_cast<char>(0x10 * (i + 1) + j);
  }
  identify_[0].assign(20, '\0');
  StoreLE32(identify_[0].data(), kPelixAuthenticity);
  StoreLE16(identify_[0].data() + 14, 1024);
  StoreLE16(identify_[0].data() + 18, 128);
  status_[2] = 0x00;
  StoreLE32(status_.data() + 2, 115200);
}

void SimulatedScsiTarget::Opened(int delta) {
  std::lock_guard lock(mutex_);
  open_handles_ += delta;
}

// False stands for a transport failure; a command the target rejects returns true and shows the
// rejection in status.
bool SimulatedScsiTarget::Execute(ScsiCommand& command) {
  std::lock_guard lock(mutex_);
  command.status = 0;
  command.transferred = 0;
  command.sense_length = 0;
  TracedCommand traced;
  traced.cdb.assign(command.cdb, command.cdb + std::min<uint8_t>(command.cdb_length, 16));
  traced.direction = command.direction;
  traced.data_length = command.data_length;
  if (command.direction == ScsiDirection::Out && command.data)
    traced.data_out.assign(reinterpret_cast<const char*>(command.data), command.data_length);
  const uint8_t opcode = command.cdb[0];
  // A failing command never reaches Respond, so the queue and window stay as they were for a
  // retry. With a count of 2, two commands fail and the third goes through.
  if (auto it = failures_.find(opcode); it != failures_.end() && it->second > 0) {
    --it->second;
    trace_.push_back(std::move(traced));
    return false;
  }
  uint32_t moved = Respond(command);
  // The cut follows Respond, so it lowers the reported count alone: an F9 of 1024 window bytes cut
  // to 100 still moves the window on by 1024, and the next read does not repeat the rest.
  if (auto it = shortened_.find(opcode); it != shortened_.end() && it->second.second > 0) {
    --it->second.second;
    moved = std::min(moved, it->second.first);
  }
  command.transferred = std::min(moved, command.data_length);
  traced.transferred = command.transferred;
  trace_.push_back(std::move(traced));
  return true;
}

// The caller holds the mutex. A case that returns leaves status at 0; one that breaks out of the
// switch ends in the CHECK CONDITION at the bottom.
uint32_t SimulatedScsiTarget::Respond(ScsiCommand& command) {
  const uint8_t* cdb = command.cdb;
  uint8_t* data = command.data;
  const uint32_t room = command.data ? command.data_length : 0;
  const bool in = command.direction == ScsiDirection::In;
  const bool out = command.direction == ScsiDirection::Out;
  auto send = [&](const std::string& bytes) -> uint32_t {
    if (!in) return 0;
    const uint32_t n = std::min<uint32_t>(room, static_cast<uint32_t>(bytes.size()));
    if (n) std::memcpy(data, bytes.data(), n);
    return n;
  };
  // Request bytes for the F6 state machine.
  auto request = [&](const uint8_t* bytes, size_t count, bool start) {
    // Closing the window here makes the next F9 read these bytes' answers and not memory.
    window_ = false;
    if (start) answers_.clear();
    for (size_t i = 0; i < count; ++i) {
      SimulatedAnswer answer = logger_.Exchange(bytes[i]);
      if (answer.byte) answers_.push_back(*answer.byte);
    }
  };
  switch (cdb[0]) {
    case 0x12: {
      std::string inquiry(36, '\0');
      inquiry[1] = static_cast<char>(0x80);  // removable medium
      inquiry[2] = 2;
      inquiry[3] = 2;
      inquiry[4] = 31;
      // Padding first and cutting second gives exactly 8 characters: ABC gains five spaces, a name
      // of ten loses two.
      inquiry.replace(8, 8, (vendor_ + std::string(8, ' ')).substr(0, 8));
      inquiry.replace(16, 16, (product_ + std::string(16, ' ')).substr(0, 16));
      inquiry.replace(32, 4, "1.00");
      return send(inquiry.substr(0, std::min<size_t>(cdb[4], 36)));
    }
    case 0x1B:
      // Bit 1 asks for a load or an eject and bit 0 picks which: 2 ejects, 3 loads. With bit 1
      // clear the state stays as it is.
      if (cdb[4] & 0x02) ejected_ = !(cdb[4] & 0x01);
      return 0;
    case 0xFF:
      if (cdb[2] > 4) break;
      return send(identify_[cdb[2]].substr(0, cdb[4]));
    case 0xFE:
      return send(std::string(reinterpret_cast<const char*>(status_.data()), status_.size()));
    case 0xFB: {
      if (!out) break;
      const uint32_t count = std::min<uint32_t>(LoadLE16(cdb + 4), room);
      request(data, count, cdb[2] != 0);
      return count;
    }
    case 0xFA:
      request(cdb + 4, 1, cdb[2] != 0);
      return 0;
    case 0xF9: {
      const uint32_t count = std::min<uint32_t>(LoadLE16(cdb + 4), room);
      if (window_) {
        // The inner min keeps the unsigned subtraction from wrapping when the start lies past the
        // end. A window from 1000 to 1024, read 100 bytes at a time, gives 24 and then 0.
        const uint64_t n = std::min<uint64_t>(count, window_end_ - std::min(window_position_, window_end_));
        const std::string bytes = logger_.MemoryAt(window_position_, n);
        window_position_ += n;
        return send(bytes);
      }
      const uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(answers_.size()));
      std::string bytes(answers_.begin(), answers_.begin() + n);
      answers_.erase(answers_.begin(), answers_.begin() + n);
      return send(bytes);
    }
    case 0xF8:
      if (answers_.empty()) return 0;
      {
        const uint32_t n = send(std::string(1, static_cast<char>(answers_.front())));
        // The answer stays queued when nothing was copied, as with no room in the buffer.
        if (n) answers_.pop_front();
        return n;
      }
    case 0xF7:
      if (command.cdb_length < 10) break;
      window_ = true;
      window_position_ = LoadLE32(cdb + 2);
      // The end is exclusive. An open end becomes 2^32, which needs the 64-bit fields and keeps
      // the byte at 0xFFFFFFFF within reach.
      window_end_ = LoadLE32(cdb + 6) == 0xFFFFFFFF ? (uint64_t(1) << 32) : LoadLE32(cdb + 6);
      return 0;
    case 0xFC:
      window_ = false;
      return 0;
    case 0xF6: {
      if (!out) break;
      const uint16_t length = LoadLE16(cdb + 2);
      sample_definition_.assign(reinterpret_cast<const char*>(data), std::min<uint32_t>(length, room));
      return room;
    }
    case 0xF5: {
      if (command.cdb_length < 10 || room < 2) break;
      const uint16_t record = LoadLE16(cdb + 4);
      const uint32_t asked = std::min<uint32_t>(LoadLE16(cdb + 8), room - 2);
      size_t count = std::min<size_t>(asked, samples_.size());
      // Rounds down to whole records and leaves the rest queued: 50 bytes queued, 40 asked and
      // records of 12 give 36, with 14 left. A record size of 0 skips the rounding.
      if (record) count -= count % record;
      std::string reply(2, '\0');
      // The surplus goes into the count alone: 36 sample bytes with a surplus of 12 are announced
      // as 48. Clearing it next limits the fault to one reply.
      StoreLE16(reply.data(), static_cast<uint16_t>(count + sample_surplus_));
      sample_surplus_ = 0;
      reply += samples_.substr(0, count);
      samples_.erase(0, count);
      return send(reply);
    }
    default:
      break;
  }
  // An unknown command or a malformed one: CHECK CONDITION, ILLEGAL REQUEST.
  command.status = kCheckCondition;
  // Byte 7 counts the bytes after it, so 8 + 6 gives the 14 bytes needed; with a smaller sense
  // buffer the command fails by status alone.
  if (command.sense && command.sense_capacity >= 14) {
    std::memset(command.sense, 0, command.sense_capacity);
    command.sense[0] = 0x70;
    command.sense[2] = 0x05;
    command.sense[7] = 6;
    command.sense[12] = 0x20;
    command.sense_length = 14;
  }
  return 0;
}

void SimulatedScsiTarget::SetInquiry(const std::string& vendor, const std::string& product) {
  std::lock_guard lock(mutex_);
  vendor_ = vendor;
  product_ = product;
}

void SimulatedScsiTarget::SetAuthenticity(uint32_t value) {
  std::lock_guard lock(mutex_);
  StoreLE32(identify_[0].data(), value);
}

void SimulatedScsiTarget::SetMaxTransfer(uint16_t bytes) {
  std::lock_guard lock(mutex_);
  StoreLE16(identify_[0].data() + 14, bytes);
}

void SimulatedScsiTarget::SetMaxSampleDefinition(uint16_t bytes) {
  std::lock_guard lock(mutex_);
  StoreLE16(identify_[0].data() + 18, bytes);
}

// Replaces the whole block, whatever the new length; a number outside 0 to 4 throws
// std::out_of_range. The setters for block 0's numbers write in place, so a new block 0 needs 20
// bytes before they are called.
void SimulatedScsiTarget::SetIdentifyBlock(int block, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  identify_.at(static_cast<size_t>(block)) = bytes;
}

void SimulatedScsiTarget::SetStatus(uint8_t state, uint8_t second_state, uint32_t line_speed) {
  std::lock_guard lock(mutex_);
  status_[0] = state;
  status_[1] = second_state;
  StoreLE32(status_.data() + 2, line_speed);
}

void SimulatedScsiTarget::QueueSamples(const std::string& records) {
  std::lock_guard lock(mutex_);
  samples_ += records;
}

void SimulatedScsiTarget::OverstateSampleCount(uint16_t surplus) {
  std::lock_guard lock(mutex_);
  sample_surplus_ = surplus;
}

void SimulatedScsiTarget::FailCommand(uint8_t opcode, int times) {
  std::lock_guard lock(mutex_);
  failures_[opcode] = times;
}

void SimulatedScsiTarget::ShortenTransfer(uint8_t opcode, uint32_t bytes, int times) {
  std::lock_guard lock(mutex_);
  shortened_[opcode] = {bytes, times};
}

std::vector<TracedCommand> SimulatedScsiTarget::Trace() const {
  std::lock_guard lock(mutex_);
  return trace_;
}

std::vector<std::string> SimulatedScsiTarget::TraceText() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> text;
  for (const TracedCommand& command : trace_) text.push_back(DescribeCommand(command));
  return text;
}

void SimulatedScsiTarget::ClearTrace() {
  std::lock_guard lock(mutex_);
  trace_.clear();
}

std::string SimulatedScsiTarget::SampleDefinition() const {
  std::lock_guard lock(mutex_);
  return sample_definition_;
}

std::array<std::string, 5> SimulatedScsiTarget::IdentifyBlocks() const {
  std::lock_guard lock(mutex_);
  return identify_;
}

int SimulatedScsiTarget::OpenHandles() const {
  std::lock_guard lock(mutex_);
  return open_handles_;
}

bool SimulatedScsiTarget::Ejected() const {
  std::lock_guard lock(mutex_);
  return ejected_;
}

void SimulatedScsiNodes::Add(const std::string& path, SimulatedScsiTarget& target, bool usb) {
  std::lock_guard lock(mutex_);
  nodes_[path] = {&target, usb};
}

std::vector<std::string> SimulatedScsiNodes::UsbStorageNodes() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> paths;
  for (const auto& [path, node] : nodes_)
    if (node.second) paths.push_back(path);
  return paths;
}

std::unique_ptr<ScsiDevice> SimulatedScsiNodes::Open(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = nodes_.find(path);
  if (it == nodes_.end()) return nullptr;
  SimulatedScsiTarget* target = it->second.first;
  // The new handle calls Opened at once, which locks the target while the node mutex is held. Code
  // under a target's mutex must therefore not call into the nodes, or two threads could deadlock.
  return std::make_unique<SimulatedHandle>(*target, [target](int delta) { target->Opened(delta); });
}

}  // namespace qv::testing
