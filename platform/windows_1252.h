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
// A character Windows-1252 cannot hold (測定, 🚗) in a name that the suite keeps as spelled (a file
// or folder name in a list, a caption or a comment; a catalog's entry) is stored as this mark, a byte
// the code page leaves undefined and no one types, followed by the character's UTF-8 bytes. Every
// other byte of a suite text is the code page's, so that a text has one reading wherever it is
// shown: "Mæ¸¬" typed in the code page stays "Mæ¸¬", whatever its bytes would spell as UTF-8.
inline constexpr char kKeptCharacterMark = '\x81';
// Appends the UTF-8 of the one character a suite text holds at text[at] (at < text.size()): a kept
// character behind its mark, or the code page's character of the byte; gives the number of bytes it
// stands for.
size_t AppendShownCharacter(std::string& out, std::string_view text, size_t at);

// The upper case of a Windows-1252 character (letters with accents and umlauts included), for
// comparing texts the user typed without regard to case.
unsigned char FoldWindows1252(unsigned char c);
// Negative, 0 or positive as a comes before, equals or follows b without regard to case; folded
// characters compare by their code.
int CompareIgnoreCase1252(std::string_view a, std::string_view b);

}  // namespace qv
