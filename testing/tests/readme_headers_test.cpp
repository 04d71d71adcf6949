// Each folder's README names every header of the folder (tests and fuzz programs aside), so that a
// newcomer finds a unit from the README of its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace qv
