// Includes point only down the dependency order: between the project's folders, and between the
// rooms of a folder (a folder lists its rooms, lowest first, as `set(qv_<folder>_rooms ...)` in its
// CMakeLists.txt). Test support (testing/, bench/, fuzz/ folders) may use everything; a test may use
// what its folder and room may, test support, and the test helpers of what it may use.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The folders each folder may include besides itself; testing/ and bench/ may include everything.
// A folder not listed here has no place in the order yet: what it includes is not judged, and no
// listed folder may include it.
const std::map<std::string, std::set<std::string>>& AllowedFolders() {
  static const std::map<std::string, std::set<std::string>> allowed = [] {
    const std::set<std::string> chain_model = {"platform", "tool"};
    const std::set<std::string> beside_model = {"platform", "tool", "model"};
    std::map<std::string, std::set<std::string>> a;
    a["platform"] = {};
    a["tool"] = {"platform"};
    a["model"] = chain_model;
    // gui: what every program's windows share; the run time and the client library stay free of it.
    a["gui"] = beside_model;
    a["script"] = beside_model;
    // The client library shares the device manager's bus names, and nothing else of it.
    a["devclient"] = {"platform", "tool", "model", "script", "devman/bus"};
    a["chart"] = {"platform", "tool", "model", "gui", "script", "devclient"};
    const std::set<std::string> top = {"platform", "tool", "model", "gui", "script", "devclient", "chart"};
    for (const char* gui : {"editor", "deviceops", "chartwin"}) {
      a[gui] = top;
      for (const char* other : {"editor", "deviceops", "chartwin"}) a[gui].insert(other);
    }
    // The card transfers use the pass-through service's client and the mount table reader.
    a["deviceops"].insert("devaccess");
    a["app"] = a["editor"];
    a["devaccess"] = beside_model;
    a["devman"] = {"platform", "tool", "model", "gui", "devaccess"};
    a["measlib"] = beside_model;
    a["candesc"] = {"platform", "tool", "model", "gui", "script"};
    a["language"] = {"platform", "tool", "model", "gui"};
    return a;
  }();
  return allowed;
}

bool IsTestSupportFolder(const std::string& folder) { return folder == "testing" || folder == "bench"; }

// The rooms of a folder, lowest first, from its CMakeLists.txt; empty for a folder without rooms.
std::vector<std::string> RoomsOf(const fs::path& root, const std::string& folder) {
  std::ifstream in(root / folder / "CMakeLists.txt");
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  std::smatch match;
  if (!std::regex_search(content, match, std::regex("set\\(qv_" + folder + "_rooms([^)]*)\\)"))) return {};
  std::vector<std::string> rooms;
  std::istringstream words(match[1].str());
  for (std::string word; words >> word;) rooms.push_back(word);
  return rooms;
}

struct SourcePlace {
  std::string folder;
  std::string room;    // empty outside the folder's rooms
  bool test = false;   // in a tests/ folder
  bool fuzz = false;   // in a fuzz/ folder
};

SourcePlace PlaceOf(const std::vector<std::string>& parts, const std::map<std::string, std::vector<std::string>>& rooms) {
  SourcePlace place;
  if (parts.empty()) return place;
  place.folder = parts[0];
  const auto it = rooms.find(place.folder);
  if (parts.size() > 2 && it != rooms.end() &&
      std::find(it->second.begin(), it->second.end(), parts[1]) != it->second.end()) {
    place.room = parts[1];
  }
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    place.test = place.test || parts[i] == "tests";
    place.fuzz = place.fuzz || parts[i] == "fuzz";
  }
  return place;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : fs::path(path)) parts.push_back(part.string());
  return parts;
}

int RoomRank(const std::vector<std::string>& rooms, const std::string& room) {
  const auto it = std::find(rooms.begin(), rooms.end(), room);
  // Parts of a roomed folder outside its rooms (its fuzz programs) sit above every room.
  return it == rooms.end() ? static_cast<int>(rooms.size()) : static_cast<int>(it - rooms.begin());
}

// Every include of a project header in the tree at root that points up the order, as
// "file:line: included path".
std::vector<std::string> FindUpwardIncludes(const fs::path& root) {
  std::map<std::string, std::vector<std::string>> rooms;
  std::set<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.empty() || name[0] == '.' || name == "build") continue;
    folders.insert(name);
    rooms[name] = RoomsOf(root, name);
  }
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<std::string> upward;
  for (const std::string& folder : folders) {
    for (auto it = fs::recursive_directory_iterator(root / folder); it != fs::recursive_directory_iterator(); ++it) {
      const std::string ext = it->path().extension().string();
      if (!it->is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".c")) continue;
      const std::string relative = fs::relative(it->path(), root).generic_string();
      const SourcePlace from = PlaceOf(Split(relative), rooms);
      // Test support may use everything; a folder without a place in the order yet is not judged.
      if (IsTestSupportFolder(from.folder) || from.fuzz || !AllowedFolders().count(from.folder)) continue;
      std::ifstream in(it->path());
      int line_number = 0;
      for (std::string line; std::getline(in, line);) {
        ++line_number;
        std::smatch match;
        if (!std::regex_search(line, match, include_line)) continue;
        const std::string included = match[1].str();
        const std::vector<std::string> parts = Split(included);
        if (parts.size() < 2 || !folders.count(parts[0])) continue;  // not one of the project's headers
        const SourcePlace to = PlaceOf(parts, rooms);
        bool ok;
        if (to.folder == from.folder) {
          // Within a folder: a room uses only the rooms up to its own; what lies outside the rooms
          // sits above them all.
          const std::vector<std::string>& order = rooms[from.folder];
          ok = order.empty() || RoomRank(order, to.room) <= RoomRank(order, from.room);
        } else {
          const auto allowed = AllowedFolders().find(from.folder);
          ok = allowed != AllowedFolders().end() &&
               (allowed->second.count(to.folder) != 0 || allowed->second.count(to.folder + "/" + parts[1]) != 0);
          if (!ok && from.test) ok = IsTestSupportFolder(to.folder);
        }
        if (!ok) upward.push_back(relative + ":" + std::to_string(line_number) + ": " + included);
      }
    }
  }
  return upward;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(IncludeOrder, ProjectIncludesPointOnlyDownTheOrder) {
  const std::vector<std::string> upward = FindUpwardIncludes(QV_SOURCE_DIR);
  EXPECT_TRUE(upward.empty()) << "includes pointing up the order:\n" << Joined(upward);
}

TEST(IncludeOrder, FindsUpwardIncludesBetweenFoldersAndBetweenRooms) {
  testing::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  ASSERT_FALSE(root.empty());
  auto write = [&](const std::string& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  };
  write("model/CMakeLists.txt", "set(qv_model_rooms base tff document)\n");
  write("tool/text.h", "#include \"platform/bytes.h\"\n#include \"model/base/value.h\"\n");
  write("platform/bytes.h", "#include <cstdint>\n");
  write("model/base/value.h", "#include \"tool/text.h\"\n#include \"model/tff/file.h\"\n");
  write("model/tff/file.h", "#include \"model/base/value.h\"\n#include \"model/tff/other.h\"\n");
  write("model/document/doc.cpp", "#include \"model/tff/file.h\"\n#include \"script/rtm.h\"\n");
  write("model/base/tests/value_test.cpp",
        "#include \"model/base/value.h\"\n#include \"testing/scratch.h\"\n#include \"model/document/tests/support.h\"\n");
  write("model/fuzz/all.cpp", "#include \"model/document/doc.h\"\n#include \"measlib/reader.h\"\n");
  write("script/rtm.h", "#include \"model/document/doc.h\"\n");
  write("measlib/reader.cpp", "#include \"script/rtm.h\"\n#include \"model/tff/file.h\"\n");
  write("testing/scratch.h", "#include \"script/rtm.h\"\n");
  write("newcomer/part.cpp", "#include \"script/rtm.h\"\n");
  write("platform/uses_newcomer.cpp", "#include \"newcomer/part.h\"\n");

  std::vector<std::string> upward = FindUpwardIncludes(root);
  std::sort(upward.begin(), upward.end());
  const std::vector<std::string> expected = {
      "measlib/reader.cpp:1: script/rtm.h",
      "model/base/tests/value_test.cpp:3: model/document/tests/support.h",
      "model/base/value.h:2: model/tff/file.h",
      "model/document/doc.cpp:2: script/rtm.h",
      "platform/uses_newcomer.cpp:1: newcomer/part.h",
      "tool/text.h:2: model/base/value.h",
  };
  EXPECT_EQ(upward, expected) << Joined(upward);
}

}  // namespace
}  // namespace qv
