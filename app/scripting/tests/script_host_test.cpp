// The script object and RunScriptFile: results as integers, arguments, the error box with the run
// time's message, and the error number that stays once a run has failed.
#include "app/scripting/script_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/scripting/tests/script_files.h"
#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"

namespace {

using qv::ScriptedUserInterface;
using qv::app::KoraxScript;
using qv::app::RunScriptArgs;
using qv::app::RunScriptFile;
using qv::app::Script;
using qv::app::ScriptValue;
using qv::app::testing::BoxTexts;
using qv::app::testing::WriteListing;

// Expected on boxes for the host's own errors (100, 101) as well as on those for run-time errors.
constexpr const char* kCaption = "Quorvik Script Run Time Module";

// Each test gets a fresh scratch folder and a recording user interface, so box counts start at
// zero and scripts of the same name in different tests do not meet.
class ScriptHostTest : public ::testing::Test {
 protected:
  // The one error box shown so far, with the script error style and the run time's caption.
  std::string OnlyBox() {
    // A plain check with an early return, because EXPECT_EQ would carry on and index an empty
    // list, and ASSERT_EQ cannot be used in a function that returns a value.
    if (ui_.shown().size() != 1) {
      ADD_FAILURE() << "boxes shown: " << ui_.shown().size();
      return {};
    }
    const ScriptedUserInterface::Shown& box = ui_.shown()[0];
    EXPECT_EQ(box.kind, ScriptedUserInterface::Kind::MessageBox);
    EXPECT_EQ(box.caption, kCaption);
    EXPECT_EQ(box.flags, 0x50010u);
    return box.text;
  }

  // The order of these members matters: scope_ refers to ui_, so ui_ must be constructed before it
  // and destroyed after it.
  qv::testing::ScratchDirectory dir_;
  ScriptedUserInterface ui_;
  qv::UserInterfaceScope scope_{ui_};
};

// A script whose entry function takes no arguments and returns the text as a string, not a number,
// so the conversion to an integer is left to the host. The text is pasted between the quotes
// without escaping.
std::string ReturnString(const std::string& text) {
  return "  .module builtins\n  .string result \"" + text + "\"\n.function main\n  aresult\n  pushabs result\n"
         "  store\n  ret 0\n";
}

// The returned texts are read by their leading number and then cut to 32 bits: "42abc" gives 42,
// "4294967295" keeps its low 32 bits and gives -1, and "1e300" lies beyond the 64-bit range and
// gives 0. None of these counts as an error, so no box may appear.
TEST_F(ScriptHostTest, ResultsAreTruncatedTowardZero) {
  struct Case {
    const char* returned;
    int32_t expected;
  } cases[] = {{"12.7", 12}, {"-3.9", -3}, {"42abc", 42}, {"abc", 0}, {"4294967295", -1}, {"1e300", 0}};
  for (const Case& c : cases) {
    std::string script = WriteListing(dir_, "r.sx", ReturnString(c.returned));
    EXPECT_EQ(RunScriptFile(script, ""), c.expected) << c.returned;
  }
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(ScriptHostTest, AnEmptyArgumentPassesNoneAndATextExactlyOne) {
  std::string count = WriteListing(dir_, "count.sx", qv::app::testing::kCountArguments);
  EXPECT_EQ(RunScriptFile(count, ""), 0);
  EXPECT_EQ(RunScriptFile(count, "x"), 1);
  // The first entry names the script and is not passed on, so three entries give the script two
  // arguments.
  const char* three[] = {count.c_str(), "a", "b"};
  EXPECT_EQ(RunScriptArgs(3, three), 2);

  std::string echo = WriteListing(dir_, "echo.sx", qv::app::testing::kEchoArgument);
  // The argument arrives as text and is echoed as text; its leading number 17.9 is then truncated
  // to 17.
  EXPECT_EQ(RunScriptFile(echo, "17.9 degrees"), 17);
  EXPECT_EQ(RunScriptFile(echo, "-2"), -2);
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(ScriptHostTest, AMissingScriptShowsItsPathAndReturnsTheNegatedError) {
  std::string missing = dir_.File("missing.sx");
  EXPECT_EQ(RunScriptFile(missing, ""), -202);
  EXPECT_EQ(OnlyBox(), "Error 202: '" + missing + "' is not a valid script file");
}

// Files that are no scripts at all give 202, while a real script that lost its last three bytes
// gives 204. The box must name the file in both situations.
TEST_F(ScriptHostTest, LoadErrorsOfDamagedScriptsAreShownOnce) {
  struct Case {
    const char* name;
    std::string bytes;
    int32_t expected;
  } cases[] = {
      {"empty.sx", "", -202},
      {"text.sx", "not a script at all", -202},
      {"cut.sx", [] {
         qv::testing::AssembledListing listing = qv::testing::AssembleListing(qv::app::testing::kEchoArgument);
         std::string bytes = listing.Build();
         return bytes.substr(0, bytes.size() - 3);
       }(),
       -204},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so that the count of one box holds for that case alone; the
    // fixture's recorder would add them up.
    ScriptedUserInterface ui;
    qv::UserInterfaceScope scope(ui);
    std::ofstream(dir_.File(c.name), std::ios::binary) << c.bytes;
    EXPECT_EQ(RunScriptFile(dir_.File(c.name), "1"), c.expected) << c.name;
    ASSERT_EQ(ui.shown().size(), 1u) << c.name;
    EXPECT_NE(ui.shown()[0].text.find(dir_.File(c.name)), std::string::npos) << ui.shown()[0].text;
  }
}

TEST_F(ScriptHostTest, ARunErrorShowsTheRunTimesMessage) {
  // The entry function wants two arguments and gets one.
  std::string script = WriteListing(dir_, "two.sx", R"(
      .module builtins
    .function main
      args 2
      ret 2
  )");
  EXPECT_EQ(RunScriptFile(script, "a"), -301);
  EXPECT_EQ(OnlyBox(), "Error 301: Function call argument mismatch");
}

TEST_F(ScriptHostTest, NoRunTimeAndNoScriptNameHaveTheirOwnResults) {
  // With a count of 0 the null argument list must not be read; error 101 comes back negated, like
  // the run time's errors.
  EXPECT_EQ(RunScriptArgs(0, nullptr), -101);
  EXPECT_EQ(OnlyBox(), "Error 101: Script not specified");

  // A script object whose run-time object cannot be created.
  class NoRunTime : public KoraxScript {
   public:
    // Leaves the object without a run time and records the reason itself, which is what the caller
    // then has to report.
    bool CreateRunTime() override {
      DestroyRunTime();
      SetError(qv::app::kScriptErrorOutOfMemory);
      return false;
    }
  };
  // The fixture's recorder already holds the box for error 101, so the second half of the test
  // records into its own.
  ScriptedUserInterface ui;
  qv::UserInterfaceScope scope(ui);
  NoRunTime script;
  std::string name = dir_.File("any.sx");
  const char* args[] = {name.c_str()};
  // The file any.sx is never written, yet the result is -100 and not -202: the failure to create
  // the run time is what gets reported.
  EXPECT_EQ(qv::app::RunScriptIn(script, 1, args), -100);
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "Error 100: Out of memory");
  EXPECT_EQ(ui.shown()[0].caption, kCaption);
}

// Function 0 returns 7; function 1 wants two arguments; function 2 returns a reference to
// function 3, which doubles its argument; function 4 counts up a global and returns it.
constexpr const char* kFunctions = R"(
    .module builtins
    .number seven 7
    .global counter
  .function returnSeven
    aresult
    pushabs seven
    store
    ret 0
  .function wantsTwo
    args 2
    ret 2
  .function reference
    aresult
    pushfn twice
    store
    ret 0
  .function twice
    args 1
    aresult
    pushloc 0
    pushloc 0
    add
    store
    ret 1
  .function countUp
    aabs counter
    inca
    aresult
    pushabs counter
    store
    ret 0
)";

// The return value of Execute depends on the recorded error as well as on the run: after one
// failure it stays false even when the function runs and delivers its result. Code that needs a
// clean state must use a new object or load again.
TEST_F(ScriptHostTest, OnceARunHasFailedEveryLaterRunOnTheObjectFails) {
  Script script;
  ASSERT_TRUE(script.Load(ScriptValue(WriteListing(dir_, "f.sx", kFunctions))));
  ScriptValue none = ScriptValue::Array({}), result;
  EXPECT_TRUE(script.Execute(0, none, result));
  EXPECT_EQ(result.Number(), 7);
  EXPECT_EQ(script.LastError(), 0u);

  EXPECT_FALSE(script.Execute(1, none, result));
  EXPECT_EQ(script.LastError(), 301u);
  EXPECT_EQ(script.LastErrorMessage().Text(), "Error 301: Function call argument mismatch");

  // The run itself succeeds and delivers its result, but the error stays recorded.
  result = ScriptValue(0.0);
  // The result was reset to 0 just before, so the 7 below must come from this run and not from the
  // first one.
  EXPECT_FALSE(script.Execute(0, none, result));
  EXPECT_EQ(result.Number(), 7);
  EXPECT_EQ(script.LastError(), 301u);

  // A function number the script does not have.
  Script other;
  // A second object starts without the recorded 301, so the 300 below is its own. The file is the
  // one written above, whose functions are numbered 0 to 4.
  ASSERT_TRUE(other.Load(ScriptValue(dir_.File("f.sx"))));
  EXPECT_FALSE(other.Execute(9, none, result));
  EXPECT_EQ(other.LastError(), 300u);
  EXPECT_TRUE(ui_.shown().empty());
}

// Function 2 hands out a reference to function 3, and Call runs it through that reference on the
// same script object: 21 + 21 gives 42.
TEST_F(ScriptHostTest, CallRunsAFunctionReference) {
  Script script;
  ASSERT_TRUE(script.Load(ScriptValue(WriteListing(dir_, "f.sx", kFunctions))));
  ScriptValue reference, result;
  ASSERT_TRUE(script.Execute(2, ScriptValue::Array({}), reference));
  ASSERT_EQ(reference.get()->tag, pcFunction);
  EXPECT_TRUE(script.Call(reference.get()->function, ScriptValue::Array({ScriptValue(21.0)}), result));
  EXPECT_EQ(result.Number(), 42);
  // A reference of no function is refused by the run time without an error number.
  EXPECT_FALSE(script.Call(0, ScriptValue::Array({}), result));
  EXPECT_EQ(script.LastError(), 0u);
}

// Arguments are unpacked from an array value. A bare text is not wrapped into a one-element array;
// the script runs and counts 0 arguments, against 2 for the array of two.
TEST_F(ScriptHostTest, ArgumentsThatAreNoArrayPassNothing) {
  Script script;
  ASSERT_TRUE(script.Load(ScriptValue(WriteListing(dir_, "count.sx", qv::app::testing::kCountArguments))));
  ScriptValue result;
  EXPECT_TRUE(script.Execute(0, ScriptValue("text"), result));
  EXPECT_EQ(result.Number(), 0);
  EXPECT_TRUE(script.Execute(0, ScriptValue::Array({ScriptValue(1.0), ScriptValue("b")}), result));
  EXPECT_EQ(result.Number(), 2);
}

// The counter is a global of the loaded script and lives between runs, so two calls of function 4
// give 2. Loading the same file again starts it from zero, and the next call gives 1.
TEST_F(ScriptHostTest, LoadingAgainReplacesTheRunTimeAndItsState) {
  Script script;
  std::string path = WriteListing(dir_, "f.sx", kFunctions);
  ASSERT_TRUE(script.Load(ScriptValue(path)));
  ScriptValue none = ScriptValue::Array({}), result;
  script.Execute(4, none, result);
  script.Execute(4, none, result);
  EXPECT_EQ(result.Number(), 2);
  ASSERT_TRUE(script.Load(ScriptValue(path)));
  script.Execute(4, none, result);
  EXPECT_EQ(result.Number(), 1);
  EXPECT_EQ(qv::app::GetScriptFileName(script.RunTime()), path);
}

// A failed load does not fall back to the script loaded before: the earlier run time is gone, and
// the error and its message remain readable without it.
TEST_F(ScriptHostTest, AFailedLoadKeepsTheErrorAndNoRunTime) {
  Script script;
  ASSERT_TRUE(script.Load(ScriptValue(WriteListing(dir_, "f.sx", kFunctions))));
  std::string missing = dir_.File("missing");
  EXPECT_FALSE(script.Load(ScriptValue(missing)));
  EXPECT_EQ(script.RunTime(), nullptr);
  EXPECT_EQ(script.LastError(), 202u);
  std::string message = "Error 202: '" + missing + "' is not a valid script file";
  EXPECT_EQ(script.LastErrorMessage().Text(), message);
  // The box shows the recorded message, also when asked for the last error.
  EXPECT_EQ(script.ShowError(), 202u);
  EXPECT_EQ(OnlyBox(), message);

  // Without a script a run fails with the run time's error for a missing object.
  ScriptValue result;
  EXPECT_FALSE(script.Execute(0, ScriptValue::Array({}), result));
  // The 202 of the failed load does not stick here; the run replaces it with 200.
  EXPECT_EQ(script.LastError(), 200u);
  EXPECT_EQ(script.LastErrorMessage().Text(), "Error 200: Invalid RTM object");
}

TEST_F(ScriptHostTest, ScriptFileNamesLongerThanOldPathLimitsAreReported) {
  std::string deep = dir_.path();
  // Each round adds 26 characters, so the path ends between 400 and 425 long while each added
  // folder name stays short. Folders are made one level at a time because create_directory does
  // not create missing parents.
  while (deep.size() < 400) {
    deep += "/a_folder_with_a_long_name";
    std::filesystem::create_directory(deep);
  }
  Script script;
  std::string path = deep + "/long.sx";
  std::ofstream(path, std::ios::binary) << qv::testing::AssembleListing(kFunctions).Build();
  // Loaded without its extension; the reported name must be the file actually found, with ".sx"
  // added.
  ASSERT_TRUE(script.Load(ScriptValue(deep + "/long")));
  EXPECT_EQ(qv::app::GetScriptFileName(script.RunTime()), path);
  EXPECT_EQ(qv::app::GetScriptFileName(nullptr), "");
}

}  // namespace

namespace {

// A script may itself return a negative number, so the number alone cannot tell its result from a
// negated error. The return value decides: -2 from the echo script comes with true, -202 and -301
// come with false.
TEST_F(ScriptHostTest, TheCheckedRunTellsHostFailuresFromTheScriptsResult) {
  int32_t result = 0;
  std::string echo = WriteListing(dir_, "echo.sx", qv::app::testing::kEchoArgument);
  EXPECT_TRUE(qv::app::RunScriptFileChecked(echo, "-2", result));
  EXPECT_EQ(result, -2);
  EXPECT_TRUE(qv::app::RunScriptFileChecked(echo, "1", result));
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(qv::app::RunScriptFileChecked(dir_.File("missing.sx"), "", result));
  EXPECT_EQ(result, -202);
  std::string two = WriteListing(dir_, "two.sx", ".function main\n  args 2\n  ret 2\n");
  EXPECT_FALSE(qv::app::RunScriptFileChecked(two, "a", result));
  EXPECT_EQ(result, -301);
}

}  // namespace
