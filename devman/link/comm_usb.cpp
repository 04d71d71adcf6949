// The port link's USB storage branch: a port named "\\.\PELIX..." opens the first USB storage logger
// found, and the byte exchange of the F6 link travels inside its vendor commands.
#include <algorithm>
#include <cstring>

#include "devman/link/comm.h"
#include "devman/link/pelix_device.h"

namespace qv {
namespace {

// Device memory of a USB logger is read in pieces of at most 1024 bytes, each tried this often.
constexpr int kMemoryTries = 3;
constexpr uint16_t kMemoryTimeout = 2900;
constexpr size_t kMemoryPiece = 1024;

}  // namespace

bool tComm::IsUsbPortName(std::string_view name) { return name.size() >= 7 && name.substr(4, 3) == "PEL"; }

bool tComm::OpenUsbLogger() {
  UsbStorageTransport& transport = usb_transport_ ? *usb_transport_ : ProcessUsbStorageTransport();
  TPelixDeviceInfoVector found;
  found.Find(transport);
  if (found.loggers.empty()) return false;
  if (!pelix_) pelix_ = std::make_unique<TPelixDevice>(transport);
  if (!pelix_->Open(found.loggers.front())) return false;
  if (!pelix_->TryLock()) {
    pelix_->Close();
    in_use_by_other_program_ = true;
    return false;
  }
  transport_ = Transport::UsbLogger;
  const uint32_t max_transfer = pelix_->MaxTransfer();
  command_.assign(2 * size_t(max_transfer), 0);
  block_chunk_ = max_transfer;
  request_chunk_ = max_transfer;
  device_frame_size_ = 2;
  block_mode_ = -1;
  block_speed_ = 0;
  ForgetAnswers();
  open_ = true;
  return true;
}

uint32_t tComm::UsbLineSpeed() {
  uint8_t status[TPelixDevice::kStatusSize];
  if (!pelix_ || !pelix_->GetStatus(status) || status[0] != 0) return 0;
  return uint32_t(status[2]) | (uint32_t(status[3]) << 8) | (uint32_t(status[4]) << 16) | (uint32_t(status[5]) << 24);
}

bool tComm::QueryUsbStatus() {
  uint8_t status[TPelixDevice::kStatusSize];
  if (transport_ != Transport::UsbLogger || !pelix_ || !pelix_->GetStatus(status)) return false;
  return status[0] != 0 || status[1] != 0;
}

bool tComm::UsbWriteBytes(const uint8_t* bytes, size_t count) {
  size_t written = 0;
  return pelix_ && pelix_->Write(bytes, count, written, 1) && written == count;
}

bool tComm::UsbReadBytes(uint8_t* buffer, size_t count, uint16_t timeout_ms) {
  if (!pelix_) return false;
  // The logger takes at most its maximum transfer per command.
  const size_t piece = pelix_->MaxTransfer();
  for (size_t offset = 0; offset < count;) {
    const size_t n = std::min(piece, count - offset);
    size_t received = 0;
    if (!pelix_->Read(buffer + offset, n, received, timeout_ms) || received != n) return false;
    offset += n;
  }
  return true;
}

bool tComm::UsbRequest(const uint8_t* bytes, size_t count) {
  if (count > request_chunk_ && request_chunk_ > 0) {
    // As on a serial port: chunk by chunk, each chunk's answers collected before the next goes out.
    ReserveAnswers(count);
    for (size_t offset = 0; offset < count; offset += request_chunk_) {
      const size_t chunk = std::min(request_chunk_, count - offset);
      if (!UsbWriteBytes(bytes + offset, chunk) ||
          !UsbReadBytes(answers_.data() + offset, chunk, kUsbAnswerTimeout))
        return false;
    }
    answers_buffered_ = count;
    last_request_length_ = count;
    return true;
  }
  size_t written = 0;
  if (!pelix_ || !pelix_->Write(bytes, count, written, 1)) return false;
  last_request_length_ = written;
  return written == count;
}

bool tComm::ReadBlockUsb(uint32_t address, uint8_t* buffer, size_t size) {
  if (!pelix_) return false;
  for (size_t offset = 0; offset < size;) {
    const size_t piece = std::min(kMemoryPiece, size - offset);
    bool done = false;
    for (int attempt = 0; attempt < kMemoryTries && !done; ++attempt) {
      if (TransfersToStop()) return false;
      size_t received = 0;
      done = pelix_->ReadMemory(address, buffer + offset, piece, received, kMemoryTimeout) && received == piece;
    }
    if (!done) return false;
    offset += piece;
    address += static_cast<uint32_t>(piece);
  }
  return true;
}

bool tComm::DefineSample(const uint8_t* bytes, size_t length) {
  return open_ && transport_ == Transport::UsbLogger && pelix_ && pelix_->DefineSample(bytes, length);
}

bool tComm::ReadSamples(uint8_t* buffer, size_t size, size_t& received, uint16_t timeout_ms) {
  received = 0;
  return open_ && transport_ == Transport::UsbLogger && pelix_ && pelix_->ReadSamples(buffer, size, received, timeout_ms);
}

}  // namespace qv
