// Script mode: the entry function is called with 1.0 on loading, then 2.0 and 3.0, without error
// boxes; a script that does not load leaves the program in normal mode.
#include "app/scripting/script_mode.h"

#include <gtest/gtest.h>

#include "app/scripting/tests/script_files.h"
#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"

namespace {

using qv::app::ScriptValue;

// Function 0 appends its argument as a digit to a global; function 1 returns the global.
constexpr const char* kPhases = R"(
    .module builtins
    .module KORAX 109
    .global phases
    .number ten 10
  .function main
    args 1
    aabs phases
    pushabs ten
    amul
    pushloc 0
    aadd
    ret 1
  .function readPhases
    aresult
    pushabs phases
    store
    ret 0
)";

double Phases(qv::app::Script& script) {
  ScriptValue result;
  script.Execute(1, ScriptValue::Array({}), result);
  return result.Number();
}

TEST(ScriptMode, EntryFunctionSeesOneTwoThree) {
  qv::testing::ScratchDirectory dir;
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  std::string path = qv::app::testing::WriteListing(dir, "job.SXW", kPhases);

  qv::app::KoraxScript& script = qv::app::ApplicationScript();
  EXPECT_FALSE(qv::app::InScriptMode());
  ASSERT_TRUE(qv::app::StartScriptMode(script, path));
  EXPECT_TRUE(qv::app::InScriptMode());
  EXPECT_EQ(Phases(script), 1);
  qv::app::CompleteScriptMode(script);
  EXPECT_EQ(Phases(script), 123);
  script.DestroyRunTime();
  EXPECT_FALSE(qv::app::InScriptMode());
  EXPECT_TRUE(ui.shown().empty());
}

TEST(ScriptMode, FailuresShowNoBox) {
  qv::testing::ScratchDirectory dir;
  qv::ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  qv::app::KoraxScript script;
  EXPECT_FALSE(qv::app::StartScriptMode(script, dir.File("missing.sx")));
  EXPECT_EQ(script.RunTime(), nullptr);
  EXPECT_EQ(script.LastError(), 202u);

  // An entry function without the phase parameter fails every call; the calls still happen.
  std::string path = qv::app::testing::WriteListing(dir, "none.sx", R"(
      .module builtins
    .function main
      args 0
      ret 0
  )");
  ASSERT_TRUE(qv::app::StartScriptMode(script, path));
  EXPECT_EQ(script.LastError(), 301u);
  qv::app::CompleteScriptMode(script);
  EXPECT_EQ(script.LastError(), 301u);
  EXPECT_TRUE(ui.shown().empty());
}

TEST(ScriptMode, ArgumentsWhoseExtensionBeginsWithSx) {
  struct Case {
    const char* argument;
    bool expected;
  } cases[] = {
      {"job.sx", true},     {"JOB.SXW", true},   {"/data/run.Sx", true}, {"a.sxanything", true},
      {"job.s", false},     {"job.xs", false},   {"job.krx", false},     {"job", false},
      {"dir.sx/job", false}, {"job.sx.krx", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::app::IsScriptModeArgument(c.argument), c.expected) << c.argument;
}

}  // namespace
