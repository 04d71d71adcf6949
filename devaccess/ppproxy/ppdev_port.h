// A machine parallel port reached through the kernel's ppdev driver (/dev/parport<n>): the port is
// claimed at opening and released at closing; registers are read and written with the driver's
// PPRDATA, PPWDATA, PPRSTATUS, PPRCONTROL and PPWCONTROL requests.
//
// What ppdev does not reach directly:
// - Of the control register, only Strobe, AutoFeed, nInit and SelectIn (bits 0-3) go to the port;
//   the data direction (bit 5) goes through PPDATADIR. Bits 4, 6 and 7 are kept as written, so the
//   register reads back what the link last wrote.
// - The extended control register is not reachable; its chip mode is carried out by switching the
//   driver's transfer mode (EPP for mode 4, compatibility otherwise), and the value reads back as
//   last written (at first 0x15: standard mode, FIFO empty).
// - EPP cycles are the driver's read and write calls in its EPP mode, with PPSETTIME set to the EPP
//   time-out.
#pragma once

#include <memory>
#include <string>

#include "devaccess/ppproxy/parallel_port_registers.h"
#include "devaccess/ppproxy/ppproxy_api.h"

namespace qv::ppproxy {

// The outcome of claiming a port, with the reason when it is unusable.
struct QV_PPPROXY_API PortOpening {
  enum class Outcome { Opened, Missing, NoPermission, InUse, NotAParallelPort, Failed };

  Outcome outcome = Outcome::Failed;
  std::unique_ptr<ParallelPortRegisters> port;
  std::string reason;

  bool ok() const { return outcome == Outcome::Opened; }
};

// Opens and claims the ppdev device at path. exclusive keeps every other driver (the printer
// driver lp, other programs) off the port while it is held; without it the port is shared, and the
// claim waits while another holder has it.
QV_PPPROXY_API PortOpening OpenPpdevPort(const std::string& path, bool exclusive);

// The unusable outcome and its reason for a failed system call on path (errno value error).
QV_PPPROXY_API PortOpening DescribePortFailure(const std::string& path, int error);

}  // namespace qv::ppproxy
