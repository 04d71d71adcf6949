#include "app/scripting/script_host.h"

#include <memory>
#include <vector>

#include "app/scripting/host_module.h"
#include "model/ui/ui_services.h"

namespace qv::app {

namespace {

using RunTimePointer = std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)>;

// The run time's message and caption for an error number. Without a run-time object the texts come
// from a temporary one, since the run time answers a missing object with "Invalid RTM object"
// whatever the number.
void FormatError(pcRunTimeModule* run_time, uint32_t error, ScriptValue& message, ScriptValue& caption) {
  RunTimePointer temporary(nullptr, RTMDestroy);
  if (!run_time) {
    temporary.reset(RTMCreate());
    run_time = temporary.get();
  }
  RTMLastErrMsg(run_time, static_cast<int32_t>(error), message.get(), caption.get());
}

// Runs one function (by number or reference) and records the run time's error afterwards. True
// when the run time ran it and its error number is 0.
template <class Run>
bool RunAndRecord(Script& script, const ScriptValue& arguments, Run run) {
  uint32_t count = arguments.Size();
  const pcVariable* first = count != 0 ? pcVectorElements(arguments.get()->vector) : nullptr;
  bool ran = run(first, count);
  script.SetError(RTMLastErrNo(script.RunTime()));
  return ran && script.LastError() == 0;
}

int32_t Negated(uint32_t error) { return -static_cast<int32_t>(error); }

}  // namespace

Script::Script() : last_message_(std::string_view()) {}

Script::~Script() { DestroyRunTime(); }

bool Script::CreateRunTime() {
  DestroyRunTime();
  SetError(0);
  run_time_ = RTMCreate();
  if (!run_time_) SetError(kScriptErrorOutOfMemory);
  return run_time_ != nullptr;
}

void Script::DestroyRunTime() {
  if (!run_time_) return;
  RTMDestroy(run_time_);
  run_time_ = nullptr;
}

bool Script::Load(ScriptValue file_name) {
  if (!CreateRunTime()) return false;
  std::string name = file_name.Text();
  if (RTMLoadFile(run_time_, name.c_str())) return true;
  SetError(RTMLastErrNo(run_time_));
  DestroyRunTime();
  return false;
}

bool Script::Execute(uint16_t function, const ScriptValue& arguments, ScriptValue& result) {
  // A run that records an error still returns true from the run time; the error number decides.
  return RunAndRecord(*this, arguments, [&](const pcVariable* first, uint32_t count) {
    return RTMExecute(run_time_, function, first, count, result.get());
  });
}

bool Script::Call(uint32_t function, const ScriptValue& arguments, ScriptValue& result) {
  // A reference the run time refuses (0, or a module the script does not list) runs nothing and
  // records no error: that call failed too.
  return RunAndRecord(*this, arguments, [&](const pcVariable* first, uint32_t count) {
    return RTMCallBack(run_time_, function, first, count, result.get());
  });
}

void Script::SetError(uint32_t error) {
  last_error_ = error;
  if (error == 0) {
    last_message_ = ScriptValue(std::string_view());
    return;
  }
  ScriptValue caption;
  FormatError(run_time_, error, last_message_, caption);
}

uint32_t Script::ShowError(uint32_t error) {
  if (error == 0) error = (run_time_ || last_error_ == 0) ? RTMLastErrNo(run_time_) : last_error_;
  ScriptValue message, caption;
  FormatError(run_time_, error, message, caption);
  // A failed load has destroyed its run-time object, and with it the path its message quotes: the
  // message recorded before that stands in.
  if (!run_time_ && error == last_error_) message = last_message_;
  CurrentUserInterface().MessageBox(message.Text(), caption.Text(), kScriptErrorBoxStyle);
  return error;
}

bool KoraxScript::CreateRunTime() {
  if (!Script::CreateRunTime()) return false;
  RTMUserDef(RunTime(), kHostModuleName, kHostFunctionCount, KoraxHostCallback);
  return true;
}

int32_t RunScriptFile(const std::string& file_name, const std::string& argument) {
  const char* args[2] = {file_name.c_str(), argument.c_str()};
  return RunScriptArgs(argument.empty() ? 1 : 2, args);
}

int32_t RunScriptArgs(int32_t count, const char* const* args) {
  KoraxScript script;
  return RunScriptIn(script, count, args);
}

namespace {

// Runs the script; false with the negated error number in result when the host or the run time
// failed (after the error box), true with the script's own result otherwise.
bool RunScriptChecked(Script& script, int32_t count, const char* const* args, int32_t& result) {
  result = 0;
  if (!script.CreateRunTime()) {
    result = Negated(script.ShowError(kScriptErrorOutOfMemory));
    return false;
  }
  if (count < 1) {
    result = Negated(script.ShowError(kScriptErrorNotSpecified));
    return false;
  }
  if (!script.Load(ScriptValue(args[0] ? std::string_view(args[0]) : std::string_view()))) {
    result = Negated(script.ShowError(script.LastError()));
    return false;
  }
  std::vector<ScriptValue> arguments;
  for (int32_t i = 1; i < count; ++i) arguments.emplace_back(args[i] ? std::string_view(args[i]) : std::string_view());
  ScriptValue value;
  if (!script.Execute(0, ScriptValue::Array(arguments), value)) {
    result = Negated(script.ShowError(script.LastError()));
    return false;
  }
  result = ScriptInteger(value.Number());
  return true;
}

}  // namespace

int32_t RunScriptIn(Script& script, int32_t count, const char* const* args) {
  int32_t result = 0;
  RunScriptChecked(script, count, args, result);
  return result;
}

bool RunScriptFileChecked(const std::string& file_name, const std::string& argument, int32_t& result) {
  const char* args[2] = {file_name.c_str(), argument.c_str()};
  KoraxScript script;
  return RunScriptChecked(script, argument.empty() ? 1 : 2, args, result);
}

std::string GetScriptFileName(pcRunTimeModule* run_time) {
  // Paths here may be far longer than the 300 characters that used to be enough: the buffer grows
  // until the path fits.
  for (uint32_t size = 300; size <= (1u << 20); size *= 4) {
    std::string buffer(size, '\0');
    if (RTMScriptFileName(run_time, buffer.data(), size)) return std::string(buffer.c_str());
    if (!run_time) break;
  }
  return {};
}

}  // namespace qv::app
