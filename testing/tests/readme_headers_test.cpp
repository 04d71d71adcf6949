// Each folder's README names every header of the folder (tests and fuzz programs aside), so that a
// newcomer finds a unit from the README of its folder; and the READMEs stand on their own in any
// clone: no link or path leads out of the repository or to the web.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_directory.h"
#include "testing/source_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The headers below folder whose README text (every README.md below it) does not name them.
std::vector<std::string> UnnamedHeaders(const fs::path& folder) {
  const std::vector<fs::path> files = testing::FilesBelow(folder, [](const fs::path& relative) {
    return relative.filename() == "tests" || relative.filename() == "fuzz";
  });
  std::string readmes;
  for (const fs::path& file : files)
    if (file.filename() == "README.md") readmes += testing::FileText(folder / file);
  std::vector<std::string> unnamed;
  for (const fs::path& file : files) {
    if (file.extension() == ".h" && readmes.find(file.filename().string()) == std::string::npos)
      unnamed.push_back((folder.filename() / file).generic_string());
  }
  return unnamed;
}

TEST(FolderReadmes, NameEveryHeaderOfTheirFolder) {
  const fs::path root = QV_SOURCE_DIR;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory() || !fs::exists(entry.path() / "README.md")) continue;
    const std::string folder = entry.path().filename().string();
    if (folder == "bench" || folder == "build" || folder[0] == '.') continue;
    const std::vector<std::string> unnamed = UnnamedHeaders(entry.path());
    EXPECT_TRUE(unnamed.empty()) << folder << "/README.md names none of:\n" << testing::JoinedLines(unnamed);
  }
}

// "README:line: target" for every link or path in the READMEs below root that leads out of root:
// a web address, or a relative path (in a link or between backticks) that climbs above root.
// Absolute paths are the installed system's, not links.
std::vector<std::string> LinksOutOfTheTree(const fs::path& root) {
  const std::regex target(R"(\]\(([^)]+)\)|`([^`\s]+)`|(https?://\S+))");
  std::vector<std::string> found;
  for (const fs::path& file : testing::FilesBelow(root, [](const fs::path& relative) {
         const std::string name = relative.filename().string();
         return !relative.has_parent_path() && (name == "build" || name[0] == '.');
       })) {
    if (file.filename() != "README.md") continue;
    std::istringstream text(testing::FileText(root / file));
    int number = 0;
    for (std::string line; std::getline(text, line);) {
      ++number;
      for (std::sregex_iterator it(line.begin(), line.end(), target), end; it != end; ++it) {
        const std::string path = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        const bool web = (*it)[3].matched;
        const fs::path resolved = (file.parent_path() / path).lexically_normal();
        const bool climbs = !web && !resolved.empty() && *resolved.begin() == "..";
        if (web || climbs)
          found.push_back(file.generic_string() + ":" + std::to_string(number) + ": " + (web ? (*it)[3].str() : path));
      }
    }
  }
  return found;
}

TEST(FolderReadmes, LeadNowhereOutsideTheRepository) {
  const std::vector<std::string> outside = LinksOutOfTheTree(QV_SOURCE_DIR);
  EXPECT_TRUE(outside.empty()) << "README links out of the repository:\n" << testing::JoinedLines(outside);
}

TEST(FolderReadmes, FindsLinksThatClimbOutOfTheTreeOrGoToTheWeb) {
  testing::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  ASSERT_FALSE(root.empty());
  ASSERT_TRUE(testing::WriteFileBelow(root, "gui/README.md",
                                      "Built as `../../notes/GUI.md` says; see `../chart/README.md` and\n"
                                      "[the notes](../../notes/CHART.md), `core/` and https://example.org/x.\n"));
  ASSERT_TRUE(testing::WriteFileBelow(root, "README.md", "`gui/README.md`, `/usr/share/quorvik`, `a/../../b`\n"));
  ASSERT_TRUE(testing::WriteFileBelow(root, "build/README.md", "`../../outside`\n"));
  const std::vector<std::string> expected = {
      "README.md:1: a/../../b",
      "gui/README.md:1: ../../notes/GUI.md",
      "gui/README.md:2: ../../notes/CHART.md",
      "gui/README.md:2: https://example.org/x.",
  };
  EXPECT_EQ(LinksOutOfTheTree(root), expected) << testing::JoinedLines(LinksOutOfTheTree(root));
}

}  // namespace
}  // namespace qv
