// The host module "KORAX": the callback the run time calls for it, the default result of each of its
// functions, the reading of arguments every host function shares, and the table of function bodies
// the program installs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/scripting/handle_table.h"
#include "app/scripting/script_value.h"
#include "script/rtm.h"

namespace qv::app {

inline constexpr const char* kHostModuleName = "KORAX";
// Functions registered with the run time: a script may declare a need of up to this many.
inline constexpr uint32_t kHostFunctionCount = 109;
// Functions 0 to 54 have bodies; the higher numbers reach the callback without effect.
inline constexpr uint16_t kHostFunctionsWithBodies = 55;

// One call of a host function: the calling run-time object, the arguments in call order and the
// result. Arguments the script did not pass read as the empty value (the number 0, the empty text),
// so a body never reads past what the run time handed over.
class HostCall {
 public:
  HostCall(pcRunTimeModule* run_time, uint16_t function, const pcVariable* arguments, uint32_t count,
           pcVariable* result)
      : run_time_(run_time), function_(function), arguments_(arguments), count_(count), result_(result) {}

  pcRunTimeModule* RunTime() const { return run_time_; }
  uint16_t Function() const { return function_; }
  uint32_t Count() const { return count_; }
  bool Has(uint32_t i) const { return i < count_; }

  const pcVariable* Argument(uint32_t i) const;
  double Number(uint32_t i) const { return ScriptNumber(Argument(i)); }
  int32_t Integer(uint32_t i) const { return ScriptInteger(Argument(i)); }
  // An index compared unsigned with a list's count, so that a negative index is out of range.
  uint32_t Index(uint32_t i) const { return static_cast<uint32_t>(Integer(i)); }
  bool Flag(uint32_t i) const { return Number(i) != 0.0; }
  std::string Text(uint32_t i) const { return ScriptText(Argument(i)); }
  // A script's texts are the desktop's (UTF-8, as its files are written and as it names files); a
  // name or a comment of the suite crosses into them and back here, so that "Neu Prüf" a script gives
  // is the suite's "Neu Prüf" and a comment comes to the script as the windows show it. Single bytes
  // that form no UTF-8 (a script written in the code page) are taken as the code page's.
  std::string SuiteText(uint32_t i) const;
  // The live object of kind T whose handle the argument holds; null for anything else.
  template <class T>
  T* Handle(uint32_t i) const {
    return ScriptHandles().Find<T>(Integer(i));
  }

  pcVariable* Result() { return result_; }
  void SetNumber(double number) { pcbVariableAssignDouble(result_, number); }
  void SetText(std::string_view text) { AssignScriptText(result_, text); }
  void SetSuiteText(std::string_view text);
  void SetValue(const ScriptValue& value) { pcbVariableAssignVariable(result_, value.get()); }
  // Returns an object to the script as its handle (given out now or the one it has).
  template <class T>
  void SetHandle(T* object) {
    SetNumber(object ? ScriptHandles().Add(object) : 0);
  }

 private:
  pcRunTimeModule* run_time_;
  uint16_t function_;
  const pcVariable* arguments_;
  uint32_t count_;
  pcVariable* result_;
};

// A host function's body. It runs after the default result has been stored, so every path that
// does not store a result returns the default.
using HostFunction = void (*)(HostCall& call);

// The callback registered for the module "KORAX": stores the function's default result, then runs
// its body when one is installed. Numbers without a body leave the result as the run time provides
// it (the number 0). A body that throws leaves the default result.
void KoraxHostCallback(pcRunTimeModule* run_time, uint16_t function, const pcVariable* arguments, uint32_t count,
                       pcVariable* result);

// What a host function returns on every failure path, stored before its body runs.
void StoreDefaultResult(uint16_t function, pcVariable* result);

// Installs the body of a host function (null removes it) and returns the previous one; numbers from
// kHostFunctionsWithBodies on are refused (null is returned and nothing changes). The program
// installs its bodies at start-up; like every call of the host module this runs on the GUI thread.
HostFunction SetHostFunction(uint16_t function, HostFunction body);

// Installs a body for the life of a scope (tests), restoring the previous one at its end.
class HostFunctionScope {
 public:
  HostFunctionScope(uint16_t function, HostFunction body)
      : function_(function), previous_(SetHostFunction(function, body)) {}
  ~HostFunctionScope() { SetHostFunction(function_, previous_); }
  HostFunctionScope(const HostFunctionScope&) = delete;
  HostFunctionScope& operator=(const HostFunctionScope&) = delete;

 private:
  uint16_t function_;
  HostFunction previous_;
};

}  // namespace qv::app
