// A double is written with 15 significant digits through FormatFifteenDigits, which falls back to 17
// digits where 15 would round a finite value beyond the double range (the largest double would read
// back as infinite). A "%.15g" or "%.14e" format written anywhere else skips that fallback: this test
// finds every one in the program's code (tests, benchmarks and test support aside).
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/source_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

bool IsProgramCode(const fs::path& file) {
  const std::string first = file.begin()->string();
  if (first == "testing" || first == "bench") return false;
  for (const fs::path& part : file)
    if (part == "tests" || part == "fuzz") return false;
  return true;
}

// A line that is a comment only ("// ... %.15g ..."): the formats may be named in words.
bool IsCommentLine(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line.compare(first, 2, "//") == 0;
}

TEST(NumberTextGuard, FifteenDigitFormatsGoThroughTheOneFunction) {
  const fs::path root = QV_SOURCE_DIR;
  const fs::path home = fs::path("platform") / "c_numbers.cpp";
  std::vector<std::string> faults;
  for (const fs::path& file : testing::ProjectSourceFiles(root)) {
    if (!IsProgramCode(file) || file == home) continue;
    std::istringstream in(testing::FileText(root / file));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (IsCommentLine(line)) continue;
      if (line.find("%.15g") != std::string::npos || line.find("%.14e") != std::string::npos)
        faults.push_back(file.string() + ":" + std::to_string(number) + ": " + line);
    }
  }
  EXPECT_TRUE(faults.empty()) << "write 15-digit numbers with FormatFifteenDigits:\n" << testing::JoinedLines(faults);
}

}  // namespace
}  // namespace qv
