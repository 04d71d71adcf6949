// The host module "KORAX" as scripts see it: registration with 109 functions, the default result of
// every function, bodies reading their arguments by position, and handles that find nothing once
// their object has gone.
#include "app/scripting/host_module.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/scripting/handle_table.h"
#include "app/scripting/script_host.h"
#include "app/scripting/tests/script_files.h"
#include "model/ui/ui_services.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"

namespace {

using qv::app::HostCall;
using qv::app::HostFunctionScope;
using qv::app::KoraxScript;
using qv::app::ScriptHandles;
using qv::app::ScriptValue;
using qv::app::testing::CallHost;
using qv::script::testing::Show;

class HostModuleTest : public ::testing::Test {
 protected:
  // Runs host function `function` with the arguments through a script and shows its result.
  std::string Run(uint32_t function, const std::vector<ScriptValue>& arguments = {}) {
    std::string path = qv::app::testing::WriteListing(
        dir_, "host.sx", CallHost(function, static_cast<uint32_t>(arguments.size())));
    KoraxScript script;
    if (!script.Load(ScriptValue(path))) return "load error " + std::to_string(script.LastError());
    ScriptValue result;
    EXPECT_TRUE(script.Execute(0, ScriptValue::Array(arguments), result)) << script.LastError();
    return Show(result.get());
  }

  qv::testing::ScratchDirectory dir_;
  qv::ScriptedUserInterface ui_;
  qv::UserInterfaceScope scope_{ui_};
};

TEST_F(HostModuleTest, EveryFunctionGivesItsDefaultResultUntilItHasABody) {
  const std::string zero = "0", text = "\"\"";
  std::vector<std::string> expected(qv::app::kHostFunctionsWithBodies, zero);
  for (int f : {5, 6, 15, 26, 36, 47, 49, 54}) expected[f] = text;
  expected[8] = "1";
  expected[29] = "[\"\", 0, 0, 0, 0, \"\"]";
  expected[50] = "-1";
  for (uint16_t f = 0; f < qv::app::kHostFunctionsWithBodies; ++f) EXPECT_EQ(Run(f), expected[f]) << "function " << f;
  // Numbers without a body, registered or not, leave the run time's 0.
  for (uint32_t f : {55u, 80u, 108u, 109u, 500u, 65535u}) EXPECT_EQ(Run(f, {ScriptValue("x")}), zero) << f;
  EXPECT_TRUE(ui_.shown().empty());
}

TEST_F(HostModuleTest, AScriptMayNeedUpTo109Functions) {
  std::string accepted = qv::app::testing::WriteListing(dir_, "109.sx", CallHost(54, 0, 109));
  EXPECT_EQ(qv::app::RunScriptFile(accepted, ""), 0);
  EXPECT_TRUE(ui_.shown().empty());

  std::string refused = qv::app::testing::WriteListing(dir_, "110.sx", CallHost(54, 0, 110));
  EXPECT_EQ(qv::app::RunScriptFile(refused, ""), -213);
  ASSERT_EQ(ui_.shown().size(), 1u);
  EXPECT_EQ(ui_.shown()[0].text, "Error 213: Cannot load library 'KORAX'");

  // A plain script object registers no host module: the name is looked for as a library.
  qv::app::Script plain;
  EXPECT_FALSE(plain.Load(ScriptValue(accepted)));
  EXPECT_EQ(plain.LastError(), 212u);
}

TEST_F(HostModuleTest, BodiesReadArgumentsByPositionAndMissingOnesAsEmpty) {
  HostFunctionScope body(5, [](HostCall& call) {
    call.SetText(std::to_string(call.Count()) + "|" + call.Text(0) + "|" + std::to_string(call.Integer(1)) + "|" +
                 (call.Flag(2) ? "yes" : "no") + "|" + call.Text(3) + "|" + std::to_string(call.Index(1)));
  });
  EXPECT_EQ(Run(5, {ScriptValue("name"), ScriptValue(-7.9), ScriptValue("0.5")}), "\"3|name|-7|yes||4294967289\"");
  EXPECT_EQ(Run(5, {ScriptValue(2.5)}), "\"1|2.5|0|no||0\"");
  EXPECT_EQ(Run(5, {ScriptValue(4294967295.0), ScriptValue(4294967295.0)}), "\"2|4294967295|-1|no||4294967295\"");
}

TEST_F(HostModuleTest, ABodyThatFailsLeavesTheDefault) {
  HostFunctionScope calculate(8, [](HostCall& call) {
    call.SetNumber(5);
    throw std::runtime_error("calculation failed");
  });
  HostFunctionScope open(1, [](HostCall& call) {
    call.SetText("half done");
    throw std::bad_alloc();
  });
  EXPECT_EQ(Run(8, {ScriptValue(0.0), ScriptValue("rules")}), "1");
  EXPECT_EQ(Run(1, {ScriptValue("file")}), "0");
}

// An object that scripts hold by handle, and one of another kind.
struct FakeDialog {
  std::string logger;
};
struct FakeDocument {};

TEST_F(HostModuleTest, UnknownOrStaleHandlesGiveTheDefaultResult) {
  // Function 29 reads the logger information of a read-out dialog by its handle.
  HostFunctionScope information(29, [](HostCall& call) {
    if (FakeDialog* dialog = call.Handle<FakeDialog>(0)) call.SetText(dialog->logger);
  });
  const std::string none = "[\"\", 0, 0, 0, 0, \"\"]";
  auto dialog = std::make_unique<FakeDialog>(FakeDialog{"logger 1"});
  FakeDocument document;
  double handle = ScriptHandles().Add(dialog.get());
  double other_kind = ScriptHandles().Add(&document);
  EXPECT_EQ(Run(29, {ScriptValue(handle), ScriptValue(0.0)}), "\"logger 1\"");
  EXPECT_EQ(Run(29, {ScriptValue(std::to_string(handle)), ScriptValue(0.0)}), "\"logger 1\"");
  // Handles are read as every integer argument: the low 32 bits of the truncated number.
  EXPECT_EQ(Run(29, {ScriptValue(handle + 4294967296.0), ScriptValue(0.0)}), "\"logger 1\"");

  for (const ScriptValue& wrong : {ScriptValue(other_kind), ScriptValue(0.0), ScriptValue(-1.0), ScriptValue(1e300),
                                   ScriptValue("abc"), ScriptValue(handle + 1000)})
    EXPECT_EQ(Run(29, {wrong, ScriptValue(0.0)}), none) << Show(wrong.get());
  EXPECT_EQ(Run(29), none);

  // The dialog goes: its handle stays stale even when new objects get handles.
  ScriptHandles().Forget(dialog.get());
  dialog.reset();
  auto next = std::make_unique<FakeDialog>(FakeDialog{"logger 2"});
  double next_handle = ScriptHandles().Add(next.get());
  EXPECT_NE(next_handle, handle);
  EXPECT_EQ(Run(29, {ScriptValue(handle), ScriptValue(0.0)}), none);
  EXPECT_EQ(Run(29, {ScriptValue(next_handle), ScriptValue(0.0)}), "\"logger 2\"");
  ScriptHandles().Forget(next.get());
  ScriptHandles().Forget(&document);
}

TEST_F(HostModuleTest, ObjectsReturnedToScriptsAreHandlesNotAddresses) {
  static FakeDocument document;
  HostFunctionScope top(3, [](HostCall& call) { call.SetHandle(&document); });
  std::string first = Run(3), second = Run(3);
  EXPECT_EQ(first, second);
  double handle = std::stod(first);
  EXPECT_GT(handle, 0);
  EXPECT_LE(handle, qv::app::HandleTable::kLargestHandle);
  EXPECT_EQ(ScriptHandles().Find<FakeDocument>(static_cast<int64_t>(handle)), &document);
  ScriptHandles().Forget(&document);
}

}  // namespace
