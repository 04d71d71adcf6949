// Test support: runs one command of the chart window's script interface with number arguments, the
// way a script's call reaches the window; the result is dropped.
#pragma once

#include <vector>

#include "chartwin/window/qt/chart_form.h"

namespace qv::chartwin::test {

inline void RunChartCommand(TKoraxChartForm& form, const std::vector<double>& numbers) {
  std::vector<pcVariable> raw(numbers.size());
  for (size_t i = 0; i < numbers.size(); ++i) pcbVariableInitFromDouble(&raw[i], numbers[i]);
  pcVariable result;
  pcbVariableInit(&result);
  form.ScriptCommand(raw.data(), static_cast<uint32_t>(raw.size()), &result);
  for (pcVariable& v : raw) pcbVariableDestroyData(&v);
  pcbVariableDestroyData(&result);
}

}  // namespace qv::chartwin::test
