// Test support: runs one command of the chart window's script interface with number arguments, the
// way a script's call reaches the window; the result is dropped.
#pragma once

#include <vector>

#include "chartwin/window/qt/chart_form.h"
#include "script/owned_variable.h"

namespace qv::chartwin::test {

inline void RunChartCommand(TKoraxChartForm& form, const std::vector<double>& numbers) {
  OwnedVariables raw(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) pcbVariableAssignDouble(&raw[i], numbers[i]);
  OwnedVariable result;
  form.ScriptCommand(raw.data(), raw.size(), result.get());
}

}  // namespace qv::chartwin::test
