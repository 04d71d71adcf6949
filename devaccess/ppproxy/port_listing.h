// The kernel's listing of the machine's parallel ports: one folder "parport<n>" per port below
// /proc/sys/dev/parport, whose file "base-addr" holds the base I/O address and the extended base in
// decimal ("888\t1912"). Port n is reached as /dev/parport<n>. Tests point the listing at a folder
// of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "devaccess/ppproxy/ppproxy_api.h"

namespace qv::ppproxy {

class QV_PPPROXY_API ParallelPortListing {
 public:
  static constexpr const char* kSystemRoot = "/proc/sys/dev/parport";

  explicit ParallelPortListing(std::string root = kSystemRoot);

  const std::string& root() const { return root_; }
  // Whether the kernel has parallel-port support loaded at all (the listing exists).
  bool Present() const;
  // The base address of port index, or 0 when it is not listed or its entry cannot be read.
  uint16_t BaseAddress(unsigned index) const;
  // The index of the listed port with this base address.
  std::optional<unsigned> IndexOfBase(uint16_t base) const;

  static std::string DevicePath(unsigned index);

 private:
  std::string root_;
};

}  // namespace qv::ppproxy
