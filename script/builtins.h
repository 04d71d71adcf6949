// The built-in function table (module 0 of every script) and its dispatcher.
#pragma once

#include <array>
#include <cstdint>

#include "script/rtm.h"

namespace qv::script {

constexpr uint32_t kBuiltInCount = 287;

// A built-in: (rtm, arguments, count, result). The arguments are the values the script pushed, first
// argument first; they must not be kept after the call. The result already holds a value (often a
// fresh 0.0, but it may be a variable) and is set with the pcbVariableAssign* functions. A built-in
// checks its own arguments and reports its outcome only through its result, never through the
// object's error number.
using BuiltInFunction = void (*)(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count,
                                 pcVariable* result);
using BuiltInTable = std::array<BuiltInFunction, kBuiltInCount>;

// Calls built-in number function. Numbers without a function, and numbers beyond the table (which
// only a nested run can name: the loader refuses them in code), do nothing at all.
void DispatchBuiltIn(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments, uint32_t count,
                     pcVariable* result);

// Each group of built-ins enters its functions under their numbers.
void AddMathBuiltIns(BuiltInTable& table);  // 1-21
void AddStringBuiltIns(BuiltInTable& table);  // 50-73
void AddArrayBuiltIns(BuiltInTable& table);  // 80-85
void AddFileBuiltIns(BuiltInTable& table);  // 100-109
void AddFileSystemBuiltIns(BuiltInTable& table);  // 120-123, 126
void AddProcessBuiltIns(BuiltInTable& table);  // 124-125
void AddPathBuiltIns(BuiltInTable& table);  // 140-156
void AddProfileBuiltIns(BuiltInTable& table);  // 200-217
void AddRegistryBuiltIns(BuiltInTable& table);  // 250-254
void AddTimeBuiltIns(BuiltInTable& table);  // 280-286

}  // namespace qv::script
