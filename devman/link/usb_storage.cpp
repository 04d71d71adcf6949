/*
 * Runs prepared SCSI commands on USB storage nodes, either on a device opened in this process or
 * over a socket to the pass-through service. A command's block is filled by its constructor and
 * given a data length; Execute sends it and writes the answer over the same block, where
 * ScsiStatus and DataLength read the result. Open must come before Execute and TryLock, since it
 * sets up the route and opens the lock file whose descriptor carries the lock until Close.
 */
#include "devman/link/usb_storage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "devaccess/spti/pass_through_block.h"
#include "devaccess/spti/sg_io_device.h"
#include "devaccess/spti/spti_protocol.h"
#include "platform/byte_order.h"

namespace qv {
namespace {

// Processes exclude each other only when they build the same file name, so a process with another
// prefix would not notice this one's lock.
constexpr const char* kLockPrefix = "{51963111-8D7B-445d-BDD8-A0786A5D35B8}";
// The device path's part of a lock file name, so that the name stays within a file name's limit.
constexpr size_t kLockPathLength = 200;
constexpr uint8_t kSenseLength = 24;
// The 24 sense bytes fill offsets 48 to 71 and so end before the data at 80.
constexpr uint32_t kSenseOffset = 48;
constexpr uint32_t kTimeoutSeconds = 3;

UsbStorageTransport DecideTransport() {
  UsbStorageTransport transport;
  transport.nodes = &SystemScsiNodes();
  transport.socket_path = spti::SocketPath();
  if (ProcessHasRawScsiAccess()) return transport;
  spti::Client probe;
  if (probe.Connect(transport.socket_path)) transport.mode = UsbStorageTransport::Mode::Service;
  return transport;
}

// Opens the lock file, creating it readable for every user when it is not there yet. A file that
// another user created is opened without O_CREAT: in a sticky shared folder the kernel refuses
// O_CREAT on files of other users (protected_regular), even when they exist.
int OpenLockFile(const std::string& path) {
  // Another process may create the file between the two opens, which gives EEXIST, or remove it
  // again, so the pair is retried a few times. With O_NOFOLLOW a symbolic link under this name is
  // refused.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) return fd;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::fchmod(fd, 0644);  // whatever the umask: other users' processes must open it too
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

UsbStorageTransport& ProcessUsbStorageTransport() {
  static UsbStorageTransport transport = DecideTransport();
  return transport;
}

// "/dev/sdb" gives the prefix followed by "!dev!sdb". The prefix has 38 characters, so a name has
// at most 238, under the usual limit of 255. Device paths that agree in their first 200 characters
// share one lock.
std::string UsbStorageLockPath(const std::string& lock_directory, const std::string& device_path) {
  std::string name = device_path.substr(0, kLockPathLength);
  std::replace(name.begin(), name.end(), '/', '!');
  return lock_directory + "/" + kLockPrefix + name;
}

// The block starts zeroed, so CDB bytes the caller leaves alone are 0 and the data length is 0
// until SetDataLength. A capacity of 36 makes a block of 116 bytes.
TUsbStorageCmd::TUsbStorageCmd(uint8_t opcode, uint8_t cdb_length, ScsiDirection direction, uint32_t capacity)
    : block_(kDataOffset + capacity, 0), capacity_(capacity), direction_(direction) {
  uint8_t* b = block_.data();
  StoreLE16(b, pass_through::kStructureLength);
  b[pass_through::kTargetId] = 1;
  b[pass_through::kCdbLength] = cdb_length;
  b[pass_through::kSenseLength] = kSenseLength;
  b[pass_through::kDirection] = static_cast<uint8_t>(direction);
  StoreLE32(b + pass_through::kTimeout, kTimeoutSeconds);
  StoreLE32(b + pass_through::kDataOffset, kDataOffset);
  StoreLE32(b + pass_through::kSenseOffset, kSenseOffset);
  b[pass_through::kCdb] = opcode;
}

uint8_t* TUsbStorageCmd::Cdb() { return block_.data() + pass_through::kCdb; }

// A length above the capacity is cut without notice. The length inside the CDB is separate and
// must be set by the caller, as Find does with Cdb()[4].
void TUsbStorageCmd::SetDataLength(uint32_t length) {
  StoreLE32(block_.data() + pass_through::kDataLength, std::min(length, capacity_));
}

uint32_t TUsbStorageCmd::DataLength() const {
  // Never more than the block holds, whatever came back.
  return std::min(LoadLE32(block_.data() + pass_through::kDataLength), capacity_);
}

uint8_t TUsbStorageCmd::ScsiStatus() const { return block_[pass_through::kScsiStatus]; }

// The data length is not restored: after an answer of 20 bytes to a request for 36, a rerun
// without SetDataLength asks for 20.
void TUsbStorageCmd::Rearm() {
  block_[pass_through::kScsiStatus] = 0;
  block_[pass_through::kSenseLength] = kSenseLength;
}

// The first 80 bytes travel both ways, the data only in its own direction: writing 512 bytes sends
// 592 and leaves room for 80.
size_t TUsbStorageCmd::InputSize() const {
  return kDataOffset + (direction_ == ScsiDirection::Out ? DataLength() : 0);
}

size_t TUsbStorageCmd::OutputSize() const {
  return kDataOffset + (direction_ == ScsiDirection::In ? DataLength() : 0);
}

// A node that does not open or answers short stays listed with zeroed inquiry data, so true does
// not mean that a device answered.
bool TUsbStorageDeviceNames::Find(UsbStorageTransport& transport) {
  devices.clear();
  if (!transport.nodes) return false;
  for (const std::string& path : transport.nodes->UsbStorageNodes()) {
    TUsbStorageDeviceNameEx entry;
    entry.path = path;
    TUsbStorageDevice device(transport);
    if (device.Open(entry)) {
      TUsbStorageCmd inquiry(0x12, 6, ScsiDirection::In, 36);
      inquiry.Cdb()[4] = 36;
      inquiry.SetDataLength(36);
      if (device.Execute(inquiry) && inquiry.DataLength() == 36)
        std::copy_n(inquiry.Data(), 36, entry.inquiry.begin());
      device.Close();
    }
    devices.push_back(std::move(entry));
  }
  return !devices.empty();
}

TUsbStorageDevice::~TUsbStorageDevice() { Close(); }

// The request is the open code, the path and a zero byte, and success is a reply of exactly one
// byte.
bool TUsbStorageDevice::ConnectToService(const std::string& path) {
  client_ = std::make_unique<spti::Client>();
  std::vector<uint8_t> request{spti::kOpen};
  request.insert(request.end(), path.begin(), path.end());
  request.push_back(0);
  std::vector<uint8_t> reply;
  if (!client_->Connect(transport_->socket_path) || !client_->Transact(request.data(), request.size(), reply) ||
      reply.size() != 1 || reply[0] != spti::kDone) {
    client_.reset();
    return false;
  }
  return true;
}

bool TUsbStorageDevice::Open(const TUsbStorageDeviceNameEx& entry) {
  Close();
  if (transport_->mode == UsbStorageTransport::Mode::Direct) {
    if (!transport_->nodes) return false;
    device_ = transport_->nodes->Open(entry.path);
    if (!device_) return false;
  } else if (!ConnectToService(entry.path)) {
    return false;
  }
  open_ = true;
  path_ = entry.path;
  // A lock file that cannot be opened does not fail Open; it makes TryLock return false.
  lock_fd_ = OpenLockFile(UsbStorageLockPath(transport_->lock_directory, path_));
  return true;
}

void TUsbStorageDevice::Close() {
  if (client_ && client_->IsConnected()) {
    const uint8_t close_request = spti::kClose;
    std::vector<uint8_t> reply;
    client_->Transact(&close_request, 1, reply);
  }
  client_.reset();
  device_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
  lock_fd_ = -1;
  open_ = false;
}

// The lock belongs to this descriptor's own open of the file: a repeated call succeeds, while a
// second device object for the same path is refused even within this process.
bool TUsbStorageDevice::TryLock() {
  return lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0;
}

bool TUsbStorageDevice::Execute(TUsbStorageCmd& cmd) {
  if (!open_) return false;
  cmd.Rearm();
  std::vector<uint8_t>& block = cmd.Block();
  // Both sizes are taken before the run, because the answer overwrites the data length they are
  // computed from.
  const size_t input = cmd.InputSize();
  const size_t output = cmd.OutputSize();
  if (device_) {
    size_t returned = 0;
    if (!pass_through::RunBlock(*device_, block.data(), input, output, returned)) return false;
  } else {
    // After a failed reconnect client_ is null while open_ stays true; the device must then be
    // opened again.
    if (!client_) return false;
    std::vector<uint8_t> request(spti::kReplyHead + input);
    request[0] = spti::kPassThrough;
    StoreLE32(request.data() + 1, static_cast<uint32_t>(output));
    std::memcpy(request.data() + spti::kReplyHead, block.data(), input);
    std::vector<uint8_t> reply;
    if (!client_->Transact(request.data(), request.size(), reply)) {
      // The service ends connections that stay idle: connect and open the device again, once.
      if (!ConnectToService(path_) || !client_->Transact(request.data(), request.size(), reply)) return false;
    }
    if (reply.size() < spti::kReplyHead + pass_through::kStructureLength || reply[0] != spti::kDone) return false;
    // Only the bytes the service returned: the rest of the block keeps what it had.
    const size_t returned = std::min(reply.size() - spti::kReplyHead, output);
    std::memcpy(block.data(), reply.data() + spti::kReplyHead, returned);
  }
  return cmd.ScsiStatus() == 0;
}

}  // namespace qv
