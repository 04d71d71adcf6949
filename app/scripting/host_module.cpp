#include "app/scripting/host_module.h"

#include <array>

#include "platform/desktop_text.h"

namespace qv::app {

namespace {

// What each function returns when it cannot do its work.
enum class Default : uint8_t {
  kAsProvided,  // the result is not touched: the run time's number 0
  kZero,
  kOne,
  kMinusOne,
  kEmptyText,
  kLoggerInformation,  // ["", 0, 0, 0, 0, ""]
};

using D = Default;
constexpr std::array<Default, kHostFunctionsWithBodies> kDefaults = {
    // 0: close the program, 1: open a document, 2: close the active document, 3: bring a window to
    // the top, 4: measurement count, 5: name, 6: comment, 7: export, 8: calculate (error number),
    // 9: delete a measurement
    D::kAsProvided, D::kAsProvided, D::kAsProvided, D::kAsProvided, D::kZero, D::kEmptyText, D::kEmptyText,
    D::kZero, D::kOne, D::kZero,
    // 10: run another script, 11: modified flag, 12: device count, 13: program, 14: calibrate,
    // 15: port name, 16: unused inputs flag, 17: save, 18: add a measurement, 19: measurement variable
    D::kAsProvided, D::kZero, D::kZero, D::kZero, D::kZero, D::kEmptyText, D::kZero, D::kZero, D::kZero,
    D::kZero,
    // 20: signal count, 21: signal variable, 22: chart window, 23: record count, 24: sample rows,
    // 25: minimum and maximum, 26: driver identifier, 27: create a read-out dialog, 28: destroy it,
    // 29: logger information
    D::kZero, D::kZero, D::kZero, D::kZero, D::kZero, D::kZero, D::kEmptyText, D::kAsProvided, D::kAsProvided,
    D::kLoggerInformation,
    // 30: save the logger's measurement, 31: read a document variable, 32: write one, 33: status text,
    // 34: variables editor, 35: message box, 36: file dialog, 37: create a menu window, 38: run it,
    // 39: destroy it
    D::kZero, D::kZero, D::kZero, D::kAsProvided, D::kAsProvided, D::kAsProvided, D::kEmptyText,
    D::kAsProvided, D::kAsProvided, D::kAsProvided,
    // Device-manager pass-through, each with its failure result. 40: device table, 41: connected,
    // 42: table current, 43: open, 44: close, 45: cached information, 46: information read anew,
    // 47: read a block, 48: write a block, 49: execute a command, 50: read a dword, 51: write one,
    // 52: control, 53: update a port, 54: port names
    D::kZero, D::kZero, D::kZero, D::kZero, D::kAsProvided, D::kZero, D::kZero, D::kEmptyText, D::kZero,
    D::kEmptyText, D::kMinusOne, D::kZero, D::kZero, D::kZero, D::kEmptyText,
};

std::array<HostFunction, kHostFunctionsWithBodies>& Bodies() {
  static std::array<HostFunction, kHostFunctionsWithBodies> bodies{};
  return bodies;
}

// What missing arguments read as: the empty text, so the number 0 and the empty text.
const pcVariable& EmptyArgument() {
  static const pcVariable empty = [] {
    pcVariable v{};
    v.tag = pcString;
    v.string = nullptr;
    return v;
  }();
  return empty;
}

}  // namespace

const pcVariable* HostCall::Argument(uint32_t i) const {
  return i < count_ && arguments_ ? &arguments_[i] : &EmptyArgument();
}

std::string HostCall::SuiteText(uint32_t i) const { return KeptTextFromUtf8(Text(i)); }

void HostCall::SetSuiteText(std::string_view text) { SetText(Utf8FromKeptText(text)); }

void StoreDefaultResult(uint16_t function, pcVariable* result) {
  if (function >= kHostFunctionsWithBodies) return;
  switch (kDefaults[function]) {
    case Default::kAsProvided:
      return;
    case Default::kZero:
      return pcbVariableAssignDouble(result, 0.0);
    case Default::kOne:
      return pcbVariableAssignDouble(result, 1.0);
    case Default::kMinusOne:
      return pcbVariableAssignDouble(result, -1.0);
    case Default::kEmptyText:
      return AssignScriptText(result, {});
    case Default::kLoggerInformation: {
      ScriptValue empty{std::string_view()};
      ScriptValue zero(0.0);
      pcbVariableAssignVariable(result, ScriptValue::Array({empty, zero, zero, zero, zero, empty}).get());
      return;
    }
  }
}

void KoraxHostCallback(pcRunTimeModule* run_time, uint16_t function, const pcVariable* arguments, uint32_t count,
                       pcVariable* result) {
  if (function >= kHostFunctionsWithBodies || !result) return;
  StoreDefaultResult(function, result);
  HostFunction body = Bodies()[function];
  if (!body) return;
  HostCall call(run_time, function, arguments, count, result);
  try {
    body(call);
  } catch (...) {
    // No host function raises a script error: a failure shows as the default result.
    pcbVariableAssignDouble(result, 0.0);
    StoreDefaultResult(function, result);
  }
}

HostFunction SetHostFunction(uint16_t function, HostFunction body) {
  if (function >= kHostFunctionsWithBodies) return nullptr;
  HostFunction previous = Bodies()[function];
  Bodies()[function] = body;
  return previous;
}

}  // namespace qv::app
