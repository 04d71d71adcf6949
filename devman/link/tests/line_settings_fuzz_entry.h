// The fuzz entry point of port names and line settings: the input is read as a port name (with the
// line settings it may carry), as a line-settings text, and, from its first 28 bytes, as a stored
// device control block; each result is turned into termios settings and back. A stored block must
// read back the same after being written once. Shared by the libFuzzer program (devman/fuzz) and
// the replay test.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "devman/link/comm.h"
#include "devman/link/line_settings.h"

namespace qv::fuzz {

inline void ThroughTermios(const DCB& dcb) {
  termios base{};
  termios out{};
  if (TermiosFromDcb(dcb, base, out)) DcbFromTermios(out);
}

inline void RunLineSettingsInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<PortName> port = ParsePortName(text)) {
    DCB dcb;
    if (BuildCommDCB(port->line_settings, dcb)) ThroughTermios(dcb);
  }
  DCB dcb;
  if (BuildCommDCB(text, dcb)) ThroughTermios(dcb);
  if (size >= DCB::kSize) {
    const DCB stored = DCB::Decode(data);
    uint8_t once[DCB::kSize];
    uint8_t twice[DCB::kSize];
    stored.Encode(once);
    DCB::Decode(once).Encode(twice);
    if (std::memcmp(once, twice, DCB::kSize) != 0) std::abort();  // a block that does not read back
    ThroughTermios(stored);
  }
}

}  // namespace qv::fuzz
