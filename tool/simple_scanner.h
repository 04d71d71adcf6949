// A word scanner for simple line-oriented formats: the caller names the characters skipped between
// words and the characters that end a word; words opening with a quote are read as escaped literals.
#pragma once

#include <cstdint>

#include "tool/tool1_api.h"

struct tbSimpleScanner;  // owned by its creator

extern "C" {

// A scanner over the file; null when the file cannot be opened.
QV_TOOL1_API tbSimpleScanner* tbSimpleScannerCreate(const char* fileName);
QV_TOOL1_API void tbSimpleScannerDestroy(tbSimpleScanner* sc);
// The next word; "" at the end of the file (and for a stop character that is not skipped). A
// negative maxLength means no limit. The text stays valid until the next call on the scanner.
QV_TOOL1_API const char* tbSimpleScannerNextWord(tbSimpleScanner* sc, const char* skipChars,
                                                 const char* stopChars, int32_t maxLength);
QV_TOOL1_API const char* tbSimpleScannerGetWord(tbSimpleScanner* sc);
// The rest of the current line after the current word.
QV_TOOL1_API const char* tbSimpleScannerGetLine(tbSimpleScanner* sc);
QV_TOOL1_API void tbSimpleScannerEraseLine(tbSimpleScanner* sc);

}  // extern "C"
