// Argument reading and result writing shared by the built-ins that reach the file system, processes
// and the environment. A compiled call passes what a function reads; a nested run may pass fewer
// arguments, and a missing one reads as the number 0 or the empty text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/rtm.h"

namespace qv::script::detail::system {

// The argument as a text, as values convert to strings: a number becomes its text form, a vector or
// a function reference the empty text. Every byte is kept, zero bytes included.
std::string Text(const pcVariable* arguments, uint32_t count, uint32_t i);

// The argument as a text handed to the system (a file name, a mode, a variable name): it ends at
// its first zero byte.
std::string SystemText(const pcVariable* arguments, uint32_t count, uint32_t i);

// The argument as a path for the system: a system text whose '\' separators become '/'.
std::string PathText(const pcVariable* arguments, uint32_t count, uint32_t i);

// The argument read as a number and truncated toward zero to a signed 32-bit integer.
int32_t Integer(const pcVariable* arguments, uint32_t count, uint32_t i);

void AssignText(pcVariable* result, std::string_view text);

}  // namespace qv::script::detail::system
