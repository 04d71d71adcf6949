/*
 * Runs a compiled script once: a run-time module is created, loaded from the script file, handed
 * its arguments as one array value and executed. A load or run error is shown before the module is
 * destroyed, because its number and message are read from that module.
 */
#include "candesc/core/script_runner.h"

#include <cmath>
#include <string>

#include "model/ui/ui_services.h"
#include "script/owned_variable.h"
#include "script/rtm.h"

namespace qv::candesc {
namespace {

// An error box that comes to the front and stays on top of the other windows.
constexpr uint32_t kScriptErrorBoxFlags = 0x50010;

// Casts the variable itself to a string, so the caller's value changes; one that is still no
// string afterwards gives an empty text.
std::string TextOfValue(pcVariable* value) {
  pcbVariableCastToString(value);
  return value->tag == pcString ? std::string(SimpleStringText(value->string), SimpleStringLength(value->string))
                                : std::string();
}

}  // namespace

int32_t ShowScriptError(pcRunTimeModule* rtm, int32_t number) {
  if (number == 0) number = static_cast<int32_t>(RTMLastErrNo(rtm));
  OwnedVariable message, title;
  RTMLastErrMsg(rtm, number, message.get(), title.get());
  CurrentUserInterface().MessageBox(TextOfValue(message.get()), TextOfValue(title.get()), kScriptErrorBoxFlags);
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
  // The two values of the run, released at its end.
  OwnedVariable arguments, run_result;
  if (count == 2) {
    pcbVariableAssignVariableArray(arguments.get(), nullptr, 0);
  } else {
    // Filled from the last element, so that the vector grows once.
    for (int k = count - 3; k >= 0; --k) {
      // With count 5, k runs 2, 1, 0 and takes vector[4], vector[3], vector[2].
      tSimpleString text(vector[k + 2]);
      pcbVariableAssignString(pcbVariableGetElt(arguments.get(), k), text.get());
    }
  }
  const uint32_t size = pcbVariableGetSize(arguments.get());
  // An empty array has no element 0 to point at, so null goes with size 0.
  RTMExecute(rtm, 0, size ? pcbVariableGetConstElt(arguments.get(), 0) : nullptr, size, run_result.get());
  const auto error = static_cast<int32_t>(RTMLastErrNo(rtm));
  if (error != 0) {
    ShowScriptError(rtm, error);
    RTMDestroy(rtm);
    return -error;
  }
  RTMDestroy(rtm);
  const double result = std::trunc(pcbVariableGetDouble(run_result.get()));
  // NaN fails both comparisons and gives 0, as does a number beyond 32 bits; 2147483647.9 was
  // truncated above and still fits.
  return result > -2147483648.0 && result < 2147483648.0 ? static_cast<int32_t>(result) : 0;
}

}  // namespace qv::candesc
