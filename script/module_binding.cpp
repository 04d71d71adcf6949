// Binding a script's modules after loading: the host module by its exact name, every other module
// to a script link library found beside the script or along the machine's search list; and calls
// into bound libraries.
#include <cstdint>
#include <string>

#include "platform/paths.h"
#include "platform/registry.h"
#include "script/file_names.h"
#include "script/run_time_module.h"

using namespace qv::script;

namespace {

constexpr uint32_t kErrorLibraryNotFound = 212;
constexpr uint32_t kErrorLibraryNotLoaded = 213;
constexpr uint32_t kErrorNoSllInit = 214;
constexpr uint32_t kErrorNoSllCommand = 215;
constexpr uint32_t kErrorSllInitFailed = 216;
constexpr uint32_t kErrorNoOrdinal = 217;

constexpr uint32_t kModuleInterfaceVersion = 1;

// Candidates are tried as named, then with ".SLL"; file systems here tell letter case apart, so the
// lower-case spelling is accepted after that.
constexpr const char* kLibraryExtensions = "*;.SLL;.sll";

// The directory of the script, then the directories the machine lists for script link libraries
// (one string value, the directories separated by ';').
std::string LibrarySearchList(const std::string& scriptPath) {
  // The path part keeps its separator, so a script in the root directory searches "/", not "".
  std::string list = pcPathOf(scriptPath) + ";";
  qv::Registry registry(qv::HKEY_LOCAL_MACHINE);
  std::string directories;
  if (registry.OpenKeyReadOnly("SOFTWARE\\Quorvik\\Script\\RTM") && registry.ReadString("SLL", directories))
    list += qv::NormalizeSeparators(directories);  // stored values may separate with backslashes
  return list;
}

uintptr_t QueryScript(pcRunTimeModule* rtm, uint32_t code, uint32_t index) {
  if (!rtm || !rtm->stack.reserved()) return 0;
  switch (code) {
    case 1:
      return reinterpret_cast<uintptr_t>(&rtm->stack[rtm->firstGlobal]);
    case 2:
      return index < rtm->entries.size() ? rtm->entries[index] + 1 : 0;
    default:
      return 0;
  }
}

}  // namespace

uint32_t pcRunTimeModule::BindModules() {
  std::string searchList = LibrarySearchList(scriptPath);
  for (uint32_t i = 1; i < moduleNames.size(); ++i) {
    const std::string& name = moduleNames[i];
    if (hasHostModule && name == hostModuleName) {
      if (modules[i].info.needs > hostFunctionCount) {
        SetError(kErrorLibraryNotLoaded, name);
        return errorNumber;
      }
      hostModuleIndex = i;
      continue;
    }
    if (uint32_t error = BindLibrary(modules[i], name, searchList); error != 0) return error;
  }
  return 0;
}

uint32_t pcRunTimeModule::BindLibrary(ModuleRecord& module, const std::string& name, const std::string& searchList) {
  std::string path = pcSearchPathList(name, kLibraryExtensions, searchList);
  if (path.empty()) {
    SetError(kErrorLibraryNotFound, name);
    return errorNumber;
  }
  // The full path, so that a name found in the current directory is not looked for along the
  // system's library paths instead.
  if (!module.library.Load(pcFullPath(path))) {
    SetError(kErrorLibraryNotLoaded, path);
    return errorNumber;
  }
  module.info.size = sizeof(pcModuleInfo);
  module.info.version = kModuleInterfaceVersion;
  module.info.rtm = self;
  module.info.query = QueryScript;
  module.info.nestedCall = RTMCallBack;

  auto init = module.library.FunctionNamed<pcSllInit>("SllInit");
  module.command = module.library.FunctionNamed<pcSllCommand>("SllCommand");
  if (!init) {
    SetError(kErrorNoSllInit, path);
    return errorNumber;
  }
  if (!module.command) {
    SetError(kErrorNoSllCommand, path);
    return errorNumber;
  }
  if (init(&module.info) == 0) {
    SetError(kErrorSllInitFailed, path);
    return errorNumber;
  }
  for (uint32_t f = 0; f < module.info.ordinalCount; ++f) {
    uint16_t ordinal = static_cast<uint16_t>(module.info.firstOrdinal + f);
    std::string symbol = "SllOrdinal" + std::to_string(ordinal);
    auto function = module.library.FunctionNamed<pcSllOrdinalFunction>(symbol.c_str());
    if (!function) {
      SetError(kErrorNoOrdinal, path);
      return errorNumber;
    }
    module.ordinals.push_back(function);
  }
  return 0;
}

void pcRunTimeModule::ReleaseLibraries() {
  for (size_t i = 1; i < modules.size(); ++i) {
    ModuleRecord& module = modules[i];
    if (!module.library.IsLoaded()) continue;
    if (auto exit = module.library.FunctionNamed<pcSllExit>("SllExit")) exit(&module.info);
    module.ordinals.clear();
    module.command = nullptr;
    module.library.Free();
  }
}

void pcRunTimeModule::CallLibrary(ModuleRecord& module, uint32_t function, const pcVariable* arguments,
                                  uint32_t count, pcVariable* result) {
  if (function < module.ordinals.size()) {
    module.ordinals[function](arguments, count, result);
  } else if (module.command) {
    module.command(static_cast<uint16_t>(function), arguments, count, result);
  }
}
