// Test support: the listing of a driver script for the test assembler. The script writes "log: "
// and its argument (the parameter file's path) into the log file and returns the result.
#pragma once

#include <string>

namespace qv::testing {

inline std::string DriverListing(const std::string& log, int result) {
  return "  .module builtins\n  .string log \"" + log + "\"\n  .string mode \"wb\"\n  .string head \"log: \"\n"
         "  .number code " + std::to_string(result) + "\n  .global h\n  .global r\n"
         ".function main\n  args 1\n"
         "  push0\n  rtop 0\n  pushabs log\n  pushabs mode\n  setn 2\n  ext 0:100\n  popabs h\n"
         "  push0\n  rtop 0\n  pushabs h\n  pushabs head\n  setn 2\n  ext 0:103\n  popabs r\n"
         "  push0\n  rtop 0\n  pushabs h\n  pushloc 0\n  setn 2\n  ext 0:103\n  popabs r\n"
         "  push0\n  rtop 0\n  pushabs h\n  setn 1\n  ext 0:101\n  popabs r\n"
         "  aresult\n  pushabs code\n  store\n  ret 1\n";
}

}  // namespace qv::testing
