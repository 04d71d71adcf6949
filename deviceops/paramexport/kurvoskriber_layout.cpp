/*
 * Appends the fixed parts of the recorder file to a ByteWriter, field after field. No function
 * seeks or checks a position, so the order and widths of the calls are the format, and each
 * record's sum must equal its size constant in the header. Texts pass through PutFixedText, which
 * keeps their fields at constant width.
 */
#include "deviceops/paramexport/kurvoskriber_layout.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

constexpr char kKurvoskriberMagic[] = "Kurvoskriber V1.0";

}  // namespace

void CopyFixedText(char* field, const std::string& text, unsigned width) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), width - 1));
}

void PutFixedText(ByteWriter& out, const std::string& text, unsigned width) {
  std::string field(width, '\0');
  CopyFixedText(field.data(), text, width);
  out.Bytes(field);
}

void WriteKurvoskriberHeader(ByteWriter& out) {
  // sizeof counts the literal's closing zero, so 17 characters are written and 47 zero bytes fill
  // up to 64.
  out.Bytes(kKurvoskriberMagic, sizeof kKurvoskriberMagic - 1);
  out.Zeros(kKurvoskriberHeaderSize - (sizeof kKurvoskriberMagic - 1));
}

void WriteKurvoskriberDeviceRecord(ByteWriter& out, const std::string& port, const std::string& driver_id,
                                   uint16_t channels) {
  // 21 + 24 + 81 + 183 + 2 = 311 bytes.
  PutFixedText(out, port, 21);
  out.Zeros(24);
  PutFixedText(out, driver_id, 81);
  out.Zeros(183);
  out.U16(channels);
}

void WriteKurvoskriberChannelRecord(ByteWriter& out, const KurvoskriberChannel& c) {
  out.U16(c.sample_width);
  out.U32(c.channel);
  out.U16(c.type_code);
  out.U16(c.flags);
  out.F64(0.0);  // the lowest raw value
  out.F64(c.full_scale);
  // The recorder reads the characteristic twice: as the stored one and as the one shown.
  for (int twice = 0; twice < 2; ++twice) {
    out.F64(c.raw0);
    out.F64(c.raw1);
    out.F64(c.phys0);
    out.F64(c.phys1);
  }
  out.F64(c.minimum);
  out.F64(c.maximum);
  // 106 bytes precede this gap; with 42 zeros and four texts of 21 the record reaches 232.
  out.Zeros(42);
  PutFixedText(out, c.name, 21);
  PutFixedText(out, c.name, 21);
  PutFixedText(out, c.unit, 21);
  PutFixedText(out, c.unit, 21);
}

void WriteKurvoskriberBlock2(ByteWriter& out, const std::string& comment, uint16_t display_records) {
  out.U16(1);
  out.U16(1);
  out.Zeros(4);
  out.U16(10);
  out.Zeros(516);
  PutFixedText(out, comment, 1025);
  out.Zeros(2);
  out.U16(display_records);
}

}  // namespace qv
