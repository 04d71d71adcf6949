#include "candesc/core/script_runner.h"

#include <cmath>
#include <string>

#include "model/ui/ui_services.h"
#include "script/rtm.h"

namespace qv::candesc {
namespace {

// An error box that comes to the front and stays on top of the other windows.
constexpr uint32_t kScriptErrorBoxFlags = 0x50010;

std::string TextOfValue(pcVariable& value) {
  pcbVariableCastToString(&value);
  return value.tag == pcString ? std::string(SimpleStringText(value.string), SimpleStringLength(value.string))
                               : std::string();
}

// The two values of one run, released at its end.
struct RunValues {
  RunValues() {
    pcbVariableInitFromDouble(&arguments, 0.0);
    pcbVariableInitFromDouble(&result, 0.0);
  }
  ~RunValues() {
    pcbVariableDestroyData(&arguments);
    pcbVariableDestroyData(&result);
  }
  RunValues(const RunValues&) = delete;
  RunValues& operator=(const RunValues&) = delete;
  pcVariable arguments;
  pcVariable result;
};

}  // namespace

int32_t ShowScriptError(pcRunTimeModule* rtm, int32_t number) {
  if (number == 0) number = static_cast<int32_t>(RTMLastErrNo(rtm));
  pcVariable message, title;
  pcbVariableInitFromDouble(&message, 0.0);
  pcbVariableInitFromDouble(&title, 0.0);
  RTMLastErrMsg(rtm, number, &message, &title);
  CurrentUserInterface().MessageBox(TextOfValue(message), TextOfValue(title), kScriptErrorBoxFlags);
  pcbVariableDestroyData(&message);
  pcbVariableDestroyData(&title);
  return number;
}

int32_t RunScript(int count, const char* const* vector) {
  pcRunTimeModule* rtm = RTMCreate();
  if (!rtm) {
    ShowScriptError(nullptr, kScriptErrorNoRunTime);
    return kScriptErrorNoRunTime;
  }
  if (count < 2) {
    ShowScriptError(rtm, kScriptErrorNoScript);
    RTMDestroy(rtm);
    return -kScriptErrorNoScript;
  }
  if (!RTMLoadFile(rtm, vector[1])) {
    const int32_t error = ShowScriptError(rtm, 0);
    RTMDestroy(rtm);
    return -error;
  }
  RunValues values;
  if (count == 2) {
    pcbVariableAssignVariableArray(&values.arguments, nullptr, 0);
  } else {
    // Filled from the last element, so that the vector grows once.
    for (int k = count - 3; k >= 0; --k) {
      tSimpleString text(vector[k + 2]);
      pcbVariableAssignString(pcbVariableGetElt(&values.arguments, k), text.get());
    }
  }
  const uint32_t size = pcbVariableGetSize(&values.arguments);
  RTMExecute(rtm, 0, size ? pcbVariableGetConstElt(&values.arguments, 0) : nullptr, size, &values.result);
  const auto error = static_cast<int32_t>(RTMLastErrNo(rtm));
  if (error != 0) {
    ShowScriptError(rtm, error);
    RTMDestroy(rtm);
    return -error;
  }
  RTMDestroy(rtm);
  const double result = std::trunc(pcbVariableGetDouble(&values.result));
  return result > -2147483648.0 && result < 2147483648.0 ? static_cast<int32_t>(result) : 0;
}

}  // namespace qv::candesc
