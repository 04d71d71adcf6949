// Each folder's README names every header of the folder (tests and fuzz programs aside), so that a
// newcomer finds a unit from the README of its folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The headers below folder whose README text (every README.md below it) does not name them.
std::vector<std::string> UnnamedHeaders(const fs::path& folder) {
  std::string readmes;
  std::vector<fs::path> headers;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "tests" || name == "fuzz")) {
      it.disable_recursion_pending();
    } else if (name == "README.md") {
      readmes += ReadAll(it->path());
    } else if (it->is_regular_file() && it->path().extension() == ".h") {
      headers.push_back(it->path());
    }
  }
  std::vector<std::string> unnamed;
  for (const fs::path& header : headers) {
    if (readmes.find(header.filename().string()) == std::string::npos) {
      unnamed.push_back(fs::relative(header, folder.parent_path()).generic_string());
    }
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
    std::string list;
    for (const std::string& header : unnamed) list += "  " + header + "\n";
    EXPECT_TRUE(unnamed.empty()) << folder << "/README.md names none of:\n" << list;
  }
}

}  // namespace
}  // namespace qv
