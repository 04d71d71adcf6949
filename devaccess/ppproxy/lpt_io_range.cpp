/*
 * Keeps the attached ports in a map by base address and sends byte reads and writes to the
 * register an address falls on. The mutex guards the map, not the ports: Find and PortOf release
 * it before the caller uses the pointer they return, so a port must stay attached for as long as
 * it is in use.
 */
#include "devaccess/ppproxy/lpt_io_range.h"

namespace qv::ppproxy {

LptIoRange::LptIoRange() = default;
LptIoRange::~LptIoRange() = default;

// Refuses base 0 and a null port. For a base already taken, try_emplace leaves the first port in
// place.
bool LptIoRange::Attach(uint16_t base, std::unique_ptr<ParallelPortRegisters> port) {
  if (base == 0 || !port) return false;
  std::lock_guard lock(mutex_);
  return ports_.try_emplace(base, std::move(port)).second;
}

void LptIoRange::Detach(uint16_t base) {
  std::unique_ptr<ParallelPortRegisters> port;
  {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(base);
    if (it == ports_.end()) return;
    port = std::move(it->second);
    ports_.erase(it);
  }
  // Released outside the lock: closing a machine port may take a moment.
}

ParallelPortRegisters* LptIoRange::Find(uint16_t base) {
  std::lock_guard lock(mutex_);
  auto it = ports_.find(base);
  return it == ports_.end() ? nullptr : it->second.get();
}

// Adds in 32 bits, so a high base does not wrap. With base 0x378, address 0x77A matches offset
// 0x402; 0x37B matches nothing, so base + 3 reads 0xFF.
ParallelPortRegisters* LptIoRange::PortOf(uint32_t address, uint16_t& offset) {
  std::lock_guard lock(mutex_);
  for (auto& [base, port] : ports_) {
    for (uint16_t candidate : {kDataOffset, kStatusOffset, kControlOffset, kExtendedControlOffset}) {
      if (address == uint32_t(base) + candidate) {
        offset = candidate;
        return port.get();
      }
    }
  }
  return nullptr;
}

uint8_t LptIoRange::IoReadByte(uint32_t address) {
  uint16_t offset = 0;
  ParallelPortRegisters* port = PortOf(address, offset);
  if (!port) return 0xFF;
  switch (offset) {
    case kDataOffset:
      return port->ReadData();
    case kStatusOffset:
      return port->ReadStatus();
    case kControlOffset:
      return port->ReadControl();
    // PortOf yields only four offsets, so this is the extended control register.
    default:
      return port->ReadExtendedControl();
  }
}

void LptIoRange::IoWriteByte(uint32_t address, uint8_t value) {
  uint16_t offset = 0;
  ParallelPortRegisters* port = PortOf(address, offset);
  if (!port) return;
  switch (offset) {
    case kDataOffset:
      port->WriteData(value);
      break;
    case kStatusOffset:
      // The status register is an input on every PC parallel port; a write does nothing.
      break;
    case kControlOffset:
      port->WriteControl(value);
      break;
    default:
      port->WriteExtendedControl(value);
      break;
  }
}

}  // namespace qv::ppproxy
