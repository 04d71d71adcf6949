#include "devman/link/device_identity.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"

namespace qv {

bool tDeviceIDTag::IsAllZero() const {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string tDeviceIDTag::Name() const {
  size_t n = std::min<size_t>(bytes[kNameLength], kTextField);
  return std::string(reinterpret_cast<const char*>(bytes.data() + kName), n);
}

void tDeviceIDTag::SetName(const std::string& name) {
  size_t n = std::min<size_t>(name.size(), kTextField - 1);
  std::fill(bytes.begin() + kName, bytes.begin() + kName + kTextField, 0);
  std::memcpy(bytes.data() + kName, name.data(), n);
  bytes[kNameLength] = static_cast<uint8_t>(n);
}

uint16_t tDeviceIDTag::Version() const { return LoadLE16(bytes.data() + kVersion); }
void tDeviceIDTag::SetVersion(uint16_t version) { StoreLE16(bytes.data() + kVersion, version); }
uint32_t tDeviceIDTag::Date() const { return LoadLE32(bytes.data() + kDate); }
void tDeviceIDTag::SetDate(uint32_t date) { StoreLE32(bytes.data() + kDate, date); }

std::string tDeviceIDTag::SecondText() const {
  size_t m = std::min<size_t>(bytes[kSecondTextLength], kTextField);
  return std::string(reinterpret_cast<const char*>(bytes.data() + kSecondText), m);
}

size_t PackDeviceIdentity(const tDeviceIDTag& record, uint8_t* output, size_t output_size) {
  if (output_size < tDeviceIDTag::kPackedMax) {
    if (output && output_size) std::memset(output, 0, output_size);
    return 0;
  }
  std::memset(output, 0, tDeviceIDTag::kPackedMax);
  const uint8_t* r = record.bytes.data();
  size_t n = r[tDeviceIDTag::kNameLength];
  size_t m = r[tDeviceIDTag::kSecondTextLength];
  if (n + m >= 230) return 0;
  size_t length = n + m + 26;
  std::memcpy(output, r, 10);
  output[3] = static_cast<uint8_t>(length);
  std::memcpy(output + 10, r + tDeviceIDTag::kName, n);
  std::memcpy(output + 10 + n, r + tDeviceIDTag::kVersion, 19);  // version to second text length
  std::memcpy(output + 29 + n, r + tDeviceIDTag::kSecondText, m);
  std::memcpy(output + 29 + n + m, r + tDeviceIDTag::kCheckByte, 4);
  // The check byte is recomputed, not copied.
  uint8_t check = 0;
  for (size_t i = 4; i <= length + 2; ++i) check ^= output[i];
  output[length + 3] = check;
  return length + 7;
}

size_t UnpackDeviceIdentity(tDeviceIDTag& record, const uint8_t* bytes, size_t count) {
  record.Clear();
  if (!bytes || count < 4) return 0;
  count = std::min(count, tDeviceIDTag::kPackedMax);
  size_t length = bytes[3];
  if (length == 0 || count < length + 4) return 0;
  uint8_t check = 0;
  for (size_t i = 4; i <= length + 2; ++i) check ^= bytes[i];
  if (check != bytes[length + 3]) return 0;
  // A stored record may have been edited: the two text lengths must agree with L, so that every
  // piece lies inside the bytes given and inside the record.
  if (length < 26) return 0;  // shorter than a frame with two empty texts
  size_t n = bytes[9];
  if (n >= 230 || 28 + n >= length + 3) return 0;
  size_t m = bytes[28 + n];
  if (m >= 230 || length != n + m + 26) return 0;
  size_t used = std::min(count, length + 7);
  uint8_t* r = record.bytes.data();
  std::memcpy(r, bytes, 10);
  std::memcpy(r + tDeviceIDTag::kName, bytes + 10, n);
  std::memcpy(r + tDeviceIDTag::kVersion, bytes + 10 + n, 19);
  std::memcpy(r + tDeviceIDTag::kSecondText, bytes + 29 + n, m);
  // Check byte, trailing byte, poll byte and completion flag, as far as they were given.
  std::memcpy(r + tDeviceIDTag::kCheckByte, bytes + 29 + n + m, used - (29 + n + m));
  return used;
}

}  // namespace qv
