// Built-ins 140-156: taking file names apart and putting them together, finding files along
// extension and directory lists, the current and the program's own folders, the loaded script's
// path and size, and environment variables. Nothing here fails loudly: a failure gives the empty
// text, the argument unchanged or the caller's default.
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "script/builtins.h"
#include "script/builtins/directory_search_internal.h"
#include "script/builtins/system_arguments_internal.h"
#include "script/file_names.h"
#include "script/run_time_module.h"

namespace qv::script {
namespace {

using namespace detail::system;

template <std::string (*Operation)(std::string_view)>
void PathOperation(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  AssignText(result, Operation(SystemText(arguments, count, 0)));
}

template <std::string (*Operation)(std::string_view, std::string_view)>
void PathOperation2(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string first = SystemText(arguments, count, 0);
  AssignText(result, Operation(first, SystemText(arguments, count, 1)));
}

// With exactly two arguments the name is tried with each extension; otherwise also in each
// directory of the third.
void PathFind(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string name = SystemText(arguments, count, 0);
  std::string extensions = SystemText(arguments, count, 1);
  AssignText(result, count == 2 ? pcFindFileWithExtensions(name, extensions)
                                : pcSearchPathList(name, extensions, SystemText(arguments, count, 2)));
}

// The current directory at any length the system allows.
void DirCurrent(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable* result) {
  std::unique_ptr<char, void (*)(void*)> directory(::getcwd(nullptr, 0), std::free);
  AssignText(result, directory ? directory.get() : "");
}

// The folder that plays the Windows directory's part: the folder of the user's settings.
void DirWindows(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable* result) {
  AssignText(result, DirectoryPart(RegistryHiveFile(HKEY_CURRENT_USER)));
}

// The folder that plays the system directory's part: the program's data folder in the home folder.
void DirSystem(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable* result) {
  std::string home = EnvironmentValue("HOME");
  AssignText(result, home.empty() ? std::string() : JoinPath(home, "KORAX"));
}

void ScriptPath(pcRunTimeModule* rtm, const pcVariable*, uint32_t, pcVariable* result) {
  AssignText(result, rtm ? rtm->scriptPath : std::string());
}

// Linux names have no short form: the path is its own short form.
void PathShort(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  AssignText(result, Text(arguments, count, 0));
}

// The spelling on disk of a name (letter case aside) or the first match of a pattern, without its
// directory; the argument itself when nothing matches. An entry spelled exactly as asked wins.
void PathFoundName(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string argument = Text(arguments, count, 0);
  std::string pattern = SystemText(arguments, count, 0);
  std::string wanted = pcFileNameOf(pattern);
  std::string found;
  SearchDirectory(pattern, [&](const std::string& name, uint32_t) {
    if (found.empty() || name == wanted) found = name;
    return name != wanted;
  });
  AssignText(result, found.empty() ? argument : found);
}

void EnvGet(pcRunTimeModule*, const pcVariable* arguments, uint32_t count, pcVariable* result) {
  std::string name = SystemText(arguments, count, 0);
  const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
  if (value)
    AssignText(result, value);
  else if (count >= 2)
    pcbVariableAssignVariable(result, &arguments[1]);
  else
    AssignText(result, "");
}

void ScriptSize(pcRunTimeModule* rtm, const pcVariable*, uint32_t, pcVariable* result) {
  pcbVariableAssignDouble(result, rtm ? double(rtm->byteCount) : 0.0);
}

}  // namespace

void AddPathBuiltIns(BuiltInTable& table) {
  table[140] = PathOperation2<pcChangeExtension>;
  table[141] = PathOperation<pcFullPath>;
  table[142] = PathOperation<pcDirectoryOf>;
  table[143] = PathOperation<pcDriveOf>;
  table[144] = PathOperation<pcExtensionOf>;
  table[145] = PathOperation<pcFileNameOf>;
  table[146] = PathOperation<pcPathOf>;
  table[147] = PathOperation2<pcJoinPath>;
  table[148] = PathFind;
  table[149] = DirCurrent;
  table[150] = DirWindows;
  table[151] = DirSystem;
  table[152] = ScriptPath;
  table[153] = PathShort;
  table[154] = PathFoundName;
  table[155] = EnvGet;
  table[156] = ScriptSize;
}

}  // namespace qv::script
