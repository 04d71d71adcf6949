// What the request fuzz target runs for one input, shared by the libFuzzer program (built with clang
// by scripts/fuzz-spti-requests.sh) and by the test that replays seeds and fixed mutations under the
// normal sanitizer build.
//
// An input is a series of messages, each a u16 length (little-endian) and that many bytes; a session
// that has opened a device carries them out one after the other, as one connection of the service
// would. The device answers every command in memory: data in up to an amount the CDB chooses, sense
// bytes when asked, and a status from the CDB.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devaccess/spti/spti_protocol.h"
#include "platform/byte_order.h"

namespace qv::fuzz {

class MemoryScsiDevice : public ScsiDevice {
 public:
  bool Execute(ScsiCommand& c) override {
    if (c.cdb_length == 0 || c.cdb_length > 16) std::abort();
    if (c.cdb[0] == 0x12) {
      uint8_t inquiry[36] = {0, 0x80, 2, 2, 31};
      std::memcpy(inquiry + 8, "QUORVIK PELIX           1.00", 28);
      const uint32_t n = std::min<uint32_t>(c.data_length, 36);
      if (c.direction == ScsiDirection::In && c.data) std::memcpy(c.data, inquiry, n);
      c.transferred = c.data ? n : 0;
      c.status = 0;
      return true;
    }
    if (c.cdb[1] == 0xEE) return false;  // a transport failure
    // Touch every byte the command may use, so the sanitizers see any region out of bounds.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; c.data && i < c.data_length; ++i) {
      if (c.direction == ScsiDirection::In) c.data[i] = static_cast<uint8_t>(i);
      else sink = sink + c.data[i];
    }
    for (uint8_t i = 0; c.sense && i < c.sense_capacity; ++i) c.sense[i] = 0x70;
    c.transferred = c.data_length > c.cdb[2] ? c.data_length - c.cdb[2] : 0;
    c.sense_length = static_cast<uint8_t>(c.sense ? c.sense_capacity / 2 : 0);
    c.status = c.cdb[3] & 0x3E;
    return true;
  }
};

class MemoryScsiNodes : public ScsiNodes {
 public:
  std::vector<std::string> UsbStorageNodes() override { return {"/dev/sg0"}; }
  std::unique_ptr<ScsiDevice> Open(const std::string& path) override {
    if (path != "/dev/sg0") return nullptr;
    return std::make_unique<MemoryScsiDevice>();
  }
};

class NoEjector : public spti::VolumeEjector {
 public:
  bool Eject(const std::string& path, uid_t) override { return path == "/media/card"; }
};

// Checks the reply rules every request must keep; aborts (a finding) when one is broken.
inline void CheckReply(const uint8_t* message, size_t size, const uint8_t* reply, size_t length) {
  if (size == 0) std::abort();
  if (length == 0 || length > spti::kMaxMessage) std::abort();
  const uint8_t status = reply[0];
  if (status != spti::kDone && status != spti::kFailed && status != spti::kBadRequest && status != spti::kNotAccepted)
    std::abort();
  if (status == spti::kBadRequest && length != 1) std::abort();
  if (message[0] == spti::kPassThrough && status != spti::kBadRequest) {
    if (length < spti::kReplyHead || std::memcmp(reply + 1, message + 1, 4) != 0) std::abort();
    if (length - spti::kReplyHead > LoadLE32(message + 1)) std::abort();  // more than L came back
  }
}

inline void RunOneInput(const uint8_t* data, size_t size) {
  MemoryScsiNodes nodes;
  NoEjector ejector;
  spti::Session session(nodes, ejector, 0);
  std::vector<uint8_t> reply(spti::kMaxMessage);
  static const uint8_t kOpen[] = {spti::kOpen, '/', 'd', 'e', 'v', '/', 's', 'g', '0', 0};
  if (session.Handle(kOpen, sizeof kOpen, reply.data()) != 1 || reply[0] != spti::kDone) std::abort();
  size_t at = 0;
  while (at + 2 <= size) {
    size_t length = LoadLE16(data + at);
    at += 2;
    length = std::min(length, size - at);
    // Messages are copied out, so a read past one shows as an overflow of its own allocation.
    std::vector<uint8_t> message(data + at, data + at + length);
    at += length;
    if (message.empty() || message.size() > spti::kMaxMessage) continue;  // the server ends the connection
    const size_t reply_length = session.Handle(message.data(), message.size(), reply.data());
    CheckReply(message.data(), message.size(), reply.data(), reply_length);
  }
}

// Seeds: one input per request kind, valid and at its limits.
inline std::vector<std::vector<uint8_t>> Seeds() {
  auto frame = [](std::vector<uint8_t>& out, const std::vector<uint8_t>& message) {
    out.push_back(static_cast<uint8_t>(message.size()));
    out.push_back(static_cast<uint8_t>(message.size() >> 8));
    out.insert(out.end(), message.begin(), message.end());
  };
  auto block = [](uint8_t direction, uint32_t length, uint32_t output) {
    std::vector<uint8_t> m(5 + 80 + (direction == 0 ? length : 0), 0);
    m[0] = spti::kPassThrough;
    StoreLE32(m.data() + 1, output);
    uint8_t* b = m.data() + 5;
    StoreLE16(b, 44);
    b[4] = 1;
    b[6] = 6;
    b[7] = 24;
    b[8] = direction;
    StoreLE32(b + 12, length);
    StoreLE32(b + 16, 3);
    StoreLE32(b + 20, 80);
    StoreLE32(b + 24, 48);
    b[28] = 0xF9;
    return m;
  };
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<uint8_t> one;
  frame(one, block(1, 1024, 80 + 1024));
  frame(one, block(0, 63, 80));
  frame(one, block(2, 0, 80));
  seeds.push_back(one);
  std::vector<uint8_t> two;
  frame(two, {spti::kOpen, '/', 'd', 'e', 'v', '/', 's', 'g', '0', 0});
  frame(two, {spti::kClose});
  frame(two, {spti::kEject, '/', 'm', 'e', 'd', 'i', 'a', '/', 'c', 'a', 'r', 'd', 0});
  frame(two, block(1, 4011, 4091));
  seeds.push_back(two);
  std::vector<uint8_t> three;
  frame(three, {spti::kPassThrough, 0xFB, 0x0F, 0, 0});
  frame(three, {spti::kOpen, 'x'});
  frame(three, {7});
  seeds.push_back(three);
  return seeds;
}

// One deterministic mutation (xorshift state): bytes replaced, boundary values written over a 32-bit
// field, bytes inserted or removed, or the input cut.
inline std::vector<uint8_t> Mutate(std::vector<uint8_t> bytes, uint64_t& state) {
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  static const uint32_t kBoundaries[] = {0, 1, 2, 15, 16, 17, 43, 44, 45, 48, 80, 255, 4011, 4091, 4092, 4096,
                                         0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const int edits = 1 + static_cast<int>(next() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = next() % bytes.size();
    switch (next() % 5) {
      case 0:
        bytes[at] = static_cast<uint8_t>(next());
        break;
      case 1: {
        const uint32_t v = kBoundaries[next() % std::size(kBoundaries)];
        for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        break;
      }
      case 2:
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(next()));
        break;
      case 3:
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      default:
        bytes.resize(at);
        break;
    }
  }
  return bytes;
}

}  // namespace qv::fuzz
