// The F6 command layer over the byte exchange: values by address, command lines with echo and
// polled answers, 32-bit values by key, and block transfers of device memory with a check value.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "devman/link/comm.h"
#include "platform/ascii_text.h"

namespace qv {
namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kPollAnswer = 0xF6;
constexpr uint8_t kBlockFill = 0xF8;
constexpr int kBlockTries = 5;
// A serial port settles this long after every speed switch of a plain block transfer.
constexpr std::chrono::milliseconds kSpeedSettleTime{100};
// PutDword and GetDword build their command in one half of the 512-byte command buffer and take the
// answer in the other.
constexpr size_t kDwordHalf = 256;

std::string Hex(uint32_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value & 15]);
    value >>= 4;
  } while (value);
  return text;
}

uint16_t Sum16(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  return static_cast<uint16_t>(sum);
}

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF, no final exclusive or.
uint16_t Crc16(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
  }
  return crc;
}

}  // namespace

bool tComm::GetValue(uint8_t address, uint8_t* buffer, size_t size) {
  if (size == 0) return true;  // nothing to ask for
  size_t frame = device_frame_size_ == 0 ? size : device_frame_size_;
  // Every frame starts with the address again; the device answers frame bytes per address.
  for (size_t offset = 0; offset < size; offset += frame) {
    size_t n = std::min(frame, size - offset);
    uint8_t* part = buffer + offset;
    part[0] = address;
    std::memset(part + 1, kPollAnswer, n - 1);
    if (!Request(part, n) || !Read(part, n)) return false;
  }
  return true;
}

bool tComm::GetThresholdValue(uint8_t address, uint8_t* buffer, int32_t threshold, size_t size) {
  if (device_frame_size_ == 0 || size <= device_frame_size_ || threshold >= 0)
    return GetValue(address, buffer, size);
  // The first reading is thrown away; only the second counts.
  if (command_.size() < size) command_.resize(size);
  return GetValue(address, command_.data(), size) && GetValue(address, buffer, size);
}

bool tComm::SendLine(std::string_view text, bool with_trailer, uint8_t trailer) {
  if (!open_) return false;
  size_t capacity = command_.size();
  size_t n = 0;
  while (n < text.size() && n < capacity && static_cast<uint8_t>(text[n]) != kCarriageReturn) {
    uint8_t c = static_cast<uint8_t>(text[n]);
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
    if (c < 0x20 || c > 0x5F) return false;
    command_[n++] = c;
  }
  if (n == 0) return true;
  if (n == capacity) return false;
  command_[n] = kCarriageReturn;
  std::vector<uint8_t> sent(command_.begin(), command_.begin() + static_cast<ptrdiff_t>(n + 1));
  bool requested = with_trailer ? RequestWithTrailer(sent.data(), n + 1, trailer) : Request(sent.data(), n + 1);
  if (!requested || !Read(command_.data(), n + 1)) return false;
  // The device echoes every character and the carriage return. A wrong echo may be the late answer
  // of an earlier command: the next command first lets the line settle.
  if (std::equal(sent.begin(), sent.end(), command_.begin())) return true;
  input_unreliable_ = true;
  return false;
}

bool tComm::SendCommand(std::string_view text) { return SendLine(text, false, 0); }

bool tComm::SendCommandWithTrailer(std::string_view text, uint8_t trailer) { return SendLine(text, true, trailer); }

bool tComm::ExecuteCommand(std::string_view command, char* answer, size_t size) {
  if (size != 0) answer[0] = '\0';
  if (!SendCommand(command)) return false;
  if (size == 0) return true;
  size_t length = 0;
  for (size_t polled = 0; polled < size; ++polled) {
    int byte = ExchangeByte(kPollAnswer);
    if (byte < 0) return false;
    if (byte == kCarriageReturn) {
      answer[length] = '\0';
      return true;
    }
    answer[length++] = static_cast<char>(byte);
  }
  // No room left for the ending zero: the answer did not fit.
  answer[0] = '\0';
  return false;
}

bool tComm::ExecuteLines(std::string_view lines, char* answer, size_t size) {
  for (;;) {
    if (!ExecuteCommand(lines, answer, size)) return false;
    if (size == 0) return true;
    size_t end = lines.find(static_cast<char>(kCarriageReturn));
    if (end == std::string_view::npos) return true;
    lines.remove_prefix(end + 1);
    size_t length = std::strlen(answer);
    answer[length] = static_cast<char>(kCarriageReturn);
    answer += length + 1;
    size -= length + 1;
    if (size == 0) return false;
  }
}

bool tComm::Execute(std::string_view lines, char* answer, size_t size) {
  if (!open_) {
    if (size != 0) answer[0] = '\0';
    return false;
  }
  Purge(kPurgeReceive | kPurgeTransmit);
  // A lone carriage return ends whatever the device had begun; its answer is not looked at.
  if (ExchangeByte(kCarriageReturn) < 0) {
    if (size != 0) answer[0] = '\0';
    return false;
  }
  return ExecuteLines(lines, answer, size);
}

bool tComm::PutDword(std::string_view key, uint32_t value) {
  std::string command = std::string(key) + Hex(value);
  // Keys come from any client: refuse what would not fit the command's half of the buffer.
  if (command.size() >= kDwordHalf) return false;
  char answer[kDwordHalf];
  return ExecuteCommand(command, answer, sizeof answer) && std::strcmp(answer, "R") == 0;
}

bool tComm::GetDword(std::string_view key, uint32_t& value) {
  std::string command = std::string(key) + "?";
  if (command.size() >= kDwordHalf) return false;
  char answer[kDwordHalf];
  if (!ExecuteCommand(command, answer, sizeof answer) || answer[0] == '\0') return false;
  uint32_t result = 0;
  for (const char* p = answer; *p; ++p) {
    int digit = HexDigitValue(*p);
    if (digit < 0) return false;
    result = result * 16 + static_cast<uint32_t>(digit);  // modulo 2^32
  }
  value = result;
  return true;
}

bool tComm::SendBlockCommand(std::string_view prefix, uint32_t number, uint8_t trailer) {
  return SendCommandWithTrailer(std::string(prefix) + Hex(number), trailer);
}

uint32_t tComm::SwitchToBlockSpeed() {
  uint32_t speed = GetBaudrate();
  if (speed == 0) return 0;
  if (speed != block_speed_) SetBaudrate(block_speed_);
  std::this_thread::sleep_for(kSpeedSettleTime);
  return speed;
}

void tComm::SwitchBackFromBlockSpeed(uint32_t speed) {
  if (speed == 0) return;
  if (speed != block_speed_) SetBaudrate(speed);
  std::this_thread::sleep_for(kSpeedSettleTime);
}

bool tComm::ReadBlockChunk(uint8_t* buffer, size_t n) {
  bool crc = block_mode_ == 1;
  uint32_t speed = 0;
  if (!SendBlockCommand(crc ? "BG " : "BR ", static_cast<uint32_t>(n), kBlockFill)) return false;
  if (!crc && transport_ != Transport::UsbLogger) speed = SwitchToBlockSpeed();
  std::memset(buffer, kBlockFill, n + 2);
  bool transferred = RequestFollowing(buffer, n + 2) && Read(buffer, n + 2);
  SwitchBackFromBlockSpeed(speed);
  if (!transferred) return false;
  uint16_t check = crc ? Crc16(buffer, n) : Sum16(buffer, n);
  return check == static_cast<uint16_t>(buffer[n] | (buffer[n + 1] << 8));
}

bool tComm::WriteBlockChunk(const uint8_t* data, size_t n) {
  if (n == 0) return false;
  bool crc = block_mode_ == 1;
  uint32_t speed = 0;
  if (!SendBlockCommand(crc ? "BP " : "BW ", static_cast<uint32_t>(n), data[0])) return false;
  // A USB logger has no line speed to switch (and no block speed was ever told to it).
  if (!crc && transport_ != Transport::UsbLogger) speed = SwitchToBlockSpeed();
  if (command_.size() < n) command_.resize(n);
  bool transferred = RequestFollowing(data, n) && Read(command_.data(), n);
  SwitchBackFromBlockSpeed(speed);
  // The device echoes every byte it takes.
  return transferred && std::memcmp(command_.data(), data, n) == 0;
}

bool tComm::SendBlockSpeed() {
  uint32_t speed = GetBaudrate();
  if (speed == 0) return true;  // not a serial port: no speed to tell
  if (block_speed_ == 0) block_speed_ = speed;
  for (int attempt = 0; attempt < kBlockTries; ++attempt)
    if (PutDword("BS ", 115200 / block_speed_)) return true;
  return false;
}

bool tComm::TransfersToStop() const {
  return (settings_->StopTransfers && settings_->StopTransfers()) || TransferAbandoned();
}

bool tComm::TransferAbandoned() const {
  return abandonable_ && settings_->AbandonTransfers && settings_->AbandonTransfers();
}

bool tComm::ReadBlock(uint32_t address, uint8_t* buffer, size_t size) {
  // A USB logger's memory is read through its memory window instead of block commands.
  if (transport_ == Transport::UsbLogger) return ReadBlockUsb(address, buffer, size);
  const AbandonableTransfer abandonable(*this);
  if (!SendBlockSpeed()) return false;
  size_t piece_max = block_chunk_ - 2;
  std::vector<uint8_t> chunk(block_chunk_ + 2);
  for (size_t offset = 0; offset < size;) {
    size_t piece = std::min(piece_max, size - offset);
    bool done = false;
    // Every try starts again with the piece's own address.
    for (int attempt = 0; attempt < kBlockTries && !done; ++attempt) {
      if (TransfersToStop()) return false;
      done = PutDword("BA ", address) && ReadBlockChunk(chunk.data(), piece);
    }
    if (!done) return false;
    std::memcpy(buffer + offset, chunk.data(), piece);
    offset += piece;
    address += static_cast<uint32_t>(piece);
  }
  return true;
}

bool tComm::WriteBlock(uint32_t address, const uint8_t* data, size_t size) {
  const AbandonableTransfer abandonable(*this);
  if (transport_ != Transport::UsbLogger && !SendBlockSpeed()) return false;
  for (size_t offset = 0; offset < size;) {
    size_t piece = std::min<size_t>(block_chunk_, size - offset);
    bool done = false;
    for (int attempt = 0; attempt < kBlockTries && !done; ++attempt) {
      if (TransfersToStop()) return false;
      done = PutDword("BA ", address) && WriteBlockChunk(data + offset, piece);
    }
    if (!done) return false;
    offset += piece;
    address += static_cast<uint32_t>(piece);
  }
  return true;
}

}  // namespace qv
