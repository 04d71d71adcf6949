// Array results of the profile, text-file and time built-ins.
#pragma once

#include <string>
#include <vector>

#include "script/builtins/builtin_arguments.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/rtm.h"

namespace qv::script::detail {

// An array of numbers.
inline void AssignNumbers(pcVariable* result, const std::vector<double>& numbers) {
  pcVariable items;
  if (!InitVectorOfSize(&items, numbers.size())) return pcbVariableAssignVariableArray(result, nullptr, 0);
  for (size_t i = 0; i < numbers.size(); ++i) pcVectorElements(items.vector)[i].number = numbers[i];
  MoveIntoResult(result, &items);
}

// An array of texts.
inline void AssignTexts(pcVariable* result, const std::vector<std::string>& texts) {
  pcVariable items;
  if (!InitVectorOfSize(&items, texts.size())) return pcbVariableAssignVariableArray(result, nullptr, 0);
  for (size_t i = 0; i < texts.size(); ++i) system::AssignText(&pcVectorElements(items.vector)[i], texts[i]);
  MoveIntoResult(result, &items);
}

// A list of names as the settings functions give it: an array, or the number 0 when it is empty.
inline void AssignNameList(pcVariable* result, const std::vector<std::string>& names) {
  if (names.empty()) {
    pcbVariableAssignDouble(result, 0.0);
  } else {
    AssignTexts(result, names);
  }
}

}  // namespace qv::script::detail
