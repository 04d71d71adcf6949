// Conversion between the 8-bit Windows-1252 texts the system keeps and UTF-8 (for file names on disk
// and texts shown in widgets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

std::string Utf8FromWindows1252(std::string_view text);
// Characters that Windows-1252 cannot hold become '?'; malformed UTF-8 bytes are taken as Latin-1.
std::string Windows1252FromUtf8(std::string_view text);
// Whether Windows-1252 holds the character (a Unicode code point) as one byte of its own.
bool HoldsInWindows1252(uint32_t code_point);
// A text that is only shown, as UTF-8: the program's Windows-1252 texts may hold file names, which
// the system gives in UTF-8. Every well-formed UTF-8 sequence of two to four bytes is kept as it is,
// so that a file name reads as the system spells it; every other byte is read as Windows-1252. (Two
// Windows-1252 characters that happen to form such a sequence, an accented capital before a symbol
// of 0x80..0xBF, are shown as that one character; a text shown this way is never read back.)
std::string Utf8ForDisplay(std::string_view text);
// Appends the UTF-8 of the one character Utf8ForDisplay shows for the bytes at text[at] (at <
// text.size()), and gives the number of bytes it stands for.
size_t AppendShownCharacter(std::string& out, std::string_view text, size_t at);

// The upper case of a Windows-1252 character (letters with accents and umlauts included), for
// comparing texts the user typed without regard to case.
unsigned char FoldWindows1252(unsigned char c);
// Negative, 0 or positive as a comes before, equals or follows b without regard to case; folded
// characters compare by their code.
int CompareIgnoreCase1252(std::string_view a, std::string_view b);

}  // namespace qv
