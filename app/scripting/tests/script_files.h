// Test support for the script host's tests: compiled scripts written from listings into a scratch
// folder, and the script error boxes the scripted user interface recorded.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"
#include "testing/script_assembler.h"

namespace qv::app::testing {

// Writes the assembled listing to the file and returns its path.
inline std::string WriteListing(const qv::testing::ScratchDirectory& dir, const std::string& name,
                                std::string_view listing) {
  qv::testing::AssembledListing assembled = qv::testing::AssembleListing(listing);
  EXPECT_TRUE(assembled.ok) << assembled.error;
  std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary) << assembled.Build();
  return path;
}

// The texts of the message boxes shown so far.
inline std::vector<std::string> BoxTexts(const ScriptedUserInterface& ui) {
  std::vector<std::string> texts;
  for (const ScriptedUserInterface::Shown& shown : ui.shown()) texts.push_back(shown.text);
  return texts;
}

// A script whose entry function returns the number of arguments it got.
inline constexpr std::string_view kCountArguments = R"(
    .module builtins
  .function main
    argsvec 1       ; every argument in one array
    aloc 0
    pusha 17        ; its length
    aresult
    store
    ret 1
)";

// A script whose entry function returns its one argument as it is.
inline constexpr std::string_view kEchoArgument = R"(
    .module builtins
  .function main
    args 1
    aresult
    pushloc 0
    store
    ret 1
)";

// A script whose function 0 passes its `arguments` arguments to KORAX function `function` and
// returns what that gave.
inline std::string CallHost(uint32_t function, uint32_t arguments, uint32_t needs = 109) {
  std::string listing = "  .module builtins\n  .module KORAX " + std::to_string(needs) + "\n.function main\n";
  listing += "  args " + std::to_string(arguments) + "\n  push0\n  rtop 0\n";
  for (uint32_t i = 0; i < arguments; ++i) listing += "  pushloc " + std::to_string(i) + "\n";
  listing += "  setn " + std::to_string(arguments) + "\n  ext KORAX:" + std::to_string(function) + "\n";
  return listing + "  aresult\n  store\n  ret " + std::to_string(arguments) + "\n";
}

}  // namespace qv::app::testing
