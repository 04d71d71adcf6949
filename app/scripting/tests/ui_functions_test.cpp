// The host functions that talk to the user and run other scripts, called from assembled scripts with
// the scripted user interface answering.
#include "app/scripting/ui_functions.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/scripting/host_module.h"
#include "app/scripting/script_host.h"
#include "app/scripting/tests/script_files.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace {

using qv::ScriptedUserInterface;
using qv::app::KoraxScript;
using qv::app::ScriptValue;
using qv::app::testing::CallHost;
using qv::app::testing::WriteListing;
using qv::script::testing::Show;

// A script that needs two arguments: run with fewer, its entry function fails.
constexpr const char* kNeedsTwo = R"(
    .module builtins
  .function main
    args 2
    ret 2
)";

class UiFunctionsTest : public ::testing::Test {
 protected:
  UiFunctionsTest() {
    for (uint16_t f : {qv::app::kHostRunScript, qv::app::kHostStatusText, qv::app::kHostVariablesEditor, qv::app::kHostMessageBox,
                       qv::app::kHostOpenFileDialog})
      saved_.emplace_back(f, nullptr);
    qv::app::InstallUserInterfaceFunctions();
    std::filesystem::create_directories(dir_.File("caller"));
    std::filesystem::create_directories(dir_.File("scripts"));
    EXPECT_TRUE(qv::SetDirectory("Script", dir_.File("scripts")));
  }

  // Runs host function `function` with the arguments from a script in the folder "caller".
  std::string Run(uint32_t function, const std::vector<ScriptValue>& arguments = {}) {
    std::string path =
        WriteListing(dir_, "caller/host.sx", CallHost(function, static_cast<uint32_t>(arguments.size())));
    KoraxScript script;
    if (!script.Load(ScriptValue(path))) return "load error " + std::to_string(script.LastError());
    ScriptValue result;
    EXPECT_TRUE(script.Execute(0, ScriptValue::Array(arguments), result)) << script.LastError();
    return Show(result.get());
  }

  // The bodies before the test, back when it ends.
  std::deque<qv::app::HostFunctionScope> saved_;
  qv::testing::SettingsScope settings_;
  qv::testing::ScratchDirectory dir_;
  ScriptedUserInterface ui_;
  qv::UserInterfaceScope scope_{ui_};
};

TEST_F(UiFunctionsTest, RunScriptLooksInTheCallersFolderThenTheScriptFolder) {
  ScriptValue one = ScriptValue::Array({ScriptValue("x")});
  WriteListing(dir_, "scripts/sub.sx", qv::app::testing::kEchoArgument);
  // Only the script folder holds sub.sx: that one runs and echoes its argument.
  EXPECT_EQ(Run(10, {ScriptValue("sub.sx"), one}), "\"x\"");
  // The caller's folder holds one too: it wins.
  WriteListing(dir_, "caller/sub.sx", qv::app::testing::kCountArguments);
  EXPECT_EQ(Run(10, {ScriptValue("sub.sx"), one}), "1");
  // A directory that does not exist is dropped and the file name searched the same way, also in
  // the other platform's spelling.
  EXPECT_EQ(Run(10, {ScriptValue("/missing/dir/sub.sx"), one}), "1");
  EXPECT_EQ(Run(10, {ScriptValue("C:\\missing\\sub.sx"), one}), "1");
  // A full name that exists is taken as it is.
  EXPECT_EQ(Run(10, {ScriptValue(dir_.File("scripts/sub.sx")), one}), "\"x\"");
  // Arguments come only from an array.
  EXPECT_EQ(Run(10, {ScriptValue("sub.sx"), ScriptValue(5.0)}), "0");
  EXPECT_EQ(Run(10, {ScriptValue("sub.sx")}), "0");
  EXPECT_EQ(Run(10, {ScriptValue("sub.sx"), ScriptValue::Array({ScriptValue(1.0), ScriptValue(2.0)})}), "2");
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(UiFunctionsTest, RunScriptFailuresGiveMinusTwoOrThreeAfterAnErrorBox) {
  EXPECT_EQ(Run(10, {ScriptValue("nowhere.sx")}), "-2");
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].kind, ScriptedUserInterface::Kind::MessageBox);
  EXPECT_EQ(ui_.shown()[0].flags, qv::app::kScriptErrorBoxStyle);

  WriteListing(dir_, "scripts/two.sx", kNeedsTwo);
  EXPECT_EQ(Run(10, {ScriptValue("two.sx"), ScriptValue::Array({ScriptValue(1.0)})}), "-3");
  ASSERT_EQ(ui_.shown().size(), 2u);
  EXPECT_EQ(ui_.shown()[1].text, "Error 301: Function call argument mismatch");
}

TEST_F(UiFunctionsTest, RunScriptNests) {
  // outer.sx hands its argument array on to inner.sx through function 10 again.
  WriteListing(dir_, "scripts/inner.sx", qv::app::testing::kCountArguments);
  WriteListing(dir_, "scripts/outer.sx", CallHost(10, 2));
  ScriptValue inner_args = ScriptValue::Array({ScriptValue(1.0), ScriptValue(2.0), ScriptValue(3.0)});
  EXPECT_EQ(Run(10, {ScriptValue("outer.sx"), ScriptValue::Array({ScriptValue("inner.sx"), inner_args})}), "3");
}

TEST_F(UiFunctionsTest, MessageBoxPassesTheStyleAndReturnsThePressedButton) {
  EXPECT_EQ(Run(35, {ScriptValue("Go on?"), ScriptValue("Question"), ScriptValue(4.0)}), "6");
  ui_.Answer(qv::IDNO);
  EXPECT_EQ(Run(35, {ScriptValue("Go on?"), ScriptValue("Question"), ScriptValue(4.0 + 0x20 + 0x100)}), "7");
  ui_.Answer(qv::IDRETRY);
  EXPECT_EQ(Run(35, {ScriptValue("Disk"), ScriptValue("Error"), ScriptValue(4294967296.0 + 5)}), "4");
  ASSERT_EQ(ui_.shown().size(), 3u);
  EXPECT_EQ(ui_.shown()[0].text, "Go on?");
  EXPECT_EQ(ui_.shown()[0].caption, "Question");
  EXPECT_EQ(ui_.shown()[1].flags, 0x124u);
  EXPECT_EQ(ui_.shown()[2].flags, 5u);  // truncated to 32 bits
  // A box that cannot be shown answers 0.
  ui_.Answer(-1);
  EXPECT_EQ(Run(35, {ScriptValue("x"), ScriptValue("y"), ScriptValue(0.0)}), "0");
}

TEST_F(UiFunctionsTest, FileDialogAppliesTheArgumentsGivenAndReturnsTheChoice) {
  ui_.AnswerText(std::string("/data/a.krx"));
  EXPECT_EQ(Run(36, {ScriptValue("Open"), ScriptValue("KORAX Files|*.krx"), ScriptValue("krx"),
                     ScriptValue("/data"), ScriptValue("a.krx"), ScriptValue(16384.0)}),
            "\"/data/a.krx\"");
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].kind, ScriptedUserInterface::Kind::OpenFile);
  EXPECT_EQ(ui_.shown()[0].caption, "Open");
  EXPECT_EQ(ui_.shown()[0].filter, "KORAX Files|*.krx");
  EXPECT_EQ(ui_.shown()[0].text, "/data");
  EXPECT_EQ(ui_.shown()[0].value, "a.krx");

  // Cancelled: the empty text.
  ui_.AnswerText(std::nullopt);
  EXPECT_EQ(Run(36, {ScriptValue("Open")}), "\"\"");
  EXPECT_EQ(Run(36), "\"\"");

  // Multiple selection: every chosen file in an array, a single one too.
  ui_.AnswerText(std::string("/d/a.krx\n/d/b.krx"));
  EXPECT_EQ(Run(36, {ScriptValue(""), ScriptValue(""), ScriptValue(""), ScriptValue(""), ScriptValue(""),
                     ScriptValue(1.0 + 8.0)}),
            "[\"/d/a.krx\", \"/d/b.krx\"]");
  ui_.AnswerText(std::string("/d/a.krx"));
  EXPECT_EQ(Run(36, {ScriptValue(""), ScriptValue(""), ScriptValue(""), ScriptValue(""), ScriptValue(""),
                     ScriptValue(1.0)}),
            "[\"/d/a.krx\"]");
}

TEST_F(UiFunctionsTest, FileDialogMapsTheOptionBits) {
  struct Case {
    double options;
    bool multi, must_exist, overwrite;
  };
  for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{8, false, true, false},
                        Case{8192, false, false, true}, Case{16384, false, false, false},
                        Case{262143, true, true, true}}) {
    qv::tFileDialog seen;
    // The scripted interface records no option bits, so a recording service checks them.
    struct Recorder : ScriptedUserInterface {
      qv::tFileDialog* seen;
      bool OpenFileDialog(qv::tFileDialog& dialog) override {
        *seen = dialog;
        return false;
      }
    } recorder;
    recorder.seen = &seen;
    qv::UserInterfaceScope scope(recorder);
    EXPECT_EQ(Run(36, {ScriptValue("t"), ScriptValue("f"), ScriptValue(".txt"), ScriptValue("d"), ScriptValue("n"),
                       ScriptValue(c.options)}),
              "\"\"");
    EXPECT_EQ(seen.allow_multi_select, c.multi) << c.options;
    EXPECT_EQ(seen.file_must_exist, c.must_exist) << c.options;
    EXPECT_EQ(seen.overwrite_prompt, c.overwrite) << c.options;
    EXPECT_EQ(seen.default_ext, "txt");
  }
}

TEST_F(UiFunctionsTest, StatusTextIsSetAndRead) {
  EXPECT_EQ(Run(33, {ScriptValue("Working")}), "\"Working\"");
  EXPECT_EQ(Run(33), "\"Working\"");
  EXPECT_EQ(ui_.status_texts(), std::vector<std::string>{"Working"});
  qv::ScopedOverride<qv::app::StatusTextReader> reader(qv::app::SetStatusTextReader,
                                                       [] { return std::string("from the window"); });
  EXPECT_EQ(Run(33), "\"from the window\"");
}

TEST_F(UiFunctionsTest, VariablesEditorResultFollowsTheWayOut) {
  std::vector<std::string> opened;
  bool open = false, forward = false;
  qv::ScopedOverride<qv::app::VariablesEditorOpener> opener(
      qv::app::SetVariablesEditorOpener,
      [&](const std::string& caption, const std::string& selection, int32_t mode, bool& left_forward) {
        opened.push_back(caption + "|" + selection + "|" + std::to_string(mode));
        left_forward = forward;
        return open;
      });
  std::vector<ScriptValue> args{ScriptValue("Step 1"), ScriptValue("1.gain:Gain:Number"), ScriptValue(2.0)};
  EXPECT_EQ(Run(34, args), "0");  // nothing opened: not set
  open = true;
  forward = true;
  EXPECT_EQ(Run(34, args), "1");
  forward = false;
  EXPECT_EQ(Run(34, args), "0");
  EXPECT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], "Step 1|1.gain:Gain:Number|2");
}

}  // namespace
