// Script link libraries and the host module, through the shared library as a host uses it: finding
// libraries beside the script and along the machine's search list, binding their exports, calls by
// ordinal and by command, the query and nested-call functions, the errors of binding and the exit
// calls and unloading that follow.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "script/rtm.h"
#include "script/tests/link_library_journal.h"
#include "script/tests/test_values.h"
#include "testing/script_assembler.h"
#include "testing/settings_scope.h"

namespace {

namespace fs = std::filesystem;
using qv::script::testing::JournalTake;
using qv::script::testing::Show;
using qv::script::testing::Value;

using RtmPointer = std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)>;

std::string TestLibrary(const std::string& variant) { return std::string(QV_TEST_SLL_DIR) + "/" + variant + ".SLL"; }

// A copy of a test library under another name: every copy is a library of its own.
void Place(const std::string& variant, const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  fs::copy_file(TestLibrary(variant), path, fs::copy_options::overwrite_existing);
}

bool IsLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

void SetSearchList(const std::string& directories) {
  qv::Registry registry(qv::HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(registry.OpenKey("SOFTWARE\\Quorvik\\Script\\RTM", true));
  ASSERT_TRUE(registry.WriteString("SLL", directories));
}

std::string WriteScript(const std::string& path, const std::string& listing) {
  qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
  EXPECT_TRUE(assembled.ok) << assembled.error;
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << assembled.Build();
  return path;
}

// A script whose only function does nothing, with the given module list after the built-ins.
std::string ModulesOnly(const std::vector<std::string>& modules) {
  std::string listing = ".module builtins\n";
  for (const std::string& module : modules) listing += ".module " + module + " 1\n";
  return listing + ".function main\n ret 0\n";
}

std::string ErrorMessage(pcRunTimeModule* rtm) {
  Value message, caption;
  RTMLastErrMsg(rtm, 0, message.get(), caption.get());
  return std::string(SimpleStringText(message->string), SimpleStringLength(message->string));
}

std::string Execute(pcRunTimeModule* rtm, uint16_t function, std::vector<Value> arguments = {}) {
  std::vector<pcVariable> raw;
  for (const Value& argument : arguments) raw.push_back(*argument.get());
  Value result;
  EXPECT_TRUE(RTMExecute(rtm, function, raw.data(), static_cast<uint32_t>(raw.size()), result.get()));
  return Show(result.get());
}

// The host module's last call.
struct HostCall {
  uint16_t function = 0;
  std::vector<std::string> arguments;
  std::string resultOnArrival;
} gHostCall;

void Host(pcRunTimeModule*, uint16_t function, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  gHostCall.function = function;
  gHostCall.arguments.clear();
  for (uint32_t i = 0; i < count; ++i) gHostCall.arguments.push_back(Show(&arguments[i]));
  gHostCall.resultOnArrival = Show(result);
  pcbVariableAssignDouble(result, 11.0);
}

constexpr const char* kLibraryScript = R"(
    .module builtins
    .module HOST 6
    .module io 4
    .global first
    .global second
    .number five 5
    .number seven 7
  .function name            ; 0: io:0 ()
    push0
    rtop 0
    setn 0
    ext io:0
    aresult
    store
    ret 0
  .function sum             ; 1: io:1 ()
    push0
    rtop 0
    setn 0
    ext io:1
    aresult
    store
    ret 0
  .function nested          ; 2: io:2 (f, x)
    args 2
    push0
    rtop 0
    pushloc 0
    pushloc 1
    setn 2
    ext io:2
    aresult
    store
    ret 2
  .function command         ; 3: io:3 (a, b, c)
    args 3
    push0
    rtop 0
    pushloc 0
    pushloc 1
    pushloc 2
    setn 3
    ext io:3
    aresult
    store
    ret 3
  .function twice           ; 4: (x) -> x + x
    args 1
    aresult
    pushloc 0
    pushloc 0
    add
    store
    ret 1
  .function setGlobals      ; 5: first = 5, second = 7
    aabs first
    pushabs five
    store
    aabs second
    pushabs seven
    store
    ret 0
  .function host            ; 6: HOST:5 (a, b)
    args 2
    push0
    rtop 0
    pushloc 0
    pushloc 1
    setn 2
    ext HOST:5
    aresult
    store
    ret 2
)";

TEST(LinkLibraries, CallsReachOrdinalsCommandAndHostAndMayRunScriptCode) {
  qv::testing::SettingsScope settings;
  std::string library = settings.File("scripts/io.SLL");
  Place("complete", library);
  std::string script = WriteScript(settings.File("scripts/main.sx"), kLibraryScript);
  JournalTake();

  RtmPointer rtm(RTMCreate(), RTMDestroy);
  RTMUserDef(rtm.get(), "HOST", 6, Host);
  ASSERT_TRUE(RTMLoadFile(rtm.get(), script.c_str())) << ErrorMessage(rtm.get());
  EXPECT_EQ(JournalTake(), "init complete needs 4 size 56 version 1\n");
  EXPECT_TRUE(IsLoaded(library));

  // Functions 0-2 are the ordinal exports 10-12, function 3 goes to the command export.
  EXPECT_EQ(Execute(rtm.get(), 0), "\"complete\"");
  Execute(rtm.get(), 5);
  EXPECT_EQ(Execute(rtm.get(), 1), "12");  // globals read through the query function
  EXPECT_EQ(Execute(rtm.get(), 3, {Value(1.0), Value("b"), Value(3.0)}), "\"command 3 3\"");

  // Nested runs from inside the library: a script function by its index, a built-in, a module the
  // script does not list, a function index the script does not have.
  EXPECT_EQ(Execute(rtm.get(), 2, {Value(4.0), Value(21.0)}), "42");
  EXPECT_EQ(Execute(rtm.get(), 2, {Value::FunctionReference(pcExternalFunctionReference(0, 15)), Value(49.0)}), "7");
  EXPECT_EQ(Execute(rtm.get(), 2, {Value::FunctionReference(pcExternalFunctionReference(9, 0)), Value(1.0)}), "\"refused\"");
  EXPECT_EQ(Execute(rtm.get(), 2, {Value(99.0), Value(1.0)}), "\"refused\"");

  // The host gets the script's function number and arguments, and a result of 0.
  EXPECT_EQ(Execute(rtm.get(), 6, {Value(2.5), Value("x")}), "11");
  EXPECT_EQ(gHostCall.function, 5);
  EXPECT_EQ(gHostCall.arguments, (std::vector<std::string>{"2.5", "\"x\""}));
  EXPECT_EQ(gHostCall.resultOnArrival, "0");
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 0u);

  // Loading another script unloads the libraries of the first.
  std::string plain = WriteScript(settings.File("scripts/plain.sx"), ModulesOnly({}));
  ASSERT_TRUE(RTMLoadFile(rtm.get(), plain.c_str()));
  EXPECT_EQ(JournalTake(), "exit complete\n");
  EXPECT_FALSE(IsLoaded(library));

  // Destroying the object does too.
  ASSERT_TRUE(RTMLoadFile(rtm.get(), script.c_str()));
  JournalTake();
  rtm.reset();
  EXPECT_EQ(JournalTake(), "exit complete\n");
  EXPECT_FALSE(IsLoaded(library));
}

TEST(LinkLibraries, FoundBesideTheScriptThenAlongTheSearchList) {
  // The library that must win is the one without an exit call; every later candidate holds the
  // complete one, which would name itself.
  struct Case {
    const char* module;
    std::vector<std::string> winnerThenLater;  // relative to the scratch folder
  } cases[] = {
      {"io", {"s/io", "s/io.SLL", "a/io"}},
      {"io", {"s/io.SLL", "s/io.sll", "a/io"}},
      {"io", {"s/io.sll", "a/io"}},  // file names here tell letter case apart
      {"io", {"a/io", "a/io.SLL", "b/io"}},
      {"io", {"a/io.SLL", "b/io"}},
      {"io", {"b/io"}},
      {"io", {"b/io.SLL"}},
      {"io.dll", {"s/io.SLL", "a/io.dll"}},  // the extension is replaced
  };
  for (const Case& c : cases) {
    qv::testing::SettingsScope settings;
    // Stored paths may separate with backslashes.
    std::string b = settings.File("b");
    std::replace(b.begin(), b.end(), '/', '\\');
    SetSearchList(settings.File("a") + ";" + b);
    std::string script = WriteScript(settings.File("s/main.sx"), ModulesOnly({c.module}) + R"(
      .function name
        push0
        rtop 0
        setn 0
        ext 1:0
        aresult
        store
        ret 0
    )");
    std::string winner = settings.File(c.winnerThenLater[0]);
    Place("noexit", winner);
    for (size_t i = 1; i < c.winnerThenLater.size(); ++i) Place("complete", settings.File(c.winnerThenLater[i]));
    JournalTake();

    RtmPointer rtm(RTMCreate(), RTMDestroy);
    ASSERT_TRUE(RTMLoadFile(rtm.get(), script.c_str())) << c.winnerThenLater[0] << ": " << ErrorMessage(rtm.get());
    EXPECT_EQ(Execute(rtm.get(), 1), "\"noexit\"") << c.winnerThenLater[0];
    EXPECT_TRUE(IsLoaded(winner));
    rtm.reset();
    // A library without an exit export is freed without one.
    EXPECT_EQ(JournalTake(), "init noexit needs 1 size 56 version 1\n") << c.winnerThenLater[0];
    EXPECT_FALSE(IsLoaded(winner));
  }
}

TEST(LinkLibraries, BindingErrorsUnloadEveryLibraryBoundSoFar) {
  struct Case {
    std::vector<std::string> modules;  // after the built-ins; each named after its test library
    uint32_t error;
    const char* argument;  // relative to the scratch folder when it is a path
    const char* journal;
  } cases[] = {
      {{"complete", "nothere", "noinit"}, 212, "nothere", "init complete needs 1 size 56 version 1\nexit complete\n"},
      {{"complete", "broken"}, 213, "s/broken.SLL", "init complete needs 1 size 56 version 1\nexit complete\n"},
      {{"complete", "noinit"}, 214, "s/noinit.SLL", "init complete needs 1 size 56 version 1\nexit complete\nexit noinit\n"},
      {{"complete", "nocommand"}, 215, "s/nocommand.SLL",
       "init complete needs 1 size 56 version 1\nexit complete\nexit nocommand\n"},
      {{"noexit", "initfails", "complete"}, 216, "s/initfails.SLL",
       "init noexit needs 1 size 56 version 1\ninit initfails needs 1 size 56 version 1\nexit initfails\n"},
      {{"complete", "noordinal"}, 217, "s/noordinal.SLL",
       "init complete needs 1 size 56 version 1\ninit noordinal needs 1 size 56 version 1\nexit complete\n"
       "exit noordinal\n"},
  };
  for (const Case& c : cases) {
    qv::testing::SettingsScope settings;
    for (const char* variant : {"complete", "noexit", "initfails", "noordinal", "noinit", "nocommand"})
      Place(variant, settings.File(std::string("s/") + variant + ".SLL"));
    std::ofstream(settings.File("s/broken.SLL")) << "not a library";
    std::string script = WriteScript(settings.File("s/main.sx"), ModulesOnly(c.modules));
    JournalTake();

    RtmPointer rtm(RTMCreate(), RTMDestroy);
    EXPECT_FALSE(RTMLoadFile(rtm.get(), script.c_str()));
    EXPECT_EQ(RTMLastErrNo(rtm.get()), c.error);
    std::string argument = c.argument[0] == 's' && c.argument[1] == '/' ? settings.File(c.argument) : c.argument;
    EXPECT_NE(ErrorMessage(rtm.get()).find("'" + argument + "'"), std::string::npos) << ErrorMessage(rtm.get());
    EXPECT_EQ(JournalTake(), c.journal) << c.error;
    for (const std::string& module : c.modules) EXPECT_FALSE(IsLoaded(settings.File("s/" + module + ".SLL"))) << module;
    // The object is unloaded: nothing runs.
    Value result(5.0);
    EXPECT_TRUE(RTMExecute(rtm.get(), 0, nullptr, 0, result.get()));
    EXPECT_EQ(RTMLastErrNo(rtm.get()), 300u);
    rtm.reset();
    EXPECT_EQ(JournalTake(), "");
  }
}

}  // namespace
