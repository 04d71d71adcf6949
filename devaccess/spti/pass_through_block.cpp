/*
 * Validates a command block laid out in a caller's buffer and runs it on a SCSI device, with the
 * same buffer holding request and answer. RunBlock calls CheckBlock before it uses an offset, so
 * the data and sense pointers it forms stay within the sizes given. The device fills those areas
 * directly, and the structure's result fields are written afterwards.
 */
#include "devaccess/spti/pass_through_block.h"

#include <algorithm>
#include <limits>

#include "platform/byte_order.h"

namespace qv::pass_through {
namespace {

// A region of length bytes at offset lies inside size bytes and behind the structure.
bool RegionFits(uint64_t offset, uint64_t length, size_t size) {
  // An empty region passes whatever its offset, so RunBlock forms a pointer only for a non-zero
  // length.
  if (length == 0) return true;
  // The sum is taken in 64 bits and cannot wrap for the block's 32-bit fields: offset 0xFFFFFFFF
  // with length 2 gives 0x100000001 and is refused.
  return offset >= kStructureLength && offset + length <= size;
}

}  // namespace

bool CheckBlock(const uint8_t* block, size_t input_size, size_t output_size) {
  if (input_size < kStructureLength || output_size < kStructureLength) return false;
  if (LoadLE16(block) != kStructureLength) return false;
  const uint8_t cdb_length = block[kCdbLength];
  if (cdb_length == 0 || cdb_length > 16) return false;
  const uint8_t direction = block[kDirection];
  const uint32_t data_length = LoadLE32(block + kDataLength);
  const uint32_t data_offset = LoadLE32(block + kDataOffset);
  switch (direction) {
    case static_cast<uint8_t>(ScsiDirection::Out):
      if (!RegionFits(data_offset, data_length, input_size)) return false;
      break;
    case static_cast<uint8_t>(ScsiDirection::In):
      if (!RegionFits(data_offset, data_length, output_size)) return false;
      break;
    case static_cast<uint8_t>(ScsiDirection::None):
      if (data_length != 0) return false;
      break;
    default:
      return false;
  }
  return RegionFits(LoadLE32(block + kSenseOffset), block[kSenseLength], output_size);
}

bool RunBlock(ScsiDevice& device, uint8_t* buffer, size_t input_size, size_t output_size, size_t& returned) {
  returned = 0;
  if (!CheckBlock(buffer, input_size, output_size)) return false;
  ScsiCommand command;
  command.cdb_length = buffer[kCdbLength];
  std::copy_n(buffer + kCdb, command.cdb_length, command.cdb);
  command.direction = static_cast<ScsiDirection>(buffer[kDirection]);
  command.data_length = LoadLE32(buffer + kDataLength);
  const uint32_t data_offset = LoadLE32(buffer + kDataOffset);
  if (command.data_length > 0) command.data = buffer + data_offset;
  const uint64_t seconds = LoadLE32(buffer + kTimeout);
  // Multiplied in 64 bits, then capped: 4294968 seconds would be 4294968000 ms, above the 32-bit
  // maximum, and becomes 4294967295.
  command.timeout_ms = static_cast<uint32_t>(std::min<uint64_t>(seconds * 1000, std::numeric_limits<uint32_t>::max()));
  const uint32_t sense_offset = LoadLE32(buffer + kSenseOffset);
  command.sense_capacity = buffer[kSenseLength];
  if (command.sense_capacity > 0) command.sense = buffer + sense_offset;
  if (!device.Execute(command)) return false;

  // Capped at the requested lengths, the ones CheckBlock tested against the buffer.
  const uint32_t transferred = std::min(command.transferred, command.data_length);
  const uint8_t sense_length = std::min(command.sense_length, command.sense_capacity);
  buffer[kScsiStatus] = command.status;
  buffer[kSenseLength] = sense_length;
  StoreLE32(buffer + kDataLength, transferred);
  // The answer ends at the furthest byte written: 36 bytes received at 80 and 24 sense bytes at 48
  // give the largest of 44, 116 and 72, so 116.
  size_t end = kStructureLength;
  if (command.direction == ScsiDirection::In && transferred > 0) end = std::max<size_t>(end, data_offset + transferred);
  if (sense_length > 0) end = std::max<size_t>(end, sense_offset + sense_length);
  returned = end;
  return true;
}

}  // namespace qv::pass_through
