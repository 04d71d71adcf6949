// A script link library for the tests, built in several variants from this one file (see the
// folder's CMakeLists.txt): complete, or lacking SllExit, SllInit, SllCommand or an ordinal export,
// or refusing in SllInit. Every variant journals its init and exit calls under its name.
//
// Functions: ordinals 10, 11, 12 are the library's functions 0, 1, 2; every other number goes to
// SllCommand.
//   0: the library's name ("dirty" when the result did not arrive as 0.0)
//   1: the sum of the script's first two globals, read through the query function
//   2: (f, arguments...): runs f through the nested call with the remaining arguments; f is a
//      function value or the index of a script function (looked up through the query function)
//   n: "command n count" through SllCommand
#include <cstdint>
#include <string>

#include "script/rtm.h"
#include "script/tests/link_library_journal.h"

#define SLL_EXPORT extern "C" __attribute__((visibility("default")))

using qv::script::testing::JournalAdd;

namespace {

pcModuleInfo* gModule = nullptr;

void AssignText(pcVariable* v, const std::string& text) {
  tbSimpleString* s = tbSimpleStringCreateFromCharArray(text.data(), static_cast<uint32_t>(text.size()));
  pcbVariableAssignString(v, s);
  tbSimpleStringDestroy(s);
}

}  // namespace

#ifndef SLL_WITHOUT_INIT
SLL_EXPORT uint16_t SllInit(pcModuleInfo* module) {
  gModule = module;
  JournalAdd("init " SLL_NAME " needs " + std::to_string(module->needs) + " size " + std::to_string(module->size) +
             " version " + std::to_string(module->version));
  module->firstOrdinal = 10;
  module->ordinalCount = 3;
#ifdef SLL_INIT_FAILS
  return 0;
#else
  return 1;
#endif
}
#endif

#ifndef SLL_WITHOUT_COMMAND
SLL_EXPORT void SllCommand(uint16_t function, const pcVariable*, uint32_t count, pcVariable* result) {
  AssignText(result, "command " + std::to_string(function) + " " + std::to_string(count));
}
#endif

#ifndef SLL_WITHOUT_EXIT
SLL_EXPORT void SllExit(pcModuleInfo* module) {
  JournalAdd(std::string("exit " SLL_NAME) + (gModule && module != gModule ? " with another record" : ""));
}
#endif

SLL_EXPORT void SllOrdinal10(const pcVariable*, uint32_t, pcVariable* result) {
  bool fresh = result->tag == pcNumber && result->number == 0.0;
  AssignText(result, fresh ? SLL_NAME : "dirty");
}

SLL_EXPORT void SllOrdinal11(const pcVariable*, uint32_t, pcVariable* result) {
  // Unknown codes and a null object answer 0.
  if (gModule->query(gModule->rtm, 3, 0) != 0 || gModule->query(nullptr, 1, 0) != 0) {
    pcbVariableAssignDouble(result, -1.0);
    return;
  }
  auto* globals = reinterpret_cast<pcVariable*>(gModule->query(gModule->rtm, 1, 0));
  pcbVariableAssignDouble(result, pcbVariableGetDouble(&globals[0]) + pcbVariableGetDouble(&globals[1]));
}

#ifndef SLL_WITHOUT_ORDINAL_12
SLL_EXPORT void SllOrdinal12(const pcVariable* arguments, uint32_t count, pcVariable* result) {
  if (count == 0) return;
  uint32_t function = arguments[0].tag == pcFunction
                          ? arguments[0].function
                          : static_cast<uint32_t>(gModule->query(
                                gModule->rtm, 2, static_cast<uint32_t>(pcbVariableGetDouble(&arguments[0]))));
  if (!gModule->nestedCall(gModule->rtm, function, arguments + 1, count - 1, result))
    AssignText(result, "refused");
}
#endif
