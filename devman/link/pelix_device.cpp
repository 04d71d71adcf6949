/*
 * Finds the loggers on the USB storage transport and talks to an opened one with its own SCSI
 * commands. Find reads the identify blocks, and Open takes the transfer limit from them, so it has
 * to come before the reads and writes. ReadMemory turns consecutive reads into a stream with a
 * read-ahead, whose state Write and Close must end or respect. Read and ReadMemory share one
 * answer command, so its data has to be copied out before the next window is read. ReadSamples
 * gives nothing until DefineSample has set the record length.
 */
#include "devman/link/pelix_device.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace qv {
namespace {

constexpr uint8_t kIdentify = 0xFF;
constexpr uint8_t kStatus = 0xFE;
constexpr uint8_t kRequestBytes = 0xFB;
constexpr uint8_t kRequestByte = 0xFA;
constexpr uint8_t kAnswerBytes = 0xF9;
constexpr uint8_t kAnswerByte = 0xF8;
constexpr uint8_t kMemoryWindow = 0xF7;
constexpr uint8_t kDefineSample = 0xF6;
constexpr uint8_t kReadSamples = 0xF5;
constexpr uint8_t kEndStream = 0xFC;
// As the end of a window this opens a stream. Single reads cap their end one below it, so they
// cannot start one by accident.
constexpr uint32_t kOpenEnd = 0xFFFFFFFF;
constexpr size_t kStreamPiece = 1024;

// One identify block, as many bytes as came.
bool ReadIdentifyBlock(TUsbStorageDevice& device, uint8_t block, std::vector<uint8_t>& out) {
  // The size of out is both the length asked for and the limit of the copy; after a short answer
  // the rest of out keeps its bytes.
  TUsbStorageCmd identify(kIdentify, 6, ScsiDirection::In, 128);
  identify.Cdb()[2] = block;
  identify.Cdb()[4] = static_cast<uint8_t>(out.size());
  identify.SetDataLength(static_cast<uint32_t>(out.size()));
  if (!device.Execute(identify)) return false;
  std::copy_n(identify.Data(), std::min<size_t>(identify.DataLength(), out.size()), out.begin());
  return true;
}

}  // namespace

// Full-size zero blocks let the accessors below read block 0 even when the logger was never
// reached.
TPelixDeviceInfo::TPelixDeviceInfo() {
  for (size_t i = 0; i < 5; ++i) blocks[i].assign(kBlockSizes[i], 0);
}

uint32_t TPelixDeviceInfo::Authenticity() const { return LoadLE32(blocks[0].data()); }
uint16_t TPelixDeviceInfo::ReportedMaxTransfer() const { return LoadLE16(blocks[0].data() + 14); }
uint16_t TPelixDeviceInfo::MaxSampleDefinition() const { return LoadLE16(blocks[0].data() + 18); }

// Rebuilds the list from scratch. A matching device that cannot be opened is still listed, with
// its blocks all zero.
void TPelixDeviceInfoVector::Find(UsbStorageTransport& transport) {
  loggers.clear();
  TUsbStorageDeviceNames names;
  names.Find(transport);
  for (const TUsbStorageDeviceNameEx& entry : names.devices) {
    if (entry.Vendor() != kPelixVendor || entry.Product() != kPelixProduct) continue;
    TPelixDeviceInfo info;
    info.name = entry;
    TUsbStorageDevice device(transport);
    if (device.Open(entry)) {
      // A logger that does not prove itself stays listed with block 0 alone.
      if (ReadIdentifyBlock(device, 0, info.blocks[0]) && info.Authenticity() == kPelixAuthenticity)
        for (uint8_t block = 1; block <= 4; ++block) ReadIdentifyBlock(device, block, info.blocks[block]);
      device.Close();
    }
    loggers.push_back(std::move(info));
  }
}

// The two commands with large buffers are members so that each transfer reuses them; the small
// ones are built per call.
TPelixDevice::TPelixDevice(UsbStorageTransport& transport)
    : TUsbStorageDevice(transport),
      answer_cmd_(kAnswerBytes, 6, ScsiDirection::In, kPelixMaxTransfer),
      request_cmd_(kRequestBytes, 6, ScsiDirection::Out, kPelixMaxTransfer) {}

TPelixDevice::~TPelixDevice() { Close(); }

// Ends any earlier session first, then resets the stream, cache and sample state, so nothing of
// the previous logger carries over even if this call fails.
bool TPelixDevice::Open(const TPelixDeviceInfo& info) {
  Close();
  info_ = info;
  streaming_ = false;
  next_address_ = kNoAddress;
  cache_position_ = cache_end_ = 0;
  sample_length_ = 0;
  const uint32_t reported = info.ReportedMaxTransfer();
  if (reported < kPelixMinTransfer) return false;
  // The logger's own limit counts only up to the size of the command buffers.
  max_transfer_ = std::min(reported, kPelixMaxTransfer);
  return TUsbStorageDevice::Open(info.name);
}

void TPelixDevice::Close() {
  // Sent whenever the device is open, streaming or not, and before the base class closes it. The
  // result is ignored, as closing goes on regardless.
  if (IsOpen()) Simple(kEndStream);
  streaming_ = false;
  next_address_ = kNoAddress;
  TUsbStorageDevice::Close();
}

// Sends a command without a data phase; the two values travel in the command block itself.
bool TPelixDevice::Simple(uint8_t opcode, uint8_t cdb2, uint8_t cdb4) {
  TUsbStorageCmd command(opcode, 6, ScsiDirection::None, 0);
  command.Cdb()[2] = cdb2;
  command.Cdb()[4] = cdb4;
  command.SetDataLength(0);
  return Execute(command);
}

bool TPelixDevice::GetStatus(uint8_t* status) {
  TUsbStorageCmd command(kStatus, 6, ScsiDirection::In, kStatusSize);
  command.SetDataLength(kStatusSize);
  // A status of any other length is a failure, and the caller's buffer stays untouched.
  if (!Execute(command) || command.DataLength() != kStatusSize) return false;
  std::memcpy(status, command.Data(), kStatusSize);
  return true;
}

// Forgets the stream even if the device refuses the command. Dropping next_address_ makes the next
// memory read a single one, not a continuation.
void TPelixDevice::EndStream() {
  if (!streaming_) return;
  Simple(kEndStream);
  streaming_ = false;
  next_address_ = kNoAddress;
}

// During a stream a write with flag 0 is refused, while any other flag ends the stream first, even
// when count is 0.
bool TPelixDevice::Write(const uint8_t* bytes, size_t count, size_t& written, uint8_t flag) {
  written = 0;
  if (streaming_) {
    if (flag == 0) return false;
    EndStream();
  }
  if (count == 0) return true;
  // A single byte fits in the command block, so it needs no data phase.
  if (count == 1) {
    const bool ok = Simple(kRequestByte, flag, bytes[0]);
    written = ok ? 1 : 0;
    return ok;
  }
  if (count > max_transfer_) return false;
  // A transfer of a multiple of 64 bytes (other than a full 1024) goes without its last byte, which
  // follows on its own.
  const bool split = count % 64 == 0 && count != kPelixMaxTransfer;
  // 128 bytes go out as 127 and 1, while 100 go out in one transfer.
  const size_t first = split ? count - 1 : count;
  request_cmd_.Cdb()[2] = flag;
  StoreLE16(request_cmd_.Cdb() + 4, static_cast<uint16_t>(first));
  std::memcpy(request_cmd_.Data(), bytes, first);
  request_cmd_.SetDataLength(static_cast<uint32_t>(first));
  if (!Execute(request_cmd_)) return false;
  written = request_cmd_.DataLength();
  if (!split) return true;
  // The flag has already gone with the first part, so the last byte carries 0. If this fails,
  // written still tells how much went before.
  if (!Simple(kRequestByte, 0, bytes[count - 1])) return false;
  written += 1;
  return true;
}

// Success can mean fewer bytes than asked for, or none, so callers must look at received.
bool TPelixDevice::Read(uint8_t* buffer, size_t count, size_t& received, uint16_t timeout_ms) {
  received = 0;
  if (count == 0) return true;
  if (count == 1) {
    TUsbStorageCmd command(kAnswerByte, 6, ScsiDirection::In, 2);
    StoreLE16(command.Cdb() + 2, timeout_ms);
    command.Cdb()[4] = 1;
    command.SetDataLength(2);
    if (!Execute(command)) return false;
    // No byte yet is an empty transfer, not a failure.
    if (command.DataLength() >= 1) {
      buffer[0] = command.Data()[0];
      received = 1;
    }
    return true;
  }
  if (count > max_transfer_) return false;
  uint32_t came = 0;
  if (!ReadWindow(count, timeout_ms, came)) return false;
  std::memcpy(buffer, answer_cmd_.Data(), came);
  received = came;
  return true;
}

// Leaves the bytes in answer_cmd_, valid until its next use. The clip to count keeps the callers'
// copies inside their buffers. A short answer is no failure here: Read accepts it, ReadMemory does
// not.
bool TPelixDevice::ReadWindow(size_t count, uint16_t timeout_ms, uint32_t& came) {
  StoreLE16(answer_cmd_.Cdb() + 2, timeout_ms);
  StoreLE16(answer_cmd_.Cdb() + 4, static_cast<uint16_t>(count));
  answer_cmd_.SetDataLength(static_cast<uint32_t>(count));
  came = 0;
  if (!Execute(answer_cmd_)) return false;
  came = std::min<uint32_t>(answer_cmd_.DataLength(), static_cast<uint32_t>(count));
  return true;
}

bool TPelixDevice::SetWindow(uint32_t start, uint32_t end) {
  TUsbStorageCmd command(kMemoryWindow, 10, ScsiDirection::None, 0);
  StoreLE32(command.Cdb() + 2, start);
  StoreLE32(command.Cdb() + 6, end);
  command.SetDataLength(0);
  return Execute(command);
}

// Reads in one of three ways: from the running stream, by opening a stream, or as a single window.
// After Open, reads of 100 bytes at 0, 100 and 200 use all of them: the first is single, the
// second continues it and so fetches 1024 bytes from 100, and the third comes out of the cache.
bool TPelixDevice::ReadMemory(uint32_t address, uint8_t* buffer, size_t count, size_t& received,
                              uint16_t timeout_ms) {
  received = 0;
  if (count == 0) return true;
  // With this limit a request needs at most one new piece beyond the cache.
  if (count > kStreamPiece) return false;
  uint32_t came = 0;
  if (streaming_ && address == next_address_) {
    // Serve from the read-ahead first.
    const size_t cached = std::min(count, cache_end_ - cache_position_);
    std::memcpy(buffer, cache_.data() + cache_position_, cached);
    cache_position_ += cached;
    next_address_ += cached;
    if (cached == count) {
      received = count;
      return true;
    }
    // With 24 bytes cached and 100 wanted, 76 are left: a new piece is fetched, its first 76 bytes
    // are handed out and the cache continues at 76.
    const size_t rest = count - cached;
    // Only a full-size read with an empty cache gets here, so the piece goes straight to the
    // buffer.
    if (rest == kStreamPiece) {
      if (ReadWindow(kStreamPiece, timeout_ms, came) && came == kStreamPiece) {
        std::memcpy(buffer, answer_cmd_.Data(), kStreamPiece);
        next_address_ += kStreamPiece;
        cache_position_ = cache_end_ = 0;
        received = count;
        return true;
      }
      streaming_ = false;
      next_address_ = kNoAddress;
      return false;
    }
    // If this piece fails or comes short, control falls through: the stream is ended and the whole
    // request is read again from address, over the bytes already copied.
    if (ReadWindow(kStreamPiece, timeout_ms, came) && came == kStreamPiece) {
      std::memcpy(cache_.data(), answer_cmd_.Data(), kStreamPiece);
      std::memcpy(buffer + cached, cache_.data(), rest);
      cache_position_ = rest;
      cache_end_ = kStreamPiece;
      next_address_ += rest;
      received = count;
      return true;
    }
  }
  // Any stream ends here.
  EndStream();
  // Ending a stream has cleared next_address_, so a jump out of a stream leads to a single read,
  // and only the read after that can open a new one.
  if (address == next_address_) {
    // This read starts where the last one ended: open a stream with a read-ahead.
    if (!SetWindow(address, kOpenEnd)) return false;
    if (!ReadWindow(kStreamPiece, timeout_ms, came) || came < kStreamPiece) return false;
    if (count == kStreamPiece) {
      std::memcpy(buffer, answer_cmd_.Data(), kStreamPiece);
      cache_position_ = cache_end_ = 0;
    } else {
      std::memcpy(cache_.data(), answer_cmd_.Data(), kStreamPiece);
      std::memcpy(buffer, cache_.data(), count);
      cache_position_ = count;
      cache_end_ = kStreamPiece;
    }
    // The sum is taken in 64 bits: a read that ends at the top of the address space must not seem
    // to continue at address 0.
    next_address_ = uint64_t(address) + count;
    streaming_ = true;
    received = count;
    return true;
  }
  // A single read of just this window.
  if (!SetWindow(address, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(address) + count, kOpenEnd - 1))))
    return false;
  if (!ReadWindow(count, timeout_ms, came) || came < count) return false;
  std::memcpy(buffer, answer_cmd_.Data(), count);
  next_address_ = uint64_t(address) + count;
  received = count;
  return true;
}

// A length that is a multiple of 64 is sent with one more byte, so 64 becomes 65, while the
// command block still names the true length. The limits apply to the padded size. The length is
// also the record size for ReadSamples.
bool TPelixDevice::DefineSample(const uint8_t* bytes, size_t length) {
  const size_t transfer = length % 64 == 0 ? length + 1 : length;
  const size_t limit = std::min<size_t>(info_.MaxSampleDefinition(), kPelixMaxTransfer);
  if (transfer < 3 || transfer > limit) return false;
  TUsbStorageCmd command(kDefineSample, 6, ScsiDirection::Out, kPelixMaxTransfer);
  StoreLE16(command.Cdb() + 2, static_cast<uint16_t>(length));
  std::memcpy(command.Data(), bytes, length);
  command.SetDataLength(static_cast<uint32_t>(transfer));  // the byte after them stays 0
  sample_length_ = static_cast<uint16_t>(length);
  return Execute(command);
}

bool TPelixDevice::ReadSamples(uint8_t* buffer, size_t size, size_t& received, uint16_t timeout_ms) {
  received = 0;
  const size_t record = sample_length_;
  // No definition yet, or a buffer too small for one record, is an empty success and sends
  // nothing.
  if (record == 0 || size < record) return true;
  // The answer starts with a two-byte count, so that room is set aside and the rest cut to whole
  // records. With a limit of 1024, a buffer of 1000 and records of 12 bytes, 996 are asked for and
  // the transfer is 998.
  size_t n = std::min<size_t>(size, max_transfer_ - 2);
  n -= n % record;
  TUsbStorageCmd command(kReadSamples, 10, ScsiDirection::In, kPelixMaxTransfer);
  StoreLE16(command.Cdb() + 2, timeout_ms);
  StoreLE16(command.Cdb() + 4, static_cast<uint16_t>(record));
  StoreLE16(command.Cdb() + 6, static_cast<uint16_t>(record));
  StoreLE16(command.Cdb() + 8, static_cast<uint16_t>(n));
  command.SetDataLength(static_cast<uint32_t>(n + 2));
  if (!Execute(command) || command.DataLength() < 2) return false;
  const size_t count = LoadLE16(command.Data());
  // The buffer stays untouched, and received tells the caller the size the device announced.
  if (count > size) {
    received = count;
    return false;
  }
  // The count must also be covered by the bytes that actually came.
  if (count > command.DataLength() - 2) return false;
  std::memcpy(buffer, command.Data() + 2, count);
  received = count;
  return true;
}

}  // namespace qv
