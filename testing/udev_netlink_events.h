// Test support: udev's events sent as udev sends them, on the "udev" group of the kernel's device
// event socket, in the network namespace of a program under test that has one of its own (so that
// no other program of the machine sees them). The program's udev monitor takes them for udev's: a
// message with udev's header and the device's properties, from root.
// Needs root, to enter the program's namespace.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/serial_adapter_play.h"

namespace qv::testing {

class UdevNetlinkEvents : public UdevEvents {
 public:
  // The network namespace of the process pid; ok() tells whether the socket could be made there.
  explicit UdevNetlinkEvents(int pid) {
    const int own = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int theirs = open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    // The socket belongs to the namespace it was made in; the thread goes back to its own at once.
    if (own >= 0 && theirs >= 0 && setns(theirs, CLONE_NEWNET) == 0) {
      socket_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
      if (setns(own, CLONE_NEWNET) != 0 && socket_ >= 0) {
        close(socket_);
        socket_ = -1;
      }
    }
    if (own >= 0) close(own);
    if (theirs >= 0) close(theirs);
  }
  ~UdevNetlinkEvents() override {
    if (socket_ >= 0) close(socket_);
  }
  UdevNetlinkEvents(const UdevNetlinkEvents&) = delete;
  UdevNetlinkEvents& operator=(const UdevNetlinkEvents&) = delete;

  bool ok() const { return socket_ >= 0; }

  void Send(const UdevEvent& event) override {
    std::string properties;
    auto add = [&](const std::string& name, const std::string& value) {
      if (!value.empty()) properties += name + "=" + value + '\0';
    };
    add("ACTION", event.action);
    add("DEVPATH", event.devpath);
    add("SUBSYSTEM", event.subsystem);
    add("DEVTYPE", event.devtype);
    add("DEVNAME", event.node);
    add("SEQNUM", std::to_string(++sequence_));
    // udev's header: its monitors filter on the hashes of the subsystem and device type.
    struct {
      char prefix[8] = "libudev";
      uint32_t magic = htonl(0xfeedcafe);
      uint32_t header_size, properties_off, properties_len;
      uint32_t subsystem_hash, devtype_hash = 0, tag_bloom_hi = 0, tag_bloom_lo = 0;
    } header;
    header.header_size = header.properties_off = sizeof header;
    header.properties_len = static_cast<uint32_t>(properties.size());
    header.subsystem_hash = htonl(MurmurHash2(event.subsystem));
    if (!event.devtype.empty()) header.devtype_hash = htonl(MurmurHash2(event.devtype));
    iovec parts[2] = {{&header, sizeof header}, {properties.data(), properties.size()}};
    sockaddr_nl udev_group{};
    udev_group.nl_family = AF_NETLINK;
    udev_group.nl_groups = 2;
    msghdr message{};
    message.msg_name = &udev_group;
    message.msg_namelen = sizeof udev_group;
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    sent_ += sendmsg(socket_, &message, 0) > 0 ? 1 : 0;
  }
  // How many events went out.
  int sent() const { return sent_; }

 private:
  // The hash udev's header gives the subsystem and device type (MurmurHash2, seed 0).
  static uint32_t MurmurHash2(const std::string& text) {
    constexpr uint32_t m = 0x5bd1e995;
    uint32_t length = static_cast<uint32_t>(text.size());
    uint32_t h = length;
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (; length >= 4; data += 4, length -= 4) {
      uint32_t k;
      std::memcpy(&k, data, 4);
      k *= m;
      k ^= k >> 24;
      k *= m;
      h *= m;
      h ^= k;
    }
    switch (length) {
      case 3: h ^= static_cast<uint32_t>(data[2]) << 16; [[fallthrough]];
      case 2: h ^= static_cast<uint32_t>(data[1]) << 8; [[fallthrough]];
      case 1: h ^= data[0]; h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
  }

  int socket_ = -1;
  uint64_t sequence_ = 0;
  int sent_ = 0;
};

}  // namespace qv::testing
