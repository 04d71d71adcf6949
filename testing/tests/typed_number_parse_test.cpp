// A number typed into a field is read by gui::ParseTypedNumber and nothing else: every other way of
// reading a number from text in the folders with windows is listed in
// testing/tests/typed_number_parse_table.txt with what its text is, and a new one fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "testing/scratch_directory.h"
#include "testing/source_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The folders and rooms whose code has windows a user types numbers into.
const char* const kWindowFolders[] = {"app/ui/",    "candesc/", "chartwin/", "deviceops/",
                                      "devman/gui/", "editor/", "gui/",      "language/"};

// The ways of reading a number from text besides the one parse: the C and C++ libraries', the
// platform's C-locale wrappers, Qt's, and the lenient reading of files.
const std::regex& OtherParse() {
  static const std::regex pattern(
      R"(\b(StrToNumber|strto(l|ul|ll|ull|d|f|ld)|sto(i|l|ul|ll|ull|d|f|ld)|ato(i|l|ll|f)|sscanf|from_chars|)"
      R"(StrTo(DoubleC|UInt32C|Int32C|LongC|ULongC)|to(Int|UInt|Long|ULong|LongLong|ULongLong|Short|UShort|Double|Float))\s*\()");
  return pattern;
}

using Place = std::pair<std::string, std::string>;  // file, function

struct ParseFaults {
  std::vector<std::string> added;    // more calls than the table lists
  std::vector<std::string> removed;  // fewer calls than the table lists
};

std::map<Place, int> ReadTable(const fs::path& file) {
  std::map<Place, int> table;
  std::istringstream in(testing::FileText(file));
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 1));
    std::string function;
    int count = 0;
    fields >> function >> count;
    table[{line.substr(0, colon), function}] = count;
  }
  return table;
}

bool InWindowFolder(const fs::path& file) {
  const std::string path = file.generic_string();
  for (const char* folder : kWindowFolders)
    if (path.starts_with(folder)) return true;
  return false;
}

// Whether the line may hold a call of OtherParse at all: the expression is tried only there.
bool MayHoldParse(const std::string& line) {
  if (line.find('(') == std::string::npos) return false;
  for (const char* part : {"StrTo", "strto", "sto", "ato", "scanf", "from_chars", "toInt", "toUInt", "toLong",
                           "toULong", "toShort", "toUShort", "toDouble", "toFloat"})
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// Test code, fuzzing and the one parse itself read numbers as they please.
bool PassedOver(const fs::path& file) {
  for (const fs::path& part : file)
    if (part == "tests" || part == "fuzz") return true;
  const std::string path = file.generic_string();
  return path.starts_with("gui/core/str_to_number.");
}

ParseFaults FindParseFaults(const fs::path& root) {
  const std::map<Place, int> table = ReadTable(root / "testing" / "tests" / "typed_number_parse_table.txt");
  std::map<Place, int> found;
  for (const fs::path& file : testing::ProjectSourceFiles(root)) {
    if (!file.has_parent_path() || !InWindowFolder(file) || PassedOver(file)) continue;
    std::istringstream in(testing::FileText(root / file));
    for (std::string line; std::getline(in, line);) {
      if (const size_t comment = line.find("//"); comment != std::string::npos) line.resize(comment);
      if (!MayHoldParse(line)) continue;
      for (std::sregex_iterator m(line.begin(), line.end(), OtherParse()), end; m != end; ++m)
        ++found[{file.generic_string(), (*m)[1].str()}];
    }
  }
  ParseFaults faults;
  for (const auto& [place, count] : found) {
    const auto listed = table.find(place);
    const int allowed = listed == table.end() ? 0 : listed->second;
    if (count > allowed)
      faults.added.push_back(place.first + ": " + place.second + " " + std::to_string(count) + " (listed " +
                             std::to_string(allowed) + ")");
  }
  for (const auto& [place, count] : table) {
    const auto there = found.find(place);
    const int remaining = there == found.end() ? 0 : there->second;
    if (remaining < count)
      faults.removed.push_back(place.first + ": " + place.second + " " + std::to_string(remaining) + " (listed " +
                               std::to_string(count) + ")");
  }
  return faults;
}

TEST(TypedNumberParse, OnlyTheListedPlacesReadNumbersAnotherWay) {
  const ParseFaults faults = FindParseFaults(QV_SOURCE_DIR);
  EXPECT_TRUE(faults.added.empty())
      << "numbers read from text without gui::ParseTypedNumber (a typed number goes through it; text no "
         "user typed is listed in testing/tests/typed_number_parse_table.txt):\n"
      << testing::JoinedLines(faults.added);
  EXPECT_TRUE(faults.removed.empty()) << "places the table lists that hold fewer calls now:\n"
                                      << testing::JoinedLines(faults.removed);
}

TEST(TypedNumberParse, FindsNewCallsAndListedOnesThatWentAway) {
  testing::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  ASSERT_FALSE(root.empty());
  auto write = [&](const std::string& path, const std::string& text) {
    ASSERT_TRUE(testing::WriteFileBelow(root, path, text)) << path;
  };
  write("testing/tests/typed_number_parse_table.txt",
        "# file: function count | what\n"
        "editor/catalog.cpp: StrToNumber 1 | the catalog file\n"
        "chartwin/layout.cpp: StrToDoubleC 2 | the layout file\n");
  write("editor/catalog.cpp", "double a = gui::StrToNumber(text);\n");
  write("editor/page.cpp",
        "int n = std::stoi(text);  // a new one\n"
        "int q = edit->text().toInt(&ok);\n"
        "// gui::StrToNumber(x) in a comment is none\n"
        "double d = gui::ParseTypedNumber(text).value_or(0);\n");
  write("chartwin/layout.cpp", "double mm = StrToDoubleC(word.c_str(), &end);\n");
  // Tests, the one parse itself, and folders without windows are passed over.
  write("editor/tests/page_test.cpp", "int n = std::atoi(text);\n");
  write("gui/core/str_to_number.cpp", "double StrToNumber(std::string_view text) { return strtod(p); }\n");
  write("model/file.cpp", "long n = strtol(p, nullptr, 10);\n");

  const ParseFaults faults = FindParseFaults(root);
  EXPECT_EQ(faults.added, (std::vector<std::string>{"editor/page.cpp: stoi 1 (listed 0)",
                                                    "editor/page.cpp: toInt 1 (listed 0)"}));
  EXPECT_EQ(faults.removed, std::vector<std::string>{"chartwin/layout.cpp: StrToDoubleC 1 (listed 2)"});
}

}  // namespace
}  // namespace qv
