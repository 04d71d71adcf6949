// The pass-through block: one SCSI command as the pass-through service and its clients exchange it.
// It is the 32-bit layout of the original system's pass-through structure, 44 bytes, little-endian,
// followed by its sense area and data at the offsets it names:
//
// | offset | size | field                                                         |
// |--------|------|---------------------------------------------------------------|
// | 0      | 2    | structure length, 44                                          |
// | 2      | 1    | SCSI status (written back)                                    |
// | 3      | 3    | path, target and unit numbers (the node addresses the device) |
// | 6      | 1    | CDB length, 1 to 16                                           |
// | 7      | 1    | sense length (written back: the sense bytes received)         |
// | 8      | 1    | data direction: 0 out, 1 in, 2 none                           |
// | 12     | 4    | data length (written back: the bytes that moved)              |
// | 16     | 4    | time-out in seconds                                           |
// | 20     | 4    | data offset from the start of the block                       |
// | 24     | 4    | sense offset from the start of the block                      |
// | 28     | 16   | CDB                                                           |
//
// A block is carried out in place: the request is its first input_size bytes, and the answer (the
// structure, the sense and the data received) is written back within its first output_size bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devaccess/spti/scsi_device.h"

namespace qv::pass_through {

constexpr size_t kStructureLength = 44;
constexpr size_t kScsiStatus = 2;
constexpr size_t kPathId = 3;
constexpr size_t kTargetId = 4;
constexpr size_t kLun = 5;
constexpr size_t kCdbLength = 6;
constexpr size_t kSenseLength = 7;
constexpr size_t kDirection = 8;
constexpr size_t kDataLength = 12;
constexpr size_t kTimeout = 16;
constexpr size_t kDataOffset = 20;
constexpr size_t kSenseOffset = 24;
constexpr size_t kCdb = 28;

// True when every length and offset of the block lies inside the bytes it may use: the structure
// inside both sizes, data to send inside the input, data to receive and sense inside the output,
// neither over the structure, a CDB of 1 to 16 bytes and a known direction.
bool CheckBlock(const uint8_t* block, size_t input_size, size_t output_size);

// Checks the block and carries it out on device; buffer holds at least max(input_size, output_size)
// bytes. False when the block is refused or the pass-through failed (returned is then 0). Otherwise
// returned is the number of bytes of the answer, at most output_size.
bool RunBlock(ScsiDevice& device, uint8_t* buffer, size_t input_size, size_t output_size, size_t& returned);

}  // namespace qv::pass_through
