// The built-in function table. Every number starts with the empty built-in; the function groups
// (math, strings, vectors, files, paths, profiles, registry, time) fill in their numbers.
#include "script/builtins.h"

#include <array>

namespace qv::script {
namespace {

void EmptyBuiltIn(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable*) {}

std::array<BuiltInFunction, kBuiltInCount> MakeTable() {
  std::array<BuiltInFunction, kBuiltInCount> table;
  table.fill(EmptyBuiltIn);
  return table;
}

const std::array<BuiltInFunction, kBuiltInCount> kBuiltIns = MakeTable();

}  // namespace

void DispatchBuiltIn(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments, uint32_t count,
                     pcVariable* result) {
  if (function < kBuiltInCount) kBuiltIns[function](rtm, arguments, count, result);
}

}  // namespace qv::script
