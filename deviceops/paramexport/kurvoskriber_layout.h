// The fixed parts of Kurvoskriber ".xy" files, the binary files of a plotting recorder program:
// the 64-byte file header, the device record and channel records of block 1, and block 2. The
// parameter-set file consists of these parts alone; the measurement export writes the same parts
// and goes on with display records and measurement data. All numbers little-endian.
#pragma once

#include <cstdint>
#include <string>

#include "platform/byte_order.h"

namespace qv {

inline constexpr size_t kKurvoskriberHeaderSize = 64;
inline constexpr size_t kKurvoskriberDeviceRecordSize = 311;
inline constexpr size_t kKurvoskriberChannelRecordSize = 232;
inline constexpr size_t kKurvoskriberBlock2Size = 1555;

// Fills a fixed-width text field: the whole field becomes zero bytes, then the first
// min(text length, width - 1) characters of the text are copied in, so the field always ends with
// a zero byte. The width is at least 1.
void CopyFixedText(char* field, const std::string& text, unsigned width);
// Appends such a field.
void PutFixedText(ByteWriter& out, const std::string& text, unsigned width);

// "Kurvoskriber V1.0" and zero bytes up to 64 bytes.
void WriteKurvoskriberHeader(ByteWriter& out);

// The device record of block 1: port name, driver identifier and the number of channel records.
void WriteKurvoskriberDeviceRecord(ByteWriter& out, const std::string& port, const std::string& driver_id,
                                   uint16_t channels);

// One channel record of block 1. The characteristic maps raw0 to phys0 and raw1 to phys1; the raw
// values run from 0 to full_scale.
struct KurvoskriberChannel {
  uint16_t sample_width = 2;
  uint32_t channel = 0;
  uint16_t type_code = 0;
  uint16_t flags = 0;
  double full_scale = 65535.0;
  double raw0 = 0.0, raw1 = 1.0, phys0 = 0.0, phys1 = 1.0;
  double minimum = 0.0, maximum = 0.0;  // the working range
  std::string name;
  std::string unit;
};
void WriteKurvoskriberChannelRecord(ByteWriter& out, const KurvoskriberChannel& channel);

// Block 2 without its length: the display settings with the comment and the number of display
// records that follow it.
void WriteKurvoskriberBlock2(ByteWriter& out, const std::string& comment, uint16_t display_records);

}  // namespace qv
