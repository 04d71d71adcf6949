// Formatted text output and input of the scripts: the printf- and scanf-like routines behind
// StrFormat, StrFormatVector and StrScan, with binary fields ("%<16u>" and the like) that write and
// read numbers as raw bytes. Both work on byte strings and never follow the process's locale.
#pragma once

#include <cstdint>
#include <string>

#include "script/rtm.h"

namespace qv::script {

// Width and precision of a conversion are capped here, so that neither a "*" argument nor a long
// digit run can ask the C library for an output of unbounded size.
constexpr int32_t kMaxFormatField = 4096;

// Appends the text of items[0] (the format) applied to the values items[1..count-1] to out.
void FormatItems(const pcVariable* items, uint32_t count, std::string& out);

// result := the formatted text of v, a vector [format, value1, value2, ...]; the empty string when
// v is not a vector or has no elements.
void pcFormatText(const pcVariable* v, pcVariable* result);
// result := the formatted text of the values themselves, the first being the format.
void pcFormatValues(const pcVariable* items, uint32_t count, pcVariable* result);

// result := the vector of the values read from text by format; the empty string when none was
// stored.
void pcScanText(const pcVariable* text, const pcVariable* format, pcVariable* result);

}  // namespace qv::script
