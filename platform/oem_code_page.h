// Conversion between the OEM code page (850, the console code page of Western European systems) and
// the ANSI code page (Windows-1252) that the system's texts use, byte for byte in place.
#pragma once

#include <cstddef>

namespace qv {

// Bytes below 0x80 stay as they are. Characters the other page lacks become a look-alike (box
// drawing becomes '+', '-', '|' or '=', shades and blocks '#', typographic quotes and dashes their
// plain forms) or '?' where there is none.
void OemToAnsiInPlace(char* text, size_t length);
void AnsiToOemInPlace(char* text, size_t length);

}  // namespace qv
