/*
 * Checks that the table files of the two directories become one sorted list of names without
 * extension, and that listing a missing directory leaves the list as it was.
 */
#include "editor/pages/table_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/settings/settings.h"
#include "testing/settings_scope.h"

namespace qv::editor {
namespace {

TEST(TableFiles, EachNameOnceAsCalcSpellsIt) {
  qv::testing::SettingsScope settings;
  for (const char* dir : {"calc", "calcbin", "calc/folder.tab"}) std::filesystem::create_directories(settings.File(dir));
  for (const char* file : {"calc/Probe.tab", "calc/b.TAB", "calc/notes.txt", "calc/two.dots.tab", "calcbin/PROBE.tab",
                           "calcbin/a.tab", "calcbin/B.tab"}) {
    std::ofstream(settings.File(file)) << "[Table]\n";
  }
  ASSERT_TRUE(SetDirectory("Calc", settings.File("calc")));
  ASSERT_TRUE(SetDirectory("CalcBin", settings.File("calcbin")));
  // Calc's spellings "b" and "Probe" win over "B" and "PROBE" from the other directory; notes.txt
  // and the folder named folder.tab are left out.
  EXPECT_EQ(ListTableFiles(), (std::vector<std::string>{"", "a", "b", "Probe", "two.dots"}));

  std::vector<std::string> list{"x"};
  ListFiles(list, settings.File("missing"), ".tab");
  EXPECT_EQ(list, std::vector<std::string>{"x"});
}

}  // namespace
}  // namespace qv::editor
