// The client library as C++ code uses it: out-strings taken into std::string, the device table as a
// span.
#pragma once

#include <span>
#include <string>

#include "devclient/qdm_client.h"
#include "tool/simple_string.h"

namespace qv {

// Runs call with the address of a fresh out-string and copies what it received into target (or
// empties target when the call failed). The string is destroyed in every case.
template <typename Call>
bool QdmReceive(std::string& target, Call call) {
  tbSimpleString* raw = nullptr;
  const bool ok = call(&raw);
  const tSimpleString received = tSimpleString::Adopt(raw);
  if (ok) {
    target.assign(received.text(), received.length());
  } else {
    target.clear();
  }
  return ok;
}

// The client's cached device table; empty without a manager.
inline std::span<const tF6DeviceInfo> QdmDeviceTable() {
  const tF6DeviceInfo* begin = QdmGetDevBegin();
  return begin ? std::span<const tF6DeviceInfo>(begin, QdmGetDevSize()) : std::span<const tF6DeviceInfo>();
}

}  // namespace qv
