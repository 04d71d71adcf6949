// The I/O range through which the device manager reaches its parallel ports: every port it has
// claimed, known by its base address. Register addresses are base + offset (parallel_port_registers.h);
// the proxy's routines find their port by its base.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "devaccess/ppproxy/parallel_port_registers.h"
#include "devaccess/ppproxy/ppproxy_api.h"

namespace qv::ppproxy {

class QV_PPPROXY_API LptIoRange {
 public:
  LptIoRange();
  ~LptIoRange();
  LptIoRange(const LptIoRange&) = delete;
  LptIoRange& operator=(const LptIoRange&) = delete;

  // Takes port in under base; false (and port is dropped) when a port already has that base.
  bool Attach(uint16_t base, std::unique_ptr<ParallelPortRegisters> port);
  // Gives the port at base up (releasing the machine's port); nothing when none is there.
  void Detach(uint16_t base);
  // The port at base, or null. Only its owner (the link that attached it) may use it.
  ParallelPortRegisters* Find(uint16_t base);

  // Register access by port address. An address of no attached port reads 0xFF (nothing drives the
  // bus) and takes no writes.
  uint8_t IoReadByte(uint32_t address);
  void IoWriteByte(uint32_t address, uint8_t value);

 private:
  ParallelPortRegisters* PortOf(uint32_t address, uint16_t& offset);

  std::mutex mutex_;
  std::map<uint16_t, std::unique_ptr<ParallelPortRegisters>> ports_;
};

}  // namespace qv::ppproxy
