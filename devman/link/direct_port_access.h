// The process's direct access to parallel ports: the kernel's listing of the ports (their base
// addresses), the claiming of a port through ppdev, and the I/O range in which every claimed port is
// reached by its base address, by register and through the proxy's routines. One instance serves the
// whole device manager; tests give a link an instance of their own, with a fake listing and a port
// opener that hands out in-memory ports.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "devaccess/ppproxy/lpt_io_range.h"
#include "devaccess/ppproxy/port_listing.h"
#include "devaccess/ppproxy/ppdev_port.h"

namespace qv {

class DirectPortAccess {
 public:
  // Claims the port at a device path, exclusively or shared.
  using PortOpener = std::function<ppproxy::PortOpening(const std::string& device_path, bool exclusive)>;

  // The kernel's listing and ppdev.
  DirectPortAccess();
  DirectPortAccess(std::string listing_root, PortOpener opener);
  DirectPortAccess(const DirectPortAccess&) = delete;
  DirectPortAccess& operator=(const DirectPortAccess&) = delete;

  // Looks for the kernel's parallel-port support; ok() when its port listing is there, otherwise
  // Reason() says why no port can be driven directly.
  bool Open();
  void Close();
  bool ok() const { return ok_; }
  const std::string& Reason() const { return reason_; }

  // The base address of LPTn (n from 1 to 4: the kernel's port n - 1); 0 for other numbers, ports the
  // kernel does not list, or before Open.
  uint16_t GetLptBase(uint32_t n) const;
  // The kernel's index of the port with this base address.
  std::optional<unsigned> PortIndexOfBase(uint16_t base) const;

  ppproxy::PortOpening OpenPort(const std::string& device_path, bool exclusive) const;
  ppproxy::LptIoRange& io_range() { return io_range_; }

 private:
  ppproxy::ParallelPortListing listing_;
  PortOpener opener_;
  ppproxy::LptIoRange io_range_;
  bool ok_ = false;
  std::string reason_;
};

// The instance of the device manager's ports, opened at its first use.
DirectPortAccess& ProcessPortAccess();

}  // namespace qv
