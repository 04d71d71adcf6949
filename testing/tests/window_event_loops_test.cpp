// The places that run an event loop on a window's thread, outside the wait facility
// (RunBesideWindowThread) and the modal display (gui/qt/modal_display.h), are the ones
// gui/README.md lists under "Event loops on the window's thread", each with why it stays: a new one
// fails here until it goes through the facility or is listed with its reason, and a listed one that
// is gone fails until its line goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/source_tree.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// How often the code runs an event loop: processEvents, and exec() of an event loop, a dialog, a
// menu or the application.
int EventLoops(const std::string& code) {
  static const std::regex loop(R"(\b(processEvents|exec)\s*\()");
  return static_cast<int>(std::distance(std::sregex_iterator(code.begin(), code.end(), loop), std::sregex_iterator()));
}

// Tests, benchmarks and test support drive the event loop themselves.
bool IsProgramCode(const fs::path& file) {
  const std::string top = file.begin()->string();
  if (top == "bench" || top == "testing") return false;
  for (const fs::path& part : file)
    if (part == "tests") return false;
  return true;
}

TEST(WindowEventLoops, EveryEventLoopOutsideTheWaitFacilityIsListedWithWhyItStays) {
  const fs::path root = QV_SOURCE_DIR;
  std::map<std::string, int> found;
  for (const fs::path& file : ProjectSourceFiles(root)) {
    if (!IsProgramCode(file)) continue;
    const int loops = EventLoops(CodeOnly(FileText(root / file)));
    if (loops > 0) found[file.generic_string()] = loops;
  }
  // The list: lines "- `file` (count): why it stays" in the README's section.
  std::map<std::string, int> listed;
  std::istringstream readme(FileText(root / "gui" / "README.md"));
  bool in_section = false;
  static const std::regex entry(R"(^- `([^`]+)` \((\d+)\): \S)");
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) in_section = line == "## Event loops on the window's thread";
    std::smatch match;
    if (in_section && std::regex_search(line, match, entry)) listed[match[1].str()] = std::stoi(match[2].str());
  }
  ASSERT_FALSE(listed.empty()) << "gui/README.md has no section \"Event loops on the window's thread\"";
  std::vector<std::string> faults;
  for (const auto& [file, loops] : found) {
    const auto it = listed.find(file);
    if (it == listed.end())
      faults.push_back(file + " runs " + std::to_string(loops) +
                       " event loop(s): wait through RunBesideWindows, or list it in gui/README.md with why it stays");
    else if (it->second != loops)
      faults.push_back(file + " runs " + std::to_string(loops) + " event loop(s), gui/README.md lists " +
                       std::to_string(it->second));
  }
  for (const auto& [file, loops] : listed)
    if (!found.count(file)) faults.push_back(file + " is listed in gui/README.md but runs no event loop");
  EXPECT_TRUE(faults.empty()) << JoinedLines(faults);
}

}  // namespace
}  // namespace qv::testing
