#include "app/scripting/script_mode.h"

#include "platform/paths.h"

namespace qv::app {

namespace {

// One call of the entry function with the phase number; the result is not used.
void CallEntry(Script& script, double phase) {
  ScriptValue result;
  script.Execute(0, ScriptValue::Array({ScriptValue(phase)}), result);
}

}  // namespace

KoraxScript& ApplicationScript() {
  static KoraxScript script;
  return script;
}

bool InScriptMode() { return ApplicationScript().RunTime() != nullptr; }

bool IsScriptModeArgument(std::string_view argument) {
  std::string extension = ExtensionPart(argument);
  return extension.size() >= 3 && EqualsIgnoreCase(std::string_view(extension).substr(0, 3), ".sx");
}

bool StartScriptMode(Script& script, const std::string& path) {
  if (!script.Load(ScriptValue(path))) return false;
  CallEntry(script, 1.0);
  return true;
}

void CompleteScriptMode(Script& script) {
  CallEntry(script, 2.0);
  CallEntry(script, 3.0);
}

}  // namespace qv::app
