// The pass-through service's protocol: requests and replies, one socket message each
// (AF_UNIX, SOCK_SEQPACKET, so message boundaries are kept). Byte 0 of a request is its command,
// byte 0 of a reply its status; numbers are little-endian.
//
// | request          | bytes after the command                        | reply                          |
// |------------------|------------------------------------------------|--------------------------------|
// | 1 open           | a node path ending with its NUL, nothing after | 0 opened, 1 not opened,        |
// |                  |                                                | 5 not the maker's device       |
// | 2 pass-through   | u32 output length L (at most 4091), then a     | 0 or 1, L as received, then    |
// |                  | pass-through block (pass_through_block.h)      | the R bytes of the answer      |
// | 3 close          | nothing                                        | 0 a device was open, 1 none    |
// | 4 eject          | a device or mount path ending with its NUL     | 0 ejected, 1 failed            |
//
// Anything else (an unknown command, a path without its NUL, bytes after it, an empty eject path, a
// pass-through shorter than its head or with L above 4091, a close with more bytes) is answered with
// the single status 2.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devaccess/spti/scsi_device.h"

namespace qv::spti {

constexpr size_t kMaxMessage = 4096;
constexpr size_t kReplyHead = 5;
constexpr uint32_t kMaxOutputLength = kMaxMessage - kReplyHead;  // 4091

enum Command : uint8_t { kOpen = 1, kPassThrough = 2, kClose = 3, kEject = 4 };
enum Status : uint8_t { kDone = 0, kFailed = 1, kBadRequest = 2, kNotAccepted = 5 };

// The name the service's socket has; the system service listens on /run/<name>.
inline constexpr const char* kSocketName = "{51963111-8D7B-445d-BDD8-A0786A5D35B8}";
// The socket path: $QUORVIK_SPTI_SOCKET when set, otherwise /run/<kSocketName>.
std::string SocketPath();

// The vendor identification the service accepts in a node's INQUIRY data (bytes 8 to 15).
inline constexpr std::string_view kMakerVendor = "QUORVIK ";

struct Request {
  enum class Kind { Bad, Open, PassThrough, Close, Eject };
  Kind kind = Kind::Bad;
  std::string path;              // open, eject
  uint32_t output_length = 0;    // pass-through
  const uint8_t* block = nullptr;  // pass-through: the block inside the message
  size_t block_size = 0;
};

// Parses one request message. Never reads outside the size bytes given.
Request ParseRequest(const uint8_t* message, size_t size);

// Locks and ejects a removable FAT volume named by a device or mount path, for the user requester,
// who must be one who could unmount it.
class VolumeEjector {
 public:
  virtual ~VolumeEjector() = default;
  virtual bool Eject(const std::string& path, uid_t requester) = 0;
};

// One client connection's state: its open device, if any. peer is the connected user.
class Session {
 public:
  Session(ScsiNodes& nodes, VolumeEjector& ejector, uid_t peer) : nodes_(nodes), ejector_(ejector), peer_(peer) {}

  // Carries out one request of 1 to kMaxMessage bytes and writes the reply into reply (room for
  // kMaxMessage bytes). Returns the reply's length.
  size_t Handle(const uint8_t* message, size_t size, uint8_t* reply);
  bool HasDevice() const { return device_ != nullptr; }

 private:
  uint8_t Open(const std::string& path);

  ScsiNodes& nodes_;
  VolumeEjector& ejector_;
  uid_t peer_;
  std::unique_ptr<ScsiDevice> device_;
};

// Sends INQUIRY (36 bytes) through a pass-through block; true when the vendor is the maker's.
bool IsMakersDevice(ScsiDevice& device);

}  // namespace qv::spti
