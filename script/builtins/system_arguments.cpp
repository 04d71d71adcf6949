// Argument reading and result writing for the file-system, process and environment built-ins.
#include "script/builtins/system_arguments_internal.h"

#include "platform/paths.h"
#include "script/run_time_module.h"

namespace qv::script::detail::system {

// An index at or past count gives an empty text, so callers can read optional arguments without
// checking count first.
std::string Text(const pcVariable* arguments, uint32_t count, uint32_t i) {
  if (i >= count) return {};
  tbSimpleString* s = nullptr;
  pcbVariableGetString(&arguments[i], &s);
  // Built with the explicit length, so zero bytes inside the value are kept; the copy must be made
  // before s is destroyed.
  std::string text(SimpleStringText(s), SimpleStringLength(s));
  tbSimpleStringDestroy(s);
  return text;
}

std::string SystemText(const pcVariable* arguments, uint32_t count, uint32_t i) {
  std::string text = Text(arguments, count, i);
  // Cuts at the first zero byte: the five bytes "ab\0cd" become "ab".
  size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::string PathText(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return NormalizeSeparators(SystemText(arguments, count, i));
}

int32_t Integer(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return i < count ? IntegerOf(pcbVariableGetDouble(&arguments[i])) : 0;
}

void AssignText(pcVariable* result, std::string_view text) {
  // The length is passed along because a string_view need not end in a zero byte.
  tbSimpleString* s = tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()));
  pcbVariableAssignString(result, s);
  tbSimpleStringDestroy(s);
}

}  // namespace qv::script::detail::system
