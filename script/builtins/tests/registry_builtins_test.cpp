// The registry built-ins 250-254 through compiled scripts, on a registry in a scratch folder: path
// forms and roots, value kinds, the fall-back from the user's to the machine's settings, the
// only-new-key flag, deleting keys and values, and values written behind surviving the process.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/registry.h"
#include "platform/safe_file.h"
#include "script/builtins/registry_builtins_internal.h"
#include "script/builtins/tests/builtin_caller.h"
#include "testing/settings_scope.h"

namespace qv::script::testing::registry_builtins {
namespace {

Value N(double d) { return Value(d); }
Value S(const char* text) { return Value(text); }

constexpr uint16_t kGet = 250, kSetString = 251, kSetInteger = 252, kSetBinary = 253, kDelete = 254;

TEST(RegistryBuiltIns, PathsNameARootAKeyAndAValue) {
  struct Case {
    const char* path;
    bool valid;
    HKEY root;
    const char* key_path;
    const char* value_name;
  } cases[] = {
      {"hkcu\\Software\\Vendor\\App\\", true, HKEY_CURRENT_USER, "\\Software\\Vendor\\App", ""},
      {"\\HKLM\\Software\\X\\Y", true, HKEY_LOCAL_MACHINE, "\\Software\\X", "Y"},
      {"HKEY_LOCAL_MACHINE\\V", true, HKEY_LOCAL_MACHINE, "", "V"},
      {"HKCL\\A\\B", true, HKEY_CURRENT_USER, "\\Software\\Classes\\A", "B"},
      {"hkey_dyn_data\\A\\B", true, HKEY_DYN_DATA, "\\A", "B"},
      {"HKU\\\\", true, HKEY_USERS, "\\", ""},
      {"HKLM", false, 0, "", ""},
      {"HKXX\\Software\\Y", false, 0, "", ""},
      {"\\\\HKLM\\X", false, 0, "", ""},
      {"HKCR\\X", false, 0, "", ""},  // the classes root's short name is HKCL
      {"HKCUX\\X", false, 0, "", ""},
      {"\\X", false, 0, "", ""},
      {"", false, 0, "", ""},
  };
  for (const Case& c : cases) {
    auto split = detail::pcRegSplitPath(c.path);
    ASSERT_EQ(split.has_value(), c.valid) << c.path;
    if (!split) continue;
    EXPECT_EQ(split->root, c.root) << c.path;
    EXPECT_EQ(split->key_path, c.key_path) << c.path;
    EXPECT_EQ(split->value_name, c.value_name) << c.path;
  }
}

TEST(RegistryBuiltIns, ValuesAreWrittenAndReadByKind) {
  qv::testing::SettingsScope settings;
  {
    Registry machine(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(machine.OpenKey("Software\\Q", true));
    ASSERT_TRUE(machine.WriteString("MachineOnly", "machine"));
    ASSERT_TRUE(machine.WriteExpandString("Expand", "%HOME%\\x"));
    ASSERT_TRUE(machine.WriteValue("Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5)));
    ASSERT_TRUE(machine.OpenKey("\\Software\\Classes\\Q", true));
    ASSERT_TRUE(machine.WriteString("FromMachine", "machine class"));
  }
  RunCalls({
      {kSetString, {S("HKCU\\Software\\Q\\S"), S("text")}, "1"},
      {kGet, {S("hkey_current_user\\software\\q\\s")}, "\"text\""},
      {kSetString, {S("HKCU\\Software\\Q\\Number"), N(2.5)}, "1"},  // a number as its text
      {kGet, {S("HKCU\\Software\\Q\\Number")}, "\"2.5\""},
      {kSetString, {S("hkcu\\Software\\Vendor\\App\\"), S("default value")}, "1"},
      {kGet, {S("HKCU\\Software\\Vendor\\App\\")}, "\"default value\""},
      {kSetString, {S("HKCU\\RightUnderTheRoot"), S("r")}, "1"},
      {kGet, {S("\\HKCU\\RightUnderTheRoot")}, "\"r\""},
      // Integers: the text read as a C number, truncated toward zero, its low 32 bits stored; read
      // back as a signed 32-bit integer.
      {kSetInteger, {S("HKCU\\Software\\Q\\N"), N(3000000000.0)}, "1"},
      {kGet, {S("HKCU\\Software\\Q\\N")}, "\"-1294967296\""},
      {kSetInteger, {S("HKCU\\Software\\Q\\N"), S("12.9")}, "1"},
      {kGet, {S("HKCU\\Software\\Q\\N")}, "\"12\""},
      {kSetInteger, {S("HKCU\\Software\\Q\\N"), S("  -7.9xyz")}, "1"},
      {kGet, {S("HKCU\\Software\\Q\\N")}, "\"-7\""},
      {kSetInteger, {S("HKCU\\Software\\Q\\N"), S("abc")}, "1"},
      {kGet, {S("HKCU\\Software\\Q\\N")}, "\"0\""},
      {kSetInteger, {S("HKCU\\Software\\Q\\N"), S("0x10")}, "1"},
      {kGet, {S("HKCU\\Software\\Q\\N")}, "\"16\""},
      {kSetBinary, {S("HKCU\\Software\\Q\\B"), S("raw")}, "1"},
      {kGet, {S("HKCU\\Software\\Q\\B")}, "\"raw\""},
      // Missing values give the default; the machine's settings stand in for the user's, not the
      // other way round.
      {kGet, {S("HKCU\\Software\\Q\\Missing"), S("dflt")}, "\"dflt\""},
      {kGet, {S("HKCU\\Software\\Q\\Missing")}, "\"\""},
      {kGet, {S("HKCU\\Software\\Nothing\\Here"), N(5)}, "\"5\""},
      {kGet, {S("HKCU\\Software\\Q\\MachineOnly")}, "\"machine\""},
      {kGet, {S("HKLM\\Software\\Q\\S"), S("none")}, "\"none\""},
      {kGet, {S("HKCU\\Software\\Q\\Expand")}, "\"%HOME%\\x\""},  // unexpanded
      {kGet, {S("HKLM\\Software\\Q\\Multi"), S("unknown type")}, "\"unknown type\""},
      // The classes root: the user's class registrations over the machine's.
      {kSetString, {S("HKCL\\.krx\\"), S("Korax.Document")}, "1"},
      {kGet, {S("HKEY_CLASSES_ROOT\\.krx\\")}, "\"Korax.Document\""},
      {kGet, {S("HKCU\\Software\\Classes\\.krx\\")}, "\"Korax.Document\""},
      {kGet, {S("hkcl\\Q\\FromMachine")}, "\"machine class\""},
      {kDelete, {S("HKCL\\.krx")}, "1"},
      {kGet, {S("HKCL\\.krx\\"), S("gone")}, "\"gone\""},
      // Invalid paths and roots without a store here.
      {kGet, {S("HKXX\\a\\b"), S("d")}, "\"d\""},
      {kSetString, {S("HKLM"), S("v")}, "0"},
      {kSetInteger, {S("HKU\\X\\Y"), N(1)}, "0"},
      {kGet, {S("HKU\\X\\Y"), S("no store")}, "\"no store\""},
  });
}

TEST(RegistryBuiltIns, BinaryValuesAndStringsKeepTheirBytes) {
  qv::testing::SettingsScope settings;
  BuiltInScript caller({kSetBinary, kSetString, kGet}, 2);
  const std::string bytes("a\0b\0\xff", 5);
  const Value data = Bytes(bytes);
  EXPECT_EQ(Exact(caller.Call(kSetBinary, {S("HKCU\\Software\\Q\\Bin"), data})), "1");
  EXPECT_EQ(StringOf(caller.Call(kGet, {S("HKCU\\Software\\Q\\Bin")})), bytes);
  // A string value ends at its first zero byte.
  EXPECT_EQ(Exact(caller.Call(kSetString, {S("HKCU\\Software\\Q\\Str"), data})), "1");
  EXPECT_EQ(Exact(caller.Call(kGet, {S("HKCU\\Software\\Q\\Str")})), "\"a\"");
}

TEST(RegistryBuiltIns, OnlyNewKeyFlagWritesOnlyIntoAKeyThatDoesNotExistYet) {
  qv::testing::SettingsScope settings;
  RunCalls({
      {kSetString, {S("HKCU\\Software\\Q\\S"), S("first")}, "1"},
      {kSetString, {S("HKCU\\Software\\Q\\S"), S("second"), N(1)}, "0"},
      {kSetInteger, {S("HKCU\\Software\\Q\\Other"), N(5), N(-3)}, "0"},
      {kSetBinary, {S("HKCU\\Software\\Q\\Bin"), S("x"), S("1")}, "0"},
      {kGet, {S("HKCU\\Software\\Q\\S")}, "\"first\""},
      {kGet, {S("HKCU\\Software\\Q\\Other"), S("not written")}, "\"not written\""},
      {kSetString, {S("HKCU\\Software\\Q\\S"), S("third"), N(0)}, "1"},
      {kSetString, {S("HKCU\\Software\\Q\\S"), S("fourth"), N(0.5)}, "1"},  // truncated: 0
      {kGet, {S("HKCU\\Software\\Q\\S")}, "\"fourth\""},
      {kSetString, {S("HKCU\\Software\\New\\Deep\\S"), S("made"), N(1)}, "1"},
      {kGet, {S("HKCU\\Software\\New\\Deep\\S")}, "\"made\""},
  });
}

TEST(RegistryBuiltIns, DeleteRemovesWholeKeysOrSingleValues) {
  qv::testing::SettingsScope settings;
  RunCalls({
      {kSetString, {S("HKCU\\Software\\Tree\\A\\B\\V"), S("1")}, "1"},
      {kSetString, {S("HKCU\\Software\\Tree\\C\\W"), S("2")}, "1"},
      {kSetString, {S("HKCU\\Software\\Keep\\V"), S("kept")}, "1"},
      {kDelete, {S("HKCU\\Software\\Tree")}, "1"},
      {kGet, {S("HKCU\\Software\\Tree\\A\\B\\V"), S("gone")}, "\"gone\""},
      {kGet, {S("HKCU\\Software\\Tree\\C\\W"), S("gone")}, "\"gone\""},
      {kDelete, {S("HKCU\\Software\\Tree")}, "0"},
      {kDelete, {S("HKCU\\Software\\Keep\\V")}, "1"},  // not a key: the value
      {kGet, {S("HKCU\\Software\\Keep\\V"), S("gone")}, "\"gone\""},
      {kDelete, {S("HKCU\\Software\\Keep\\V")}, "0"},
      {kDelete, {S("HKXX\\Software")}, "0"},
      {kSetString, {S("HKCU\\Software\\Keep\\V"), S("kept")}, "1"},
      // A path that names the root itself would take every key of the root with it: refused.
      {kDelete, {S("HKCU\\")}, "0"},
      {kDelete, {S("\\HKCU\\\\\\")}, "0"},
      {kGet, {S("HKCU\\Software\\Keep\\V")}, "\"kept\""},
      // A value of a missing key: nothing to delete, and the key is not made.
      {kDelete, {S("HKCU\\Software\\Missing\\V")}, "0"},
  });
  Registry user(HKEY_CURRENT_USER);
  EXPECT_FALSE(user.KeyExists("Software\\Missing"));
  EXPECT_TRUE(user.KeyExists("Software\\Keep"));
  EXPECT_FALSE(user.KeyExists("Software\\Tree"));
}

TEST(RegistryBuiltIns, ManyWritesAreSeenAtOnceAndKeptWhenTheProcessEnds) {
  qv::testing::SettingsScope settings;
  const std::string listing = R"(
      .module builtins
      .string path "HKCU\\Software\\Loop\\Counter"
      .number limit 2000
      .global i
    .function main            ; for (i = 0; i < limit; ++i) RegSetInteger(path, i)
    top:
      pushabs i
      pushabs limit
      lt
      jz done
      push0
      rtop 0
      pushabs path
      pushabs i
      setn 2
      ext 0:252
      drop
      aabs i
      inca
      jmp top
    done:
      ret 0
  )";
  qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
  ASSERT_TRUE(assembled.ok) << assembled.error;
  const std::string script = assembled.Build();

  // A child process runs the loop, reads the last value back and ends with exit: nothing may be
  // lost on the way to the settings file.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pcRunTimeModule* rtm = RTMCreate();
    auto run = [&]() {
      if (!rtm->LoadBytes(script) || !RTMExecute(rtm, 0, nullptr, 0, nullptr)) return 2;
      if (RTMLastErrNo(rtm) != 0) return 3;
      Registry reader;
      int32_t value = -1;
      if (!reader.OpenKey("Software\\Loop", false) || !reader.ReadInteger("Counter", value)) return 4;
      return value == 1999 ? 0 : 5;
    };
    const int code = run();
    RTMDestroy(rtm);
    std::exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  Registry reader;
  int32_t value = -1;
  ASSERT_TRUE(reader.OpenKey("Software\\Loop", false));
  ASSERT_TRUE(reader.ReadInteger("Counter", value));
  EXPECT_EQ(value, 1999);
}

// The host may read the settings through a registry of its own (another program, or another copy
// of the registry code): what the script wrote is in the file before the host runs.
bool host_saw_the_value = false;
void HostReadsTheFile(pcRunTimeModule*, uint16_t, const pcVariable*, uint32_t, pcVariable*) {
  std::string bytes;
  host_saw_the_value = ReadWholeFile(RegistryHiveFile(HKEY_CURRENT_USER), bytes) &&
                       bytes.find("for the host") != std::string::npos;
}

TEST(RegistryBuiltIns, HeldWritesReachTheFileBeforeTheHostRuns) {
  qv::testing::SettingsScope settings;
  qv::testing::AssembledListing listing = qv::testing::AssembleListing(R"(
      .module builtins
      .module HOST 1
      .string path "HKCU\\Software\\Host\\V"
      .string value "for the host"
    .function main
      push0
      rtop 0
      pushabs path
      pushabs value
      setn 2
      ext 0:251
      drop
      push0
      rtop 0
      setn 0
      ext HOST:0
      drop
      ret 0
  )");
  ASSERT_TRUE(listing.ok) << listing.error;
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm(RTMCreate(), RTMDestroy);
  RTMUserDef(rtm.get(), "HOST", 1, HostReadsTheFile);
  ASSERT_TRUE(rtm->LoadBytes(listing.Build()));
  host_saw_the_value = false;
  ASSERT_TRUE(RTMExecute(rtm.get(), 0, nullptr, 0, nullptr));
  EXPECT_EQ(RTMLastErrNo(rtm.get()), 0u);
  EXPECT_TRUE(host_saw_the_value);
}

}  // namespace
}  // namespace qv::script::testing::registry_builtins
