// The registers of one PC parallel port, as the port routines and the device manager reach them. The
// machine's port is reached through the kernel's ppdev driver (ppdev_port.h); tests put an in-memory
// register model behind the same interface.
//
// | address      | register          | bits used here                                              |
// |--------------|-------------------|-------------------------------------------------------------|
// | base + 0     | data              | the byte sent to the device                                 |
// | base + 1     | status (input)    | 3 nError, 4 Select, 5 PaperOut, 6 nAck, 7 Busy (as read)    |
// | base + 2     | control           | 0 Strobe, 1 AutoFeed, 2 nInit, 3 SelectIn, 5 data direction |
// | base + 3, +4 | EPP address, data | reached only through whole EPP cycles (EppWriteData, ...)   |
// | base + 0x402 | extended control  | ports with ECP: bits 7-5 the chip mode (0 standard, 4 EPP)  |
//
// Bit values are those the register reads and takes, not pin levels (the port inverts some lines).
#pragma once

#include <cstdint>

#include "devaccess/ppproxy/ppproxy_api.h"

namespace qv::ppproxy {

inline constexpr uint16_t kDataOffset = 0;
inline constexpr uint16_t kStatusOffset = 1;
inline constexpr uint16_t kControlOffset = 2;
inline constexpr uint16_t kExtendedControlOffset = 0x402;

inline constexpr uint8_t kControlStrobe = 0x01;
inline constexpr uint8_t kStatusAck = 0x40;
// Set by the port when an EPP cycle found no peripheral handshake in time.
inline constexpr uint8_t kStatusEppTimeout = 0x01;
// Chip mode EPP in the extended control register.
inline constexpr uint8_t kExtendedModeEpp = 0x80;
inline constexpr uint8_t kExtendedModeMask = 0xE0;

class QV_PPPROXY_API ParallelPortRegisters {
 public:
  virtual ~ParallelPortRegisters() = default;

  virtual uint8_t ReadData() = 0;
  virtual void WriteData(uint8_t value) = 0;
  virtual uint8_t ReadStatus() = 0;
  virtual uint8_t ReadControl() = 0;
  virtual void WriteControl(uint8_t value) = 0;
  virtual uint8_t ReadExtendedControl() = 0;
  virtual void WriteExtendedControl(uint8_t value) = 0;

  // One EPP data cycle each; the port's hardware does the handshake. False when the peripheral did
  // not take or give the byte within the process's EPP time-out (EppTimeout(), lpt_routines.h).
  virtual bool EppWriteData(uint8_t byte) = 0;
  virtual bool EppReadData(uint8_t& byte) = 0;
};

}  // namespace qv::ppproxy
