// Includes point only down the order that testing/tests/include_order_table.txt gives: between the
// project's folders, and between the rooms of a folder. Every folder with code (test support aside)
// has its line in the table, which lists exactly the folders (or single rooms of them) that its code
// includes, no more and no fewer. Test support (testing/, bench/, fuzz/ folders) may use everything;
// a test may use what its folder and room may, test support, and the test helpers of what it may
// use. The includes form no cycle, neither between folders nor between rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/scratch_directory.h"
#include "testing/source_tree.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  for (const fs::path& part : fs::path(path)) parts.push_back(part.string());
  return parts;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The table of folders and rooms.
struct OrderTable {
  // What each listed folder may include besides itself: folders, and single rooms ("devman/bus").
  std::map<std::string, std::set<std::string>> allowed;
  // The rooms of each listed folder, lowest first; empty for a folder without rooms.
  std::map<std::string, std::vector<std::string>> rooms;
};

// Reads the table: a folder may include exactly what its line names.
OrderTable ReadOrderTable(const fs::path& file) {
  OrderTable table;
  std::istringstream in(testing::FileText(file));
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    const std::string folder = line.substr(0, colon);
    const size_t bar = line.find('|', colon);
    const std::vector<std::string> uses =
        Words(line.substr(colon + 1, bar == std::string::npos ? std::string::npos : bar - colon - 1));
    table.allowed[folder] = std::set<std::string>(uses.begin(), uses.end());
    table.rooms[folder] = bar == std::string::npos ? std::vector<std::string>{} : Words(line.substr(bar + 1));
  }
  return table;
}

bool IsTestSupportFolder(const std::string& folder) { return folder == "testing" || folder == "bench"; }

struct SourcePlace {
  std::string folder;
  std::string room;    // empty outside the folder's rooms
  bool test = false;   // in a tests/ folder
  bool fuzz = false;   // in a fuzz/ folder
};

// Where a file (its path split into parts) sits: in the longest room its path starts with; "." holds
// the files directly in the folder and its tests/.
SourcePlace PlaceOf(const std::vector<std::string>& parts, const OrderTable& table) {
  SourcePlace place;
  if (parts.empty()) return place;
  place.folder = parts[0];
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    place.test = place.test || parts[i] == "tests";
    place.fuzz = place.fuzz || parts[i] == "fuzz";
  }
  const auto rooms = table.rooms.find(place.folder);
  if (rooms == table.rooms.end()) return place;
  size_t longest = 0;
  for (const std::string& room : rooms->second) {
    if (room == ".") {
      if (parts.size() == 2 || parts[1] == "tests") place.room = room;
      continue;
    }
    const std::vector<std::string> room_parts = Split(room);
    if (room_parts.size() <= longest || parts.size() < room_parts.size() + 2) continue;
    if (std::equal(room_parts.begin(), room_parts.end(), parts.begin() + 1)) {
      place.room = room;
      longest = room_parts.size();
    }
  }
  return place;
}

int RoomRank(const std::vector<std::string>& rooms, const std::string& room) {
  const auto it = std::find(rooms.begin(), rooms.end(), room);
  // What lies outside a roomed folder's rooms sits above every room.
  return it == rooms.end() ? static_cast<int>(rooms.size()) : static_cast<int>(it - rooms.begin());
}

std::string NodeName(const SourcePlace& place) {
  return place.room.empty() ? place.folder : place.folder + "/" + place.room;
}

// The cycles of the graph, each once as "a -> b -> a", starting from its first node in name order.
std::vector<std::string> FindCycles(const std::map<std::string, std::set<std::string>>& edges) {
  std::vector<std::string> cycles;
  for (const auto& [start, unused] : edges) {
    // The shortest way back to start, breadth first, through nodes after start in name order only,
    // so that each cycle is found from its first node alone.
    std::map<std::string, std::string> came_from;
    std::vector<std::string> frontier = {start};
    bool found = false;
    while (!frontier.empty() && !found) {
      std::vector<std::string> next;
      for (const std::string& node : frontier) {
        const auto out = edges.find(node);
        if (out == edges.end() || found) continue;
        for (const std::string& to : out->second) {
          if (to == start) {
            std::string text = start;
            std::vector<std::string> path;
            for (std::string at = node; at != start; at = came_from[at]) path.insert(path.begin(), at);
            for (const std::string& step : path) text += " -> " + step;
            cycles.push_back(text + " -> " + start);
            found = true;
            break;
          }
          if (to < start || came_from.count(to)) continue;
          came_from[to] = node;
          next.push_back(to);
        }
      }
      frontier = next;
    }
  }
  return cycles;
}

struct IncludeFaults {
  std::vector<std::string> unlisted;  // folders with code and without a line in the table
  std::vector<std::string> upward;    // "file:line: included path"
  std::vector<std::string> unused;  // "folder: entry" the table allows and no code of the folder uses
  std::vector<std::string> cycles;  // between folders and between rooms, tests and test support left out
};

// Every include of a project header in the tree at root that points up the order, and the cycles
// the includes form between rooms and folders.
IncludeFaults FindIncludeFaults(const fs::path& root) {
  const OrderTable table = ReadOrderTable(root / "testing" / "tests" / "include_order_table.txt");
  std::set<std::string> folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && !name.empty() && name[0] != '.' && name != "build") folders.insert(name);
  }
  const std::regex include_line(R"(^\s*#\s*include\s*"([^"]+)\")");
  IncludeFaults faults;
  std::map<std::string, std::set<std::string>> edges;         // between rooms (and unroomed folders)
  std::map<std::string, std::set<std::string>> folder_edges;  // between folders
  std::map<std::string, std::set<std::string>> used;          // the table's entries each folder uses
  for (const fs::path& file : testing::ProjectSourceFiles(root)) {
    if (!file.has_parent_path()) continue;  // only the folders' files have a place in the order
    const std::string relative = file.generic_string();
    const SourcePlace from = PlaceOf(Split(relative), table);
    // Test support may use everything. A folder without a place in the order cannot be judged: it is
    // a fault of its own.
    if (IsTestSupportFolder(from.folder) || from.fuzz) continue;
    if (!table.allowed.count(from.folder)) {
      if (faults.unlisted.empty() || faults.unlisted.back() != from.folder) faults.unlisted.push_back(from.folder);
      continue;
    }
    std::istringstream in(testing::FileText(root / file));
    int line_number = 0;
    for (std::string line; std::getline(in, line);) {
      ++line_number;
      std::smatch match;
      if (!std::regex_search(line, match, include_line)) continue;
      const std::string included = match[1].str();
      const std::vector<std::string> parts = Split(included);
      if (parts.size() < 2 || !folders.count(parts[0])) continue;  // not one of the project's headers
      const SourcePlace to = PlaceOf(parts, table);
      bool ok;
      if (to.folder == from.folder) {
        const std::vector<std::string>& order = table.rooms.at(from.folder);
        ok = order.empty() || RoomRank(order, to.room) <= RoomRank(order, from.room);
      } else {
        const std::set<std::string>& allowed = table.allowed.at(from.folder);
        const std::string entry = allowed.count(to.folder) != 0 ? to.folder : NodeName(to);
        ok = allowed.count(entry) != 0 && (entry == to.folder || !to.room.empty());
        if (ok && !from.test) used[from.folder].insert(entry);
        if (!ok && from.test) ok = IsTestSupportFolder(to.folder);
      }
      if (!ok) faults.upward.push_back(relative + ":" + std::to_string(line_number) + ": " + included);
      if (!from.test && !to.test && !IsTestSupportFolder(to.folder) && NodeName(from) != NodeName(to)) {
        edges[NodeName(from)].insert(NodeName(to));
        if (from.folder != to.folder) folder_edges[from.folder].insert(to.folder);
      }
    }
  }
  for (const auto& [folder, allowed] : table.allowed) {
    for (const std::string& entry : allowed) {
      if (!used[folder].count(entry)) faults.unused.push_back(folder + ": " + entry);
    }
  }
  faults.cycles = FindCycles(folder_edges);
  for (const std::string& cycle : FindCycles(edges)) {
    if (std::find(faults.cycles.begin(), faults.cycles.end(), cycle) == faults.cycles.end()) {
      faults.cycles.push_back(cycle);
    }
  }
  std::sort(faults.cycles.begin(), faults.cycles.end());
  return faults;
}

TEST(IncludeOrder, ProjectIncludesPointOnlyDownTheOrderAndFormNoCycle) {
  const IncludeFaults faults = FindIncludeFaults(QV_SOURCE_DIR);
  EXPECT_TRUE(faults.unlisted.empty()) << "folders without a line in the table:\n"
                                       << testing::JoinedLines(faults.unlisted);
  EXPECT_TRUE(faults.upward.empty()) << "includes pointing up the order:\n" << testing::JoinedLines(faults.upward);
  EXPECT_TRUE(faults.unused.empty()) << "entries of the table no code uses:\n" << testing::JoinedLines(faults.unused);
  EXPECT_TRUE(faults.cycles.empty()) << "include cycles:\n" << testing::JoinedLines(faults.cycles);
}

TEST(IncludeOrder, FindsUnlistedFoldersUpwardIncludesUnusedEntriesAndCyclesBetweenFoldersAndBetweenRooms) {
  testing::ScratchDirectory scratch;
  const fs::path root = scratch.path();
  ASSERT_FALSE(root.empty());
  auto write = [&](const std::string& path, const std::string& text) {
    ASSERT_TRUE(testing::WriteFileBelow(root, path, text)) << path;
  };
  write("testing/tests/include_order_table.txt",
        "# folder: builds on | rooms\n"
        "platform:\n"
        "tool: platform\n"
        "model: tool platform | base tff document\n"
        "script: model\n"
        "measlib: model\n"
        "devman: model | bus link gui service gui/qt\n"
        "devclient: devman/bus\n"
        "app: | . ui\n"
        "editor: deviceops\n"
        "deviceops: editor\n"
        "lorbic: viewer | core qt\n"
        "viewer: lorbic\n");
  write("tool/text.h", "#include \"platform/bytes.h\"\n#include \"model/base/value.h\"\n");
  write("platform/bytes.h", "#include <cstdint>\n");
  write("model/base/value.h", "#include \"tool/text.h\"\n#include \"model/tff/file.h\"\n");
  write("model/tff/file.h", "#include \"model/base/value.h\"\n#include \"model/tff/other.h\"\n");
  write("model/document/doc.cpp",
        "#include \"model/tff/file.h\"\n#include \"script/rtm.h\"\n#include \"platform/bytes.h\"\n");
  write("model/base/tests/value_test.cpp",
        "#include \"model/base/value.h\"\n#include \"testing/scratch.h\"\n#include \"model/document/tests/support.h\"\n");
  write("model/fuzz/all.cpp", "#include \"model/document/doc.h\"\n#include \"measlib/reader.h\"\n");
  write("script/rtm.h", "#include \"model/document/doc.h\"\n");
  // What a used folder uses in turn is not allowed by that alone.
  write("measlib/reader.cpp",
        "#include \"script/rtm.h\"\n#include \"model/tff/file.h\"\n#include \"tool/text.h\"\n");
  write("testing/scratch.h", "#include \"script/rtm.h\"\n");
  write("newcomer/part.cpp", "#include \"script/rtm.h\"\n");
  write("platform/uses_newcomer.cpp", "#include \"newcomer/part.h\"\n");
  // Sub-rooms: gui/qt sits above service, which sits above gui; the program above every room.
  write("devman/gui/presenter.h", "#include \"devman/link/comm.h\"\n#include \"devman/service/main.h\"\n");
  write("devman/gui/qt/form.h", "#include \"devman/service/main.h\"\n#include \"devman/gui/presenter.h\"\n");
  write("devman/service/main.h", "#include \"devman/gui/qt/form.h\"\n#include \"devman/bus/names.h\"\n");
  write("devman/main.cpp", "#include \"devman/gui/qt/form.h\"\n");
  // One room of another folder, and nothing else of it.
  write("devclient/bus.cpp", "#include \"devman/bus/names.h\"\n#include \"devman/link/comm.h\"\n");
  // "." is the folder's own files and their tests, below ui/.
  write("app/shell.h", "#include \"app/ui/window.h\"\n");
  write("app/ui/window.h", "#include \"app/shell.h\"\n");
  write("app/tests/shell_test.cpp", "#include \"app/ui/window.h\"\n");
  // Folders that may use each other, and do.
  write("editor/page.h", "#include \"deviceops/readout.h\"\n");
  write("deviceops/readout.cpp", "#include \"editor/page.h\"\n");
  // A cycle between two folders that no two rooms form: one room uses the other folder, which uses
  // another room.
  write("lorbic/core/names.h", "#include \"viewer/view.h\"\n");
  write("viewer/view.cpp", "#include \"lorbic/qt/form.h\"\n");

  // Folders without code need no line.
  write("scripts/fuzz.sh", "#!/bin/sh\n");
  write("cmake/Build.cmake", "\n");

  IncludeFaults faults = FindIncludeFaults(root);
  EXPECT_EQ(faults.unlisted, std::vector<std::string>{"newcomer"}) << testing::JoinedLines(faults.unlisted);
  std::sort(faults.upward.begin(), faults.upward.end());
  const std::vector<std::string> expected_upward = {
      "app/shell.h:1: app/ui/window.h",
      "app/tests/shell_test.cpp:1: app/ui/window.h",
      "devclient/bus.cpp:2: devman/link/comm.h",
      "devman/gui/presenter.h:2: devman/service/main.h",
      "devman/service/main.h:1: devman/gui/qt/form.h",
      "measlib/reader.cpp:1: script/rtm.h",
      "measlib/reader.cpp:3: tool/text.h",
      "model/base/tests/value_test.cpp:3: model/document/tests/support.h",
      "model/base/value.h:2: model/tff/file.h",
      "model/document/doc.cpp:2: script/rtm.h",
      "platform/uses_newcomer.cpp:1: newcomer/part.h",
      "tool/text.h:2: model/base/value.h",
  };
  EXPECT_EQ(faults.upward, expected_upward) << testing::JoinedLines(faults.upward);
  EXPECT_EQ(faults.unused, std::vector<std::string>{"devman: model"}) << testing::JoinedLines(faults.unused);
  const std::vector<std::string> expected_cycles = {
      "app/. -> app/ui -> app/.",
      "deviceops -> editor -> deviceops",
      "devman/gui -> devman/service -> devman/gui/qt -> devman/gui",
      "devman/gui/qt -> devman/service -> devman/gui/qt",
      "lorbic -> viewer -> lorbic",
      "model -> script -> model",
      "model/base -> model/tff -> model/base",
      "model/document -> script -> model/document",
  };
  EXPECT_EQ(faults.cycles, expected_cycles) << testing::JoinedLines(faults.cycles);
}

}  // namespace
}  // namespace qv
