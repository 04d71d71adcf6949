/*
 * Pins down how converter descriptions and ini menu files are turned into menu entries. Each test
 * writes small files into a scratch folder, reads them back through the loader under test and
 * checks order, entry kinds, completed commands and size limits. Menu files are followed from the
 * [Main] section into the sections its lines name, so the later tests check that loops, repeated
 * references and very long sections still end in a limited menu. The last test covers script names
 * and the setting that names the tools menu.
 */
#include "app/ui/extension_menus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/settings/settings.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and a test
// can read it at once. Binary mode keeps the line feeds as written.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Five names go in and three come out: notes.txt has the wrong extension and dir.cvt is a folder.
TEST(ConverterList, ReadsEveryCvtFileSortedByPathWithItsLanguageTexts) {
  testing::ScratchDirectory folder;
  Write(folder.File("b.cvt"), "[module]\ntype=Report\nDLL=/opt/split.so\n[english]\nmenu=Split...\ncaption=Split files\n");
  Write(folder.File("B.cvt"), "[module]\ntype=export\nDLL=x.so\n[english]\nmenu=Other\n");
  Write(folder.File("a.cvt"), "[module]\ntype=report\n[english]\nmenu=No module\n");
  Write(folder.File("notes.txt"), "[module]\ntype=report\n");
  std::filesystem::create_directory(folder.File("dir.cvt"));

  std::vector<ConvertFileItem> list = LoadConverterList(folder.path());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, folder.File("B.cvt"));  // upper case sorts first, byte by byte
  EXPECT_EQ(list[1].path, folder.File("a.cvt"));
  EXPECT_EQ(list[2].path, folder.File("b.cvt"));
  EXPECT_EQ(list[2].module, "/opt/split.so");
  EXPECT_EQ(list[2].menu, "Split...");
  EXPECT_EQ(list[2].caption, "Split files");
  // The type word is matched in any case: "Report" gives kind 1, while "export" gives 0.
  EXPECT_EQ(list[2].kind, 1);
  EXPECT_EQ(list[0].kind, 0);
  // A menu entry needs both a report type and a module; each of the first two files lacks one of
  // them.
  EXPECT_FALSE(HasMenuEntry(list[0]));  // not a report
  EXPECT_FALSE(HasMenuEntry(list[1]));  // no module
  EXPECT_TRUE(HasMenuEntry(list[2]));
  EXPECT_TRUE(LoadConverterList(folder.File("missing")).empty());
}

TEST(MenuFile, CommandsAreCompletedWithTheMenuFilesFolderUnlessAbsoluteOrAnEvaluation) {
  struct Case {
    const char* value;
    const char* command;
  } cases[] = {{"tools/run.sxw", "/doc/menus/tools/run.sxw"},
               {"manual.pdf", "/doc/menus/manual.pdf"},
               {"/opt/x.pdf", "/opt/x.pdf"},
               {"C:\\x.pdf", "C:\\x.pdf"},
               {"\\\\server\\x.pdf", "\\\\server\\x.pdf"},
               {">TractionPower tp.ini", ">TractionPower tp.ini"}};
  // Drive letters and double backslashes count as absolute here too, and a leading ">" keeps the
  // whole text as it is, so no folder is put in front of it.
  for (const Case& c : cases) EXPECT_EQ(CompleteMenuCommand("/doc/menus/index.ini", c.value), c.command) << c.value;
}

// The form of a line decides its kind: no "=" gives a disabled heading, a value starting with "<"
// an inert entry, a bracketed name a sub-menu, and other values a command. Blanks around captions
// and inside the brackets are dropped.
TEST(MenuFile, ProducesTheFourEntryKindsWithSubMenus) {
  testing::ScratchDirectory folder;
  const std::string file = folder.File("index.ini");
  Write(file,
        "[Main]\n"
        "  Heading  \n"
        "Inert = <nothing\n"
        "More = [ Sub ]\n"
        "Manual = manual.pdf\n"
        "[Sub]\n"
        "Run = job.sxw\n"
        "Loop = [Main]\n");
  std::vector<MenuEntry> entries = ReadMenuFile(file);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].caption, "Heading");
  EXPECT_EQ(entries[0].kind, MenuEntryKind::Disabled);
  EXPECT_EQ(entries[1].kind, MenuEntryKind::Inert);
  EXPECT_EQ(entries[2].kind, MenuEntryKind::SubMenu);
  EXPECT_EQ(entries[3].kind, MenuEntryKind::Command);
  EXPECT_EQ(entries[3].command, folder.File("manual.pdf"));
  // Positions count from 0 within the menu, and the heading and the inert entry take one as well.
  EXPECT_EQ(entries[3].position, 3);
  const std::vector<MenuEntry>& sub = entries[2].entries;
  ASSERT_EQ(sub.size(), 2u);
  EXPECT_EQ(sub[0].command, folder.File("job.sxw"));
  // A sub-menu naming a section open above it stays empty instead of nesting without end.
  EXPECT_EQ(sub[1].kind, MenuEntryKind::SubMenu);
  EXPECT_TRUE(sub[1].entries.empty());
  EXPECT_TRUE(ReadMenuFile(folder.File("missing.ini")).empty());
}

// Counts the entries of a menu at all depths: the menu of the test above gives 4 + 2 + 0 = 6.
size_t CountEntries(const std::vector<MenuEntry>& entries) {
  size_t count = entries.size();
  for (const MenuEntry& e : entries) count += CountEntries(e.entries);
  return count;
}

// Each section names the next one twice: read out in full, 20 lines would give two million entries.
TEST(MenuFile, SectionsNamedByManySubMenusGiveABoundedMenu) {
  testing::ScratchDirectory folder;
  const std::string file = folder.File("tools_eng.ini");
  std::string text = "[Main]\nA = [S1]\nB = [S1]\n";
  // Sections S1 to S19 each name their successor twice, and S20 ends the chain with a command. No
  // section names one above it, so the check for loops does not cut this menu short.
  for (int level = 1; level < 20; ++level)
    text += "[S" + std::to_string(level) + "]\nA = [S" + std::to_string(level + 1) + "]\nB = [S" +
            std::to_string(level + 1) + "]\n";
  text += "[S20]\nRun = job.sxw\n";
  Write(file, text);
  const std::vector<MenuEntry> entries = ReadMenuFile(file);
  ASSERT_EQ(entries.size(), 2u);
  // The upper bound is 4136, the entry limit plus a margin of two lines for each of the twenty
  // levels. The lower bound makes sure that the limit shortens the menu without emptying it.
  EXPECT_LE(CountEntries(entries), 4096u + 2 * 20);
  EXPECT_GT(CountEntries(entries), 1000u);
}

// A section of ten thousand lines gives a menu of its first 4096 entries: a file of hundreds of
// thousands would otherwise take minutes to build into the menu at the start.
TEST(MenuFile, AHugeSectionGivesItsFirstEntriesOnly) {
  testing::ScratchDirectory folder;
  const std::string file = folder.File("index.ini");
  std::string text = "[Main]\n";
  for (int i = 0; i < 10000; ++i) text += "Entry " + std::to_string(i) + " = job" + std::to_string(i) + ".sxw\n";
  Write(file, text);
  const std::vector<MenuEntry> entries = ReadMenuFile(file);
  ASSERT_EQ(entries.size(), 4096u);
  EXPECT_EQ(entries.front().caption, "Entry 0");
  // Numbering starts at 0, so the 4096th entry is number 4095: the start of the section is kept
  // and the rest dropped.
  EXPECT_EQ(entries.back().caption, "Entry 4095");
}

TEST(MenuFile, ScriptCommandsAndToolsMenuName) {
  EXPECT_TRUE(IsScriptCommand("/a/job.SXW"));
  EXPECT_TRUE(IsScriptCommand("/a/job.sx"));
  EXPECT_FALSE(IsScriptCommand("/a/job.sxx"));
  EXPECT_FALSE(IsScriptCommand("/a/readme"));

  testing::SettingsScope settings;
  EXPECT_EQ(ToolsMenuFile(), "");
  WriteSettingString("Options", "ToolsMenu", "tools");
  // A bare name is completed with "_eng.ini", while a full path that has its extension is taken
  // unchanged.
  EXPECT_EQ(ToolsMenuFile(), "tools_eng.ini");
  WriteSettingString("Options", "ToolsMenu", "/etc/menu.ini");
  EXPECT_EQ(ToolsMenuFile(), "/etc/menu.ini");
}

}  // namespace
}  // namespace qv::app
