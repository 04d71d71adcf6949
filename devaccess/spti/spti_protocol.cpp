/*
 * Decodes client messages and carries them out for one connection, writing one reply for each.
 * Handle passes the message to ParseRequest and acts on the kind it returns. The open device is
 * the state that links requests: a pass-through fails unless an earlier open in the same session
 * succeeded. Open keeps a device after an INQUIRY, sent through the same block code as client
 * commands, has shown the accepted vendor.
 */
#include "devaccess/spti/spti_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devaccess/spti/pass_through_block.h"
#include "platform/byte_order.h"

namespace qv::spti {
namespace {

// A path that ends with the message's last byte, its NUL; empty when the message breaks the rule.
bool TakePath(const uint8_t* message, size_t size, std::string& path) {
  if (size < 2 || message[size - 1] != 0) return false;
  const auto* begin = reinterpret_cast<const char*>(message + 1);
  const auto* nul = static_cast<const char*>(std::memchr(begin, 0, size - 1));
  // For a command byte, two path characters and a NUL, size is 4 and the NUL must be at begin + 2.
  // A size of 2 gives an empty path, which passes here and is refused for eject by ParseRequest.
  if (nul != begin + size - 2) return false;  // a NUL before the last byte: bytes after the path
  path.assign(begin, nul);
  return true;
}

}  // namespace

std::string SocketPath() {
  const char* path = std::getenv("QUORVIK_SPTI_SOCKET");
  // A variable that is set but empty counts as unset.
  if (path && *path) return path;
  return std::string("/run/") + kSocketName;
}

Request ParseRequest(const uint8_t* message, size_t size) {
  Request request;
  if (size == 0 || size > kMaxMessage) return request;
  switch (message[0]) {
    case kOpen:
      if (TakePath(message, size, request.path)) request.kind = Request::Kind::Open;
      break;
    case kPassThrough:
      if (size < kReplyHead) break;
      request.output_length = LoadLE32(message + 1);
      if (request.output_length > kMaxOutputLength) break;
      // Points into the message, so the request is usable only while that buffer lives. The block
      // may be empty here; CheckBlock refuses anything under 44 bytes.
      request.block = message + kReplyHead;
      request.block_size = size - kReplyHead;
      request.kind = Request::Kind::PassThrough;
      break;
    case kClose:
      if (size == 1) request.kind = Request::Kind::Close;
      break;
    case kEject:
      if (TakePath(message, size, request.path) && !request.path.empty()) request.kind = Request::Kind::Eject;
      break;
    default:
      break;
  }
  return request;
}

bool IsMakersDevice(ScsiDevice& device) {
  // One block of 116 bytes: the structure, 24 sense bytes at 48, 36 bytes of INQUIRY data at 80.
  uint8_t block[116] = {};
  StoreLE16(block, pass_through::kStructureLength);
  block[pass_through::kTargetId] = 1;
  block[pass_through::kCdbLength] = 6;
  block[pass_through::kSenseLength] = 24;
  block[pass_through::kDirection] = static_cast<uint8_t>(ScsiDirection::In);
  StoreLE32(block + pass_through::kDataLength, 36);
  StoreLE32(block + pass_through::kTimeout, 3);
  StoreLE32(block + pass_through::kDataOffset, 80);
  StoreLE32(block + pass_through::kSenseOffset, 48);
  block[pass_through::kCdb] = 0x12;
  block[pass_through::kCdb + 4] = 36;
  size_t returned = 0;
  // The input is the first 80 bytes, structure and sense area; the output is all 116, as the data
  // received fills bytes 80 to 115.
  if (!pass_through::RunBlock(device, block, 80, sizeof block, returned)) return false;
  // The vendor takes bytes 8 to 15 of the data, so fewer than 16 received bytes cannot hold all of
  // it.
  if (block[pass_through::kScsiStatus] != 0 || LoadLE32(block + pass_through::kDataLength) < 16) return false;
  return std::memcmp(block + 80 + 8, kMakerVendor.data(), kMakerVendor.size()) == 0;
}

uint8_t Session::Open(const std::string& path) {
  // The old device is released first, so after a failed open the session has no device rather than
  // the previous one.
  device_.reset();
  std::unique_ptr<ScsiDevice> device = nodes_.Open(path);
  if (!device) return kFailed;
  if (!IsMakersDevice(*device)) return kNotAccepted;
  device_ = std::move(device);
  return kDone;
}

size_t Session::Handle(const uint8_t* message, size_t size, uint8_t* reply) {
  const Request request = ParseRequest(message, size);
  switch (request.kind) {
    case Request::Kind::Bad:
      break;
    case Request::Kind::Open:
      reply[0] = Open(request.path);
      return 1;
    case Request::Kind::Close:
      reply[0] = device_ ? kDone : kFailed;
      device_.reset();
      return 1;
    case Request::Kind::Eject:
      reply[0] = ejector_.Eject(request.path, peer_) ? kDone : kFailed;
      return 1;
    case Request::Kind::PassThrough: {
      // The block is carried out in place behind the reply head; what the request did not fill
      // stays zero, so no earlier bytes go back to the client.
      std::memmove(reply + kReplyHead, request.block, request.block_size);
      std::memset(reply + kReplyHead + request.block_size, 0, kMaxMessage - kReplyHead - request.block_size);
      std::memcpy(reply + 1, message + 1, 4);
      size_t returned = 0;
      const bool done = device_ && pass_through::RunBlock(*device_, reply + kReplyHead, request.block_size,
                                                          request.output_length, returned);
      reply[0] = done ? kDone : kFailed;
      // On failure returned is 0 and the reply is the 5-byte head alone; an answer of 116 bytes
      // makes a reply of 121.
      return kReplyHead + returned;
    }
  }
  reply[0] = kBadRequest;
  return 1;
}

}  // namespace qv::spti
