// Test support: calls built-ins through a compiled script. The script has one function for each
// pair of built-in number and argument count; it passes its arguments on to the built-in and
// returns its result, so a sequence of calls shares one run-time object (its text-file table).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/run_time_module.h"
#include "script/tests/test_values.h"
#include "testing/script_assembler.h"

namespace qv::script::testing {

// A readable form with numbers to ten digits: strings quoted, vectors in brackets.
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

class BuiltInCaller {
 public:
  // Each pair is a built-in number and the argument count a call passes.
  explicit BuiltInCaller(const std::vector<std::pair<uint16_t, uint32_t>>& signatures)
      : rtm_(RTMCreate(), RTMDestroy) {
    std::string listing = ".module builtins\n";
    for (const auto& [number, count] : signatures) {
      functions_[{number, count}] = static_cast<uint16_t>(functions_.size());
      listing += ".function f" + std::to_string(number) + "_" + std::to_string(count) + "\n";
      if (count > 0) listing += "args " + std::to_string(count) + "\n";
      listing += "push0\nrtop 0\n";
      for (uint32_t i = 0; i < count; ++i) listing += "pushloc " + std::to_string(i) + "\n";
      listing += "setn " + std::to_string(count) + "\next 0:" + std::to_string(number) +
                 "\naresult\nstore\nret " + std::to_string(count) + "\n";
    }
    qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
    EXPECT_TRUE(assembled.ok) << assembled.error;
    EXPECT_TRUE(rtm_->LoadBytes(assembled.Build()));
  }

  pcRunTimeModule* rtm() { return rtm_.get(); }

  Value Call(uint16_t number, const std::vector<Value>& arguments) {
    std::vector<pcVariable> raw;
    for (const Value& argument : arguments) raw.push_back(argument.v);
    Value result("not set");
    auto found = functions_.find({number, static_cast<uint32_t>(raw.size())});
    EXPECT_NE(found, functions_.end()) << "no function for built-in " << number << " with " << raw.size();
    if (found == functions_.end()) return result;
    EXPECT_TRUE(RTMExecute(rtm_.get(), found->second, raw.data(), static_cast<uint32_t>(raw.size()), &result.v));
    EXPECT_EQ(RTMLastErrNo(rtm_.get()), 0u);
    return result;
  }
  // The result in the readable form of Exact.
  std::string Text(uint16_t number, const std::vector<Value>& arguments) {
    Value result = Call(number, arguments);
    return Exact(&result.v);
  }

 private:
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm_;
  std::map<std::pair<uint16_t, uint32_t>, uint16_t> functions_;
};

// A call of a table: built-in, arguments, the expected result in the form of Exact.
struct BuiltInCall {
  uint16_t number;
  std::vector<Value> arguments;
  std::string expected;
};

// The signatures a table of calls needs.
inline std::vector<std::pair<uint16_t, uint32_t>> SignaturesOf(const std::vector<BuiltInCall>& calls) {
  std::vector<std::pair<uint16_t, uint32_t>> signatures;
  for (const BuiltInCall& call : calls) {
    std::pair<uint16_t, uint32_t> signature{call.number, static_cast<uint32_t>(call.arguments.size())};
    bool known = false;
    for (const auto& s : signatures) known = known || s == signature;
    if (!known) signatures.push_back(signature);
  }
  return signatures;
}

// Runs the calls in order through one script and checks each result.
inline void RunCalls(const std::vector<BuiltInCall>& calls) {
  BuiltInCaller caller(SignaturesOf(calls));
  for (size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(caller.Text(calls[i].number, calls[i].arguments), calls[i].expected)
        << "call " << i << ": built-in " << calls[i].number;
}

}  // namespace qv::script::testing
