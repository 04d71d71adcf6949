// The identity record of a logger, `tDeviceIDTag`: 493 bytes with a fixed layout, since it crosses
// process boundaries and is copied byte for byte into the clients' device tables. Numbers are
// little-endian. A record whose first name byte is zero means no device.
//
// | offset | size | field                                                        |
// |--------|------|--------------------------------------------------------------|
// | 0      | 3    | signature "F6B"                                              |
// | 3      | 1    | frame length L (0 for a device that sends no frame)          |
// | 4      | 1    | device frame size (bytes per value request; 1 is invalid)   |
// | 5      | 4    | u32, the device's own                                        |
// | 9      | 1    | name length n (0 to 229)                                     |
// | 10     | 230  | name: the device type name, zero-padded                     |
// | 240    | 2    | u16 version times 100                                        |
// | 242    | 4    | u32 date as YYYYMMDD                                         |
// | 246    | 12   | the device's own                                             |
// | 258    | 1    | second text length m (0 to 229)                              |
// | 259    | 230  | second text, zero-padded                                     |
// | 489    | 1    | check byte of the received frame                             |
// | 490    | 1    | trailing byte sent after the frame                           |
// | 491    | 1    | poll byte the record was read with (0xF8 or 0xF6)            |
// | 492    | 1    | 1 when the record was read completely                        |
//
// The packed form (L + 7 bytes, at most 262) leaves out the unused parts of the two texts: record
// bytes 0-9, the name, record bytes 240-258, the second text, record bytes 489-492, with
// L = n + m + 26 and the check byte at L + 3 making the exclusive or of the L bytes from offset 4
// zero. A device sends the same shape without its last two bytes in the identity exchange.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

struct tDeviceIDTag {
  static constexpr size_t kSize = 493;
  static constexpr size_t kLength = 3;
  static constexpr size_t kFrameSize = 4;
  static constexpr size_t kDeviceWord = 5;
  static constexpr size_t kNameLength = 9;
  static constexpr size_t kName = 10;
  static constexpr size_t kTextField = 230;
  static constexpr size_t kVersion = 240;
  static constexpr size_t kDate = 242;
  static constexpr size_t kSecondTextLength = 258;
  static constexpr size_t kSecondText = 259;
  static constexpr size_t kCheckByte = 489;
  static constexpr size_t kTrailingByte = 490;
  static constexpr size_t kPollByte = 491;
  static constexpr size_t kComplete = 492;
  static constexpr size_t kPackedMax = 262;

  std::array<uint8_t, kSize> bytes{};

  void Clear() { bytes.fill(0); }
  bool HoldsDevice() const { return bytes[kName] != 0; }
  // A record was read (its first byte is set), also from a device that sends no name or no frame:
  // the port's state and the stored device list go by this.
  bool WasRead() const { return bytes[0] != 0; }
  bool IsAllZero() const;
  std::string Name() const;
  void SetName(const std::string& name);
  uint16_t Version() const;
  void SetVersion(uint16_t version);
  uint32_t Date() const;
  void SetDate(uint32_t date);
  std::string SecondText() const;

  bool operator==(const tDeviceIDTag&) const = default;
};

// Writes the packed form into output and returns its length; 0 (with the output zero-filled) when
// output_size is below 262 or the two texts together are 230 bytes or longer.
size_t PackDeviceIdentity(const tDeviceIDTag& record, uint8_t* output, size_t output_size);

// Rebuilds the record from a packed form and returns the number of packed bytes used. Bytes that are
// not a valid packed form (too short, L = 0, a wrong check byte, lengths that disagree with L) give
// an all-zero record and 0.
size_t UnpackDeviceIdentity(tDeviceIDTag& record, const uint8_t* bytes, size_t count);

}  // namespace qv
