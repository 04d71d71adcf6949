// How the profile, registry and time built-ins read their arguments and store their results.
// Arguments are read as script values convert: numbers from strings are parsed, vectors and
// function references read as 0 or as the empty text. A nested run may pass fewer arguments than a
// function reads; a missing argument reads as 0 or as the empty text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "script/rtm.h"
#include "script/run_time_module.h"

namespace qv::script::detail::readers {

inline double ArgumentNumber(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return i < count ? pcbVariableGetDouble(&arguments[i]) : 0.0;
}

// Truncated toward zero to a signed 32-bit integer.
inline int32_t ArgumentInteger(const pcVariable* arguments, uint32_t count, uint32_t i) {
  return IntegerOf(ArgumentNumber(arguments, count, i));
}

// Every byte of the argument's text form, zero bytes included.
inline std::string ArgumentBytes(const pcVariable* arguments, uint32_t count, uint32_t i) {
  if (i >= count) return {};
  tbSimpleString* text = nullptr;
  pcbVariableGetString(&arguments[i], &text);
  std::string bytes(SimpleStringText(text), SimpleStringLength(text));
  tbSimpleStringDestroy(text);
  return bytes;
}

// The argument's text up to its first zero byte: names handed to the platform end there.
inline std::string ArgumentName(const pcVariable* arguments, uint32_t count, uint32_t i) {
  std::string bytes = ArgumentBytes(arguments, count, i);
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  return bytes;
}

inline void AssignText(pcVariable* result, std::string_view text) {
  tbSimpleString* s = tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()));
  if (!s) s = tbSimpleStringCreateFromChar(0, 0);
  pcbVariableAssignString(result, s);
  tbSimpleStringDestroy(s);
}

inline void AssignNumbers(pcVariable* result, const std::vector<double>& numbers) {
  std::vector<pcVariable> items(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) pcbVariableInitFromDouble(&items[i], numbers[i]);
  pcbVariableAssignVariableArray(result, items.data(), static_cast<uint32_t>(items.size()));
}

inline void AssignTexts(pcVariable* result, const std::vector<std::string>& texts) {
  std::vector<pcVariable> items(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    pcbVariableInit(&items[i]);
    AssignText(&items[i], texts[i]);
  }
  pcbVariableAssignVariableArray(result, items.data(), static_cast<uint32_t>(items.size()));
  for (pcVariable& item : items) pcbVariableDestroyData(&item);
}

// A list of names as the settings functions give it: an array, or the number 0 when it is empty.
inline void AssignNameList(pcVariable* result, const std::vector<std::string>& names) {
  if (names.empty()) {
    pcbVariableAssignDouble(result, 0.0);
  } else {
    AssignTexts(result, names);
  }
}

}  // namespace qv::script::detail::readers
