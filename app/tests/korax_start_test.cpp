// Starts the built program in script mode: the compiled script records the order of its entry
// function's calls in the settings, and the program must end by itself (no message loop).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "model/document/document.h"
#include "model/document/document_file.h"
#include "platform/registry.h"
#include "testing/environment_scope.h"
#include "testing/private_bus.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"
#include "testing/settings_scope.h"

namespace {

// Every call of function 0 appends its phase as a digit and stores the number in the settings.
constexpr const char* kRecorder = R"(
    .module builtins
    .module KORAX 109
    .string path "HKCU\\Software\\ScriptModeTest\\Phases"
    .global phases
    .number ten 10
  .function main
    args 1
    aabs phases
    pushabs ten
    amul
    pushloc 0
    aadd
    push0
    rtop 0
    pushabs path
    pushabs phases
    setn 2
    ext 0:252
    drop
    ret 1
)";

// Opens the document named by the first string through the main window, saves a copy of the active
// document to the second and closes the window, on every call of function 0 after the main window
// exists.
std::string DocumentCopier(const std::string& input, const std::string& output) {
  return "    .module builtins\n    .module KORAX 109\n    .string input \"" + input + "\"\n    .string output \"" +
         output +
         "\"\n  .function main\n    args 1\n    push0\n    rtop 0\n"
         "    pushabs input\n    setn 1\n    ext KORAX:1\n    drop\n"
         "    pushabs output\n    setn 1\n    ext KORAX:17\n    drop\n"
         "    setn 0\n    ext KORAX:2\n    drop\n    ret 1\n";
}

// with_display false: no display and no Qt platform in the program's environment.
int RunKorax(const std::string& argument, bool with_display = true) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The child's own environment, for the program it becomes.
    const qv::testing::EnvironmentScope platform("QT_QPA_PLATFORM", with_display ? "offscreen" : nullptr);
    const qv::testing::EnvironmentScope display("DISPLAY", with_display ? std::getenv("DISPLAY") : nullptr);
    const qv::testing::EnvironmentScope wayland("WAYLAND_DISPLAY", with_display ? std::getenv("WAYLAND_DISPLAY") : nullptr);
    ::execl(QV_KORAX, QV_KORAX, argument.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(KoraxStart, ScriptModeCallsOneTwoThreeAndEnds) {
  qv::testing::SettingsScope settings;
  qv::testing::ScratchDirectory dir;
  const qv::testing::AssembledListing assembled = qv::testing::AssembleListing(kRecorder);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = dir.File("JOB.SXW");
  std::ofstream(script, std::ios::binary) << assembled.Build();

  for (const bool with_display : {true, false}) {
    SCOPED_TRACE(with_display ? "offscreen" : "without a display");
    EXPECT_EQ(RunKorax(script, with_display), 0);
    qv::Registry reader;
    int32_t phases = -1;
    ASSERT_TRUE(reader.OpenKey("Software\\ScriptModeTest", false));
    ASSERT_TRUE(reader.ReadInteger("Phases", phases));
    EXPECT_EQ(phases, 123);
    ASSERT_TRUE(reader.WriteInteger("Phases", 0));
  }
}

// The whole program in script mode on a private bus with scratch settings: the script reaches the
// document through the program's main window and its hooks.
TEST(KoraxStart, AScriptOpensSavesAndClosesADocumentThroughTheMainWindow) {
  qv::testing::PrivateBus bus;
  qv::testing::SettingsScope settings;
  qv::testing::ScratchDirectory dir;
  const std::string input = dir.File("input.krx");
  const std::string output = dir.File("copy.krx");
  {
    qv::Document document;
    ASSERT_TRUE(qv::SaveToFileDirect(document, input));
  }
  const qv::testing::AssembledListing assembled = qv::testing::AssembleListing(DocumentCopier(input, output));
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = dir.File("copy.sxw");
  std::ofstream(script, std::ios::binary) << assembled.Build();

  EXPECT_EQ(RunKorax(script), 0);
  qv::Document copy;
  ASSERT_TRUE(qv::LoadFromFile(copy, output));
}

}  // namespace
