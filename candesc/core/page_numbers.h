// Numbers on the node pages: shown without regard to the desktop's locale, read as the user typed
// them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::candesc {

// The general format with up to 15 significant digits and a point: 0.1, 0, 1e+20; 17 digits for a
// value that 15 would round beyond the largest double (1.7976931348623157e+308).
std::string FormatGeneral(double value);

// A typed whole number from 0 to largest into value (gui::ParseTypedNumber). False, and the value
// untouched, for a text that is no number ("abc", empty, 1e999), a fraction ("1,5", "255.9") and a
// number below 0 or above largest: a number that does not fit its field is refused, never read as 0,
// cut or wrapped into it.
bool PageUInt32(std::string_view text, uint32_t largest, uint32_t& value);

// The message identifier: hexadecimal digits between blanks, after an optional "0x" or "$"
// (gui::ParseTypedNumber). False, and the value untouched, when there are none, when anything else
// stands beside them ("12G", "abc def") or when they do not fit in 32 bits.
bool ParseHexIdentifier(std::string_view text, uint32_t& value);

}  // namespace qv::candesc
