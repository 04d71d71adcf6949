// Test support: a compiled script, written by the test assembler to a real file and loaded, whose
// functions each call one built-in with the arguments they were given and return its result. Tests
// call built-ins through it, so arguments and results pass the stack machine's external call as in
// any script, and the file and text-file tables live in one run-time object across calls.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "script/run_time_module.h"
#include "script/tests/test_values.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"

namespace qv::script::testing {

class BuiltInScript {
 public:
  // One function for each built-in number and each argument count from 0 to max_arguments.
  explicit BuiltInScript(const std::vector<uint16_t>& numbers, uint32_t max_arguments = 3)
      : rtm_(RTMCreate(), RTMDestroy) {
    std::string listing;
    uint32_t index = 0;
    for (uint16_t number : numbers) {
      for (uint32_t count = 0; count <= max_arguments; ++count) {
        functions_[{number, count}] = index++;
        listing += ".function f" + std::to_string(number) + "_" + std::to_string(count) + "\n";
        listing += "  push0\n  rtop 0\n";  // the result position: a fresh 0.0 above the arguments
        for (uint32_t i = 0; i < count; ++i) listing += "  pushloc " + std::to_string(i) + "\n";
        listing += "  setn " + std::to_string(count) + "\n";
        listing += "  ext 0:" + std::to_string(number) + "\n";
        listing += "  aresult\n  store\n";
        listing += "  ret " + std::to_string(count) + "\n";
      }
    }
    qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
    EXPECT_TRUE(assembled.ok) << assembled.error;
    path_ = scratch_.File("builtins.sx");
    std::string bytes = assembled.Build();
    std::ofstream(path_, std::ios::binary) << bytes;
    size_ = bytes.size();
    EXPECT_TRUE(RTMLoadFile(rtm_.get(), path_.c_str())) << rtm_->ErrorMessage(0);
  }

  // Calls built-in number with the arguments through the script and returns its result.
  Value Call(uint16_t number, const std::vector<Value>& arguments) {
    auto function = functions_.find({number, static_cast<uint32_t>(arguments.size())});
    EXPECT_NE(function, functions_.end()) << number << " with " << arguments.size() << " arguments";
    Value result("no result");
    if (function == functions_.end()) return result;
    std::vector<pcVariable> raw;
    for (const Value& argument : arguments) raw.push_back(*argument.get());
    EXPECT_TRUE(RTMExecute(rtm_.get(), static_cast<uint16_t>(function->second), raw.data(),
                           static_cast<uint32_t>(raw.size()), result.get()));
    EXPECT_EQ(RTMLastErrNo(rtm_.get()), 0u) << "built-in " << number;
    return result;
  }
  // The result in readable form (numbers in %g, strings quoted, vectors in brackets).
  std::string Show(uint16_t number, const std::vector<Value>& arguments) {
    Value result = Call(number, arguments);
    return testing::Show(result.get());
  }

  pcRunTimeModule* rtm() { return rtm_.get(); }
  const std::string& path() const { return path_; }
  size_t size() const { return size_; }

 private:
  qv::testing::ScratchDirectory scratch_;
  std::unique_ptr<pcRunTimeModule, decltype(&RTMDestroy)> rtm_;
  std::map<std::pair<uint16_t, uint32_t>, uint32_t> functions_;
  std::string path_;
  size_t size_ = 0;
};

// A string value of any bytes.
inline Value Bytes(std::string_view bytes) {
  Value value;
  tbSimpleString* s = tbSimpleStringCreateFromCharArray(bytes.data(), static_cast<uint32_t>(bytes.size()));
  pcbVariableAssignString(value.get(), s);
  tbSimpleStringDestroy(s);
  return value;
}

inline std::string StringOf(const Value& value) {
  if (value->tag != pcString) return "<not a string>";
  return std::string(SimpleStringText(value->string), SimpleStringLength(value->string));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Changes the process's current directory for one test and changes it back at the end.
class CurrentDirectoryScope {
 public:
  CurrentDirectoryScope() {
    std::unique_ptr<char, void (*)(void*)> current(::getcwd(nullptr, 0), std::free);
    if (current) saved_ = current.get();
  }
  ~CurrentDirectoryScope() {
    if (!saved_.empty() && ::chdir(saved_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << saved_;
  }
  CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
  CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;

 private:
  std::string saved_;
};

}  // namespace qv::script::testing
