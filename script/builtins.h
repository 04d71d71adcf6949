// The built-in function table (module 0 of every script) and its dispatcher.
#pragma once

#include <cstdint>

#include "script/rtm.h"

namespace qv::script {

constexpr uint32_t kBuiltInCount = 287;

// A built-in: (rtm, arguments, count, result). It reports its outcome only through its result.
using BuiltInFunction = void (*)(pcRunTimeModule* rtm, const pcVariable* arguments, uint32_t count,
                                 pcVariable* result);

// Calls built-in number function. Numbers without a function, and numbers beyond the table (which
// only a nested run can name: the loader refuses them in code), do nothing at all.
void DispatchBuiltIn(pcRunTimeModule* rtm, uint16_t function, const pcVariable* arguments, uint32_t count,
                     pcVariable* result);

}  // namespace qv::script
