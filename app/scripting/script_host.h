// The program's side of the script run time: the script object that owns one run-time object and
// one loaded script, its subclass that registers the host module "KORAX", and running a script file
// once with its errors reported in a message box.
#pragma once

#include <cstdint>
#include <string>

#include "app/scripting/script_value.h"
#include "script/rtm.h"

namespace qv::app {

// Error numbers the host records itself; their texts come from the run time's message table.
inline constexpr uint32_t kScriptErrorOutOfMemory = 100;
inline constexpr uint32_t kScriptErrorNotSpecified = 101;

// Style of the script error box: stop icon, brought to the foreground, topmost.
inline constexpr uint32_t kScriptErrorBoxStyle = 0x50010;

// Owns at most one run-time object with one loaded script, runs the script's functions and keeps the
// last run-time error with its message. Everything runs on the GUI thread.
class Script {
 public:
  Script();
  virtual ~Script();
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // Replaces the run-time object with a new one and clears the error; records error 100 when none
  // can be created. True when a run-time object exists afterwards.
  virtual bool CreateRunTime();
  void DestroyRunTime();

  // Creates a new run-time object (through CreateRunTime, so a subclass registers its host module
  // first) and loads the named script into it. On failure the run time's error is recorded and the
  // run-time object destroyed.
  bool Load(ScriptValue file_name);

  // Runs script function number `function` with the elements of `arguments` (an array; any other
  // value passes none) and records the run time's error number. True when that number is 0: the run
  // time never clears it, so once a call has failed every later call on this object is false too.
  bool Execute(uint16_t function, const ScriptValue& arguments, ScriptValue& result);
  // The same for a function reference of the loaded script, from outside a run or nested in one;
  // also false when the run time refuses the reference and runs nothing.
  bool Call(uint32_t function, const ScriptValue& arguments, ScriptValue& result);

  // Stores the error number; 0 empties the message, any other number fills it with the run time's
  // message for it.
  void SetError(uint32_t error);
  // Shows the message box for an error (0: the run time's last error) and returns its number.
  uint32_t ShowError(uint32_t error = 0);

  pcRunTimeModule* RunTime() const { return run_time_; }
  uint32_t LastError() const { return last_error_; }
  const ScriptValue& LastErrorMessage() const { return last_message_; }

 private:
  pcRunTimeModule* run_time_ = nullptr;
  uint32_t last_error_ = 0;
  ScriptValue last_message_;
};

// A script object whose run-time objects offer the host module "KORAX".
class KoraxScript : public Script {
 public:
  bool CreateRunTime() override;
};

// Runs a script file's entry function (function 0) once in a fresh KoraxScript, with the argument
// as its one argument when the argument is not empty. Returns the script's result as an integer, or
// after one error box: -100 when no run-time object can be created, minus the run time's error
// number when the script does not load or its run fails.
int32_t RunScriptFile(const std::string& file_name, const std::string& argument);
// RunScriptFile that tells the host's own failures apart from the script's result: false, with the
// negated error number in result, when no run-time object could be made, the script did not load or
// its run failed; true with the script's own result (which may be negative) otherwise.
bool RunScriptFileChecked(const std::string& file_name, const std::string& argument, int32_t& result);
// The same with a file name and any number of arguments (args[0] is the file name); -101 after an
// error box when count is below 1.
int32_t RunScriptArgs(int32_t count, const char* const* args);
// RunScriptArgs in a given script object (its run-time object is replaced).
int32_t RunScriptIn(Script& script, int32_t count, const char* const* args);

// The path of the script loaded in a run-time object; empty when there is none.
std::string GetScriptFileName(pcRunTimeModule* run_time);

}  // namespace qv::app
