// UTF-8 sequences one code point at a time, for the conversions to and from the 8-bit and wide texts
// the system keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv {

// The code point of the UTF-8 sequence that starts at text[at] (at < text.size()), with the number of
// bytes it takes in length; -1 with length 1 when the sequence is malformed: a stray continuation byte,
// a lead byte without its continuation bytes, an overlong form, a surrogate or a value above U+10FFFF.
int32_t DecodeUtf8(std::string_view text, size_t at, size_t& length);

// Appends the UTF-8 form of a code point up to U+10FFFF.
void AppendUtf8(std::string& out, uint32_t code_point);

}  // namespace qv
