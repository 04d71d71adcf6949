// The port routines behind the proxy's exports: the byte and block exchanges with an F6 logger on a
// parallel port, in nibble mode and in EPP mode, and their slow variants.
//
// Every byte sent to the logger yields one answer byte. The two modes carry them as follows.
//
// Nibble mode (any port). The host drives the data lines and Strobe (control bit 0); the device
// answers on four status lines and paces the host with nAck (status bit 6, read as 0 while the
// device pulls it). The answer's bits 0-3 travel on status bits 3, 4, 5 and 7 (nError, Select,
// PaperOut, Busy as the register reads them). One exchange of byte b:
//   1. The host waits until nAck reads 1 (the device is idle).
//   2. The host writes b to the data register and sets Strobe.
//   3. The device latches b, puts the low nibble of the answer it holds on the four lines and pulls
//      nAck (reads 0).
//   4. The host, seeing nAck at 0, takes the low nibble from the same status read and clears Strobe.
//   5. The device puts the high nibble on the lines and releases nAck (reads 1).
//   6. The host, seeing nAck at 1 again, takes the high nibble.
//   7. The device now works out its answer to b, which it holds for the next exchange.
// The device cannot answer b within b's own handshake, so the answer that comes back belongs to the
// byte sent before: a request of n bytes is sent as n + 1 exchanges, the first answer is dropped,
// and a last byte clocks out the answer to the last one. That byte is 0xF9 (kClockOut) unless the
// caller names one (the first byte of the data phase that follows a block command). 0xF9 means
// nothing to an F6 logger outside the data phase of a block transfer: it answers it and changes no
// state, so the clock-out byte goes out only where no data phase is open. A device that holds no
// answer (it missed the byte before) does not pull nAck, and the host's wait runs out.
// Each wait of steps 1, 4 and 6 polls the status register at most the nibble time-out times; a wait
// that runs out ends the exchange (Strobe cleared) and the routine reports failure.
//
// EPP mode (ports that can, with the extended control register in EPP mode where there is one). Each
// byte is one EPP data write cycle followed by one EPP data read cycle; the port's hardware does the
// handshake (nWrite, nDataStrobe, nWait) and the answer to b comes back in b's own read cycle, with
// no lag. A cycle that finds no handshake within the EPP time-out fails the routine.
//
// Slow variants, for long cables and slow devices: a handshake line only counts when two status
// reads in a row agree, and an EPP cycle is preceded by a status read that lets the lines settle.
//
// Results follow the exports (parallel_port_proxy.h): byte routines return the answer 0-255 or -1
// when a wait ran out; block routines return true on success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devaccess/ppproxy/parallel_port_registers.h"
#include "devaccess/ppproxy/ppproxy_api.h"

namespace qv::ppproxy {

inline constexpr uint8_t kClockOut = 0xF9;

// Process-wide time-outs of all ports: the nibble time-out in status polls, the EPP time-out in
// microseconds. Both start at 65536.
QV_PPPROXY_API void SetLptTimeouts(uint32_t nibble_polls, uint32_t epp_microseconds);
QV_PPPROXY_API uint32_t NibbleTimeout();
QV_PPPROXY_API uint32_t EppTimeout();

// One nibble exchange: sends byte and returns the answer to the byte sent before it, or -1.
QV_PPPROXY_API int NibbleExchange(ParallelPortRegisters& port, uint8_t byte, bool slowly);
// Sends send[0..count-1] and then fill; answers[i] is the answer to send[i]. The answer to the byte
// before send[0] is dropped, the answer to fill stays with the device for the next exchange.
QV_PPPROXY_API bool NibbleReadBlock(ParallelPortRegisters& port, const uint8_t* send, size_t count, uint8_t fill,
                                    uint8_t* answers, bool slowly);
// Continues a transfer whose first byte already went out (as the fill byte of NibbleReadBlock):
// sends send[0..count-2] and then 0xF9, so that answers[0] is the answer to that first byte and
// answers[i] the answer to send[i-1]. Reads count - 1 bytes of send.
QV_PPPROXY_API bool NibbleReadBlockFollowing(ParallelPortRegisters& port, const uint8_t* send, size_t count,
                                             uint8_t* answers, bool slowly);
// One EPP exchange: the answer to byte, or -1.
QV_PPPROXY_API int EppExchange(ParallelPortRegisters& port, uint8_t byte, bool slowly);
QV_PPPROXY_API bool EppReadBlock(ParallelPortRegisters& port, const uint8_t* send, size_t count, uint8_t* answers,
                                 bool slowly);

}  // namespace qv::ppproxy
