// Built-ins 50-73: joining and cutting texts, case, character codes, searching and replacing,
// trimming, formatted output and input, field lines, OEM and ANSI code pages, texts and byte
// vectors. Texts are byte strings that may hold zero bytes; where a function treats a text as a C
// text it reads it up to its first zero byte. Every function builds a new result and leaves its
// arguments as they are.
#pragma once

#include "script/rtm.h"

namespace qv::script {

enum TrimMode : int { kTrimLeading = 1, kTrimTrailing = 2, kTrimBoth = 3 };

// result := the text of value up to its first zero byte without leading and/or trailing blanks; a
// blank is a byte that reads as at most 32 when signed (the controls, the space and 0x80 to 0xFF).
void pcTrimText(const pcVariable* value, int mode, pcVariable* result);

}  // namespace qv::script
