// The built-in function table. Every number starts with the empty built-in, which leaves the result
// as it is; the function groups fill in their numbers.
#include "script/builtins.h"

namespace qv::script {
namespace {

void EmptyBuiltIn(pcRunTimeModule*, const pcVariable*, uint32_t, pcVariable*) {}

BuiltInTable MakeTable() {
  BuiltInTable table;
  table.fill(EmptyBuiltIn);
  AddMathBuiltIns(table);
  AddStringBuiltIns(table);
  AddArrayBuiltIns(table);
  AddFileBuiltIns(table);
  AddFileSystemBuiltIns(table);
  AddProcessBuiltIns(table);
  AddPathBuiltIns(table);
  AddProfileBuiltIns(table);
  AddRegistryBuiltIns(table);
  AddTimeBuiltIns(table);
  return table;
}

const BuiltInTable kBuiltIns = MakeTable();

}  // namespace

void DispatchBuiltIn(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments, uint32_t count,
                     pcVariable* result) {
  // Numbers above the table arrive only through nested runs (an external reference pushed by code or
  // made up by a host); they get the empty built-in.
  if (function < kBuiltInCount) kBuiltIns[function](rtm, arguments, count, result);
}

}  // namespace qv::script
