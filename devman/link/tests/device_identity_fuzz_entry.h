// The fuzz entry point of the identity record a logger sends: the input is read as the packed form
// of the identity exchange. A form that is accepted must give a record that packs again and reads
// back the same, and must never be said to use more bytes than it had. Shared by the libFuzzer
// program (devman/link/fuzz) and the replay test.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "devman/link/device_identity.h"

namespace qv::fuzz {

inline void RunDeviceIdentityInput(const uint8_t* data, size_t size) {
  tDeviceIDTag record;
  const size_t used = UnpackDeviceIdentity(record, data, size);
  if (used > size) std::abort();
  if (used == 0) {
    if (record != tDeviceIDTag{}) std::abort();  // a refused form leaves no half record
    return;
  }
  uint8_t packed[tDeviceIDTag::kPackedMax];
  const size_t length = PackDeviceIdentity(record, packed, sizeof packed);
  if (length == 0 || length > sizeof packed) std::abort();  // an accepted record must pack
  tDeviceIDTag again;
  if (UnpackDeviceIdentity(again, packed, length) != length || !(again == record)) std::abort();
}

}  // namespace qv::fuzz
