// Numbers on the node pages: shown without regard to the desktop's locale, read as the user typed
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::candesc {

// The general format with up to 15 significant digits and a point: 0.1, 0, 1e+20.
std::string FormatGeneral(double value);

// A typed number truncated toward zero, its low 32 bits kept (0 for a number beyond 64 bits).
uint32_t PageUInt32(std::string_view text);

// The message identifier: the leading hexadecimal digits of the text after blanks and an optional
// "0x", 0 when there are none. False when they do not fit in 32 bits (the value is then undefined).
bool ParseHexIdentifier(std::string_view text, uint32_t& value);

}  // namespace qv::candesc
