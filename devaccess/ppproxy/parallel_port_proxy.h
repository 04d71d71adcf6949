// The parallel-port proxy: fifteen plain C exports, one per port routine, numbered 1 to 15 in this
// order. Each forwards its arguments, in order, to the routine with its number and returns the
// routine's 64-bit result; callers read the low 32 bits.
//
// The I/O range handle is the device manager's LptIoRange (lpt_io_range.h); the port base picks the
// port in it. Arguments are taken from the low bits of their slots only (8 bits for bytes, 16 for the
// port base), whatever the caller left in the upper ones. A call for a base where no port is
// attached returns 0 without touching anything, and the next call looks again.
//
// | no. | export                        | arguments                                                | result              |
// |-----|-------------------------------|----------------------------------------------------------|---------------------|
// | 1   | UnloadDriver                  | -                                                        | 1                   |
// | 2   | StartDriver                   | -                                                        | 1                   |
// | 3   | InternalDirectQvLptReadByte   | as 6                                                     | as 6                |
// | 4   | InternalIndirectQvLptReadByte | as 6                                                     | as 6                |
// | 5   | QvLptSetTimeout               | nibble time-out (status polls), EPP time-out (µs)        | 1                   |
// | 6   | QvLptReadByte                 | I/O range, base, byte                                    | answer to the byte sent before, -1 on time-out |
// | 7   | QvLptReadByteSlowly           | as 6                                                     | as 6                |
// | 8   | QvLptReadBlock                | I/O range, base, send, count, fill byte, answers         | non-zero on success |
// | 9   | QvLptReadBlockSlowly          | as 8                                                     | as 8                |
// | 10  | QvLptReadBlock2               | I/O range, base, send, count, answers                    | non-zero on success |
// | 11  | QvLptReadBlock2Slowly         | as 10                                                    | as 10               |
// | 12  | QvLptEppReadByte              | I/O range, base, byte                                    | the answer, -1 on time-out |
// | 13  | QvLptEppReadByteSlowly        | as 12                                                    | as 12               |
// | 14  | QvLptEppReadBlock             | I/O range, base, send, count, answers                    | non-zero on success |
// | 15  | QvLptEppReadBlockSlowly       | as 14                                                    | as 14               |
//
// The routines and their handshakes are described in lpt_routines.h. Routines 1 and 2 load and
// unload nothing (the routines live in this library); 3 and 4 are the nibble exchange of 6.
#pragma once

#include <cstdint>

#include "devaccess/ppproxy/ppproxy_api.h"

extern "C" {

QV_PPPROXY_API int64_t UnloadDriver(void);
QV_PPPROXY_API int64_t StartDriver(void);
QV_PPPROXY_API int64_t InternalDirectQvLptReadByte(void* io_range, uint32_t base, uint32_t byte);
QV_PPPROXY_API int64_t InternalIndirectQvLptReadByte(void* io_range, uint32_t base, uint32_t byte);
QV_PPPROXY_API int64_t QvLptSetTimeout(uint32_t nibble_timeout, uint32_t epp_timeout);
QV_PPPROXY_API int64_t QvLptReadByte(void* io_range, uint32_t base, uint32_t byte);
QV_PPPROXY_API int64_t QvLptReadByteSlowly(void* io_range, uint32_t base, uint32_t byte);
QV_PPPROXY_API int64_t QvLptReadBlock(void* io_range, uint32_t base, const uint8_t* send, uint32_t count, uint32_t fill,
                                      uint8_t* answers);
QV_PPPROXY_API int64_t QvLptReadBlockSlowly(void* io_range, uint32_t base, const uint8_t* send, uint32_t count,
                                            uint32_t fill, uint8_t* answers);
QV_PPPROXY_API int64_t QvLptReadBlock2(void* io_range, uint32_t base, const uint8_t* send, uint32_t count,
                                       uint8_t* answers);
QV_PPPROXY_API int64_t QvLptReadBlock2Slowly(void* io_range, uint32_t base, const uint8_t* send, uint32_t count,
                                             uint8_t* answers);
QV_PPPROXY_API int64_t QvLptEppReadByte(void* io_range, uint32_t base, uint32_t byte);
QV_PPPROXY_API int64_t QvLptEppReadByteSlowly(void* io_range, uint32_t base, uint32_t byte);
QV_PPPROXY_API int64_t QvLptEppReadBlock(void* io_range, uint32_t base, const uint8_t* send, uint32_t count,
                                         uint8_t* answers);
QV_PPPROXY_API int64_t QvLptEppReadBlockSlowly(void* io_range, uint32_t base, const uint8_t* send, uint32_t count,
                                               uint8_t* answers);

}  // extern "C"
