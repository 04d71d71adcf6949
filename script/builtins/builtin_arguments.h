// Reading the arguments of built-in functions and storing their results, shared by the built-in
// groups. Compiled scripts pass the arguments each built-in reads; a nested run from a host or a
// library may pass fewer, and a missing argument reads as the empty string (so as the number 0,
// the empty text and length 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "script/rtm.h"

namespace qv::script {

// Argument i, or the empty string when the call has fewer.
const pcVariable* ArgumentAt(const pcVariable* arguments, uint32_t count, uint32_t i);

// Argument i read as a number (pcbVariableGetDouble) or as an integer (the number truncated toward
// zero to 32 bits, as the machine's own operators read integers).
double NumberArgument(const pcVariable* arguments, uint32_t count, uint32_t i);
int32_t IntegerArgument(const pcVariable* arguments, uint32_t count, uint32_t i);

inline bool IsStringValue(const pcVariable* v) { return v->tag == pcString; }
inline bool IsVectorValue(const pcVariable* v) { return v->tag == pcVector; }

// The elements of a vector value (none for an empty vector or any other value).
inline const pcVariable* VectorItems(const pcVariable* v) {
  return v->tag == pcVector && v->vector ? pcVectorElements(v->vector) : nullptr;
}

// Makes argument i (when the call has it) a string value in place, as the text built-ins do before
// they read it: a number becomes its "%.15lg" text, a vector or function reference the empty
// string; a string stays as it is. The arguments are the call's own values (copies on the script's
// stack), or the host's own array when a host calls the built-in through RTMCallBack: the host then
// sees the conversion there.
void ConvertTextArgument(const pcVariable* arguments, uint32_t count, uint32_t i);

// The bytes of a string value; empty for every other value (the "length" reading).
std::string_view StringBytes(const pcVariable* v);

// A value read as a text: a string's bytes, a number's "%.15lg" text, the empty text for vectors
// and function references. The bytes are always followed by a zero byte, so they can go to the C
// library's parsers. A string's bytes are read in place: the value must outlive the reading.
class ValueText {
 public:
  explicit ValueText(const pcVariable* v);
  ValueText(const ValueText&) = delete;
  ValueText& operator=(const ValueText&) = delete;

  const char* data() const { return data_; }
  size_t size() const { return size_; }
  std::string_view bytes() const { return {data_, size_}; }
  // The text up to its first zero byte, as the functions that treat texts as C texts see it.
  std::string_view CText() const;

 private:
  const char* data_ = "";
  size_t size_ = 0;
  std::string copy_;  // a string block filled to its capacity has no zero byte of its own
  char number_[32];
};

// Makes v (raw storage, not released) a new private vector of size elements, all the number 0, in
// one allocation. False when memory runs out or size is beyond what an index reaches; v is then
// the empty vector.
bool InitVectorOfSize(pcVariable* v, size_t size);

// Creates a string of size bytes for the caller to fill (its zero byte is in place); null when the
// size does not fit a string or memory runs out.
tbSimpleString* NewStringOfSize(size_t size);

// Moves value into the result (which releases what it held); value is raw storage afterwards.
void MoveIntoResult(pcVariable* result, pcVariable* value);

// Stores a string result: the result takes over s (one reference; null is the empty string).
void AssignNewString(pcVariable* result, tbSimpleString* s);
// Stores a copy of the bytes as a string result; a size beyond what a string holds, or no memory,
// gives the empty string.
void AssignBytes(pcVariable* result, std::string_view bytes);

}  // namespace qv::script
