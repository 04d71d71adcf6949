// Test support: tables of built-in calls run in order through one compiled script (BuiltInScript),
// each result checked in a readable form that shows numbers to ten digits.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "script/builtins/tests/builtin_call_script.h"

namespace qv::script::testing {

// Strings quoted, vectors in brackets, numbers in "%.10g".
inline std::string Exact(const pcVariable* v) {
  if (v->tag == pcNumber) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", v->number);
    return text;
  }
  if (v->tag != pcVector) return Show(v);
  std::string out = "[";
  for (uint32_t i = 0; i < pcbVariableGetSize(v); ++i) out += (i ? ", " : "") + Exact(pcbVariableGetConstElt(v, i));
  return out + "]";
}
inline std::string Exact(const Value& value) { return Exact(value.get()); }

// A call of a table: built-in, arguments, the expected result in the form of Exact.
struct BuiltInCall {
  uint16_t number;
  std::vector<Value> arguments;
  std::string expected;
};

// Runs the calls in order through one script, so that they share one run-time object.
inline void RunCalls(const std::vector<BuiltInCall>& calls) {
  std::vector<uint16_t> numbers;
  uint32_t most = 0;
  for (const BuiltInCall& call : calls) {
    if (std::find(numbers.begin(), numbers.end(), call.number) == numbers.end()) numbers.push_back(call.number);
    most = std::max(most, static_cast<uint32_t>(call.arguments.size()));
  }
  BuiltInScript script(numbers, most);
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(Exact(script.Call(calls[i].number, calls[i].arguments)), calls[i].expected)
        << "call " << i << ": built-in " << calls[i].number;
}

}  // namespace qv::script::testing
