/*
 * Turns script values into numbers, integers and texts for the built-ins, and stores what they
 * produce. Number and integer reads go through ArgumentAt, so a short argument list needs no check
 * in the caller. A finished value is moved into the result with MoveIntoResult, while text becomes
 * a new string block that AssignNewString hands over. Both release the result's old content, so
 * whatever is still needed from it must be read before.
 */
#include "script/builtins/builtin_arguments.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "script/run_time_module.h"

namespace qv::script {
namespace {

// Stands for every argument a call does not pass: the empty string.
const pcVariable kMissingArgument = [] {
  pcVariable v{};
  v.tag = pcString;
  v.string = nullptr;
  return v;
}();

constexpr size_t kMaxStringLength = 0xFFFFFFFEu;  // the capacity, one more, must fit 32 bits

}  // namespace

const pcVariable* ArgumentAt(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return i < count && arguments ? &arguments[i] : &kMissingArgument;
}

double NumberArgument(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return NumberOf(ArgumentAt(arguments, count, i));
}

int32_t IntegerArgument(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return IntegerOf(NumberArgument(arguments, count, i));
}

// Unlike ValueText, this converts nothing: the number 12 has no bytes here but reads as "12"
// there.
std::string_view StringBytes(const pcVariable* v) {
  if (v->tag != pcString) return {};
  return {SimpleStringText(v->string), SimpleStringLength(v->string)};
}

ValueText::ValueText(const pcVariable* v) {
  if (v->tag == pcString) {
    const tbSimpleString* s = v->string;
    if (!s || s->length == 0) return;
    if (s->length < s->capacity) {
      data_ = SimpleStringText(s);
      size_ = s->length;
    } else {
      copy_.assign(SimpleStringText(s), s->length);
      data_ = copy_.c_str();
      size_ = copy_.size();
    }
  } else if (v->tag == pcNumber) {
    // "%.15lg" without the process's locale: to_chars in general form with a precision is
    // specified to give printf's text.
    auto [end, error] = std::to_chars(number_, number_ + sizeof number_ - 1, v->number,
                                      std::chars_format::general, 15);
    // to_chars gets one byte less than the buffer, so the zero byte fits even at the furthest end;
    // a failed conversion leaves the empty text.
    if (error != std::errc()) end = number_;
    *end = '\0';
    data_ = number_;
    size_ = static_cast<size_t>(end - number_);
  }
}

std::string_view ValueText::CText() const { return {data_, std::strlen(data_)}; }

bool InitVectorOfSize(pcVariable* v, size_t size) {
  pcbVariableInitFromVariableArray(v, nullptr, 0);
  if (size == 0) return true;
  // Indexes are signed 32-bit, so the last reachable element is INT32_MAX and the largest size one
  // more.
  if (size > static_cast<size_t>(INT32_MAX) + 1) return false;
  // Asking for the last element makes the vector grow to reach it: size 5 asks for index 4. The
  // size check that follows detects a failed growth.
  pcbVariableGetElt(v, static_cast<int32_t>(size - 1));
  return pcbVariableGetSize(v) == size;
}

tbSimpleString* NewStringOfSize(size_t size) {
  if (size > kMaxStringLength) return nullptr;
  return tbSimpleStringCreateFromChar(0, static_cast<uint32_t>(size));
}

void MoveIntoResult(pcVariable* result, pcVariable* value) {
  if (result == value) return;
  pcbVariableDestroyData(result);
  *result = *value;
  // The result now owns the block; value must forget it, or a later release would drop the same
  // reference twice.
  pcbVariableInit(value);
}

void AssignNewString(pcVariable* result, tbSimpleString* s) {
  pcbVariableDestroyData(result);
  result->tag = pcString;
  result->reserved = 0;
  result->string = s;
}

void ConvertTextArgument(const pcVariable* arguments, uint32_t count, uint32_t i) {
  // Tests the count itself instead of using ArgumentAt, because the shared missing argument must
  // never be written to.
  if (i >= count || arguments[i].tag == pcString) return;
  // The values belong to the call (or to the host that made them): never to a constant.
  auto* value = const_cast<pcVariable*>(&arguments[i]);
  std::string text;
  {
    ValueText reading(value);
    text.assign(reading.bytes());
  }
  AssignBytes(value, text);
}

void AssignBytes(pcVariable* result, std::string_view bytes) {
  tbSimpleString* s = nullptr;
  if (bytes.size() <= kMaxStringLength)
    s = tbSimpleStringCreateFromCharArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // The copy is made before the old content goes, so bytes may view the result's own string.
  AssignNewString(result, s);
}

}  // namespace qv::script
