// Test support for the device functions' tests: one host function called from an assembled script.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/scripting/script_host.h"
#include "app/scripting/tests/script_files.h"
#include "testing/scratch_directory.h"

namespace qv::app::testing {

// Runs KORAX function `function` with the arguments from a script written into the folder and
// returns its result; the run's error number as a text when the script could not be loaded or run.
inline ScriptValue CallHostFunction(const qv::testing::ScratchDirectory& dir, uint32_t function,
                                    const std::vector<ScriptValue>& arguments = {}) {
  std::string path = WriteListing(dir, "host.sx", CallHost(function, static_cast<uint32_t>(arguments.size())));
  KoraxScript script;
  if (!script.Load(ScriptValue(path))) return ScriptValue("load error " + std::to_string(script.LastError()));
  ScriptValue result;
  if (!script.Execute(0, ScriptValue::Array(arguments), result))
    return ScriptValue("run error " + std::to_string(script.LastError()));
  return result;
}

// Element i of an array value (the run time's empty element beyond its end).
inline ScriptValue Element(const ScriptValue& array, uint32_t i) {
  return ScriptValue(pcbVariableGetConstElt(array.get(), i));
}

}  // namespace qv::app::testing
