/*
 * Exercises the main window's decisions without a window: which menu items are enabled, how a
 * document to open is named and loaded, and the list of recently closed files. A presenter gets a
 * callback that tells whether a script is running, and menu states are read back through its View.
 * The closed files pass from one presenter to another only through StoreClosedFiles and
 * LoadClosedFiles, so tests of a restart use two presenters on the same settings.
 */
#include "app/ui/main_window_presenter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "model/settings/settings.h"
#include "platform/paths.h"
#include "platform/desktop_text.h"
#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

TEST(MainWindowPresenter, DocumentItemsFollowWhetherADocumentIsOpen) {
  bool script = false;
  // The callback captures the flag by reference, so setting it later switches this same presenter
  // to script mode.
  MainWindowPresenter presenter([&] { return script; });
  for (const char* item : kDocumentItems) EXPECT_FALSE(presenter.View()[item].enabled) << item;
  presenter.UpdateMenuItems(1);
  for (const char* item : kDocumentItems) EXPECT_TRUE(presenter.View()[item].enabled) << item;
  // Items that need no document are never touched.
  EXPECT_EQ(presenter.View().Find("FileNewItem"), nullptr);
  // Script mode leaves the states as they are.
  script = true;
  // Outside script mode a count of 0 would disable the save item; here it has to stay as the count
  // of 1 left it.
  presenter.UpdateMenuItems(0);
  EXPECT_TRUE(presenter.View()["FileSaveItem"].enabled);
}

// While Program Device searches its logger beside the window, nothing closes its document or the
// program and no other device command or script starts; afterwards every item is as before.
TEST(MainWindowPresenter, ADeviceSearchHoldsTheItemsThatWouldCloseItsDocument) {
  MainWindowPresenter presenter([] { return false; });
  // The second argument says that a search is running. The document count stays 2 in both calls,
  // so only the search can explain the difference.
  presenter.UpdateMenuItems(2, true);
  for (const char* item : kItemsHeldBySearch) EXPECT_FALSE(presenter.View()[item].enabled) << item;
  EXPECT_TRUE(presenter.View()["FileSaveItem"].enabled);
  EXPECT_TRUE(presenter.View()["ChartMenuItem"].enabled);
  presenter.UpdateMenuItems(2);
  for (const char* item : kItemsHeldBySearch) EXPECT_TRUE(presenter.View()[item].enabled) << item;
}

// An empty name gives a numbered, untitled document with nothing to load. A krx file, in any case,
// keeps its own name. Another file is loaded from its own path but stays untitled, under a caption
// with ".krx" added.
TEST(MainWindowPresenter, NewDocumentsAreNumberedAndForeignFilesGetAKrxCaption) {
  MainWindowPresenter presenter([] { return false; });
  DocumentTarget first = presenter.PrepareDocument("");
  DocumentTarget second = presenter.PrepareDocument("");
  EXPECT_EQ(first.caption, "NONAME1");
  EXPECT_EQ(second.caption, "NONAME2");
  EXPECT_TRUE(first.untitled);
  EXPECT_FALSE(first.load);

  DocumentTarget krx = presenter.PrepareDocument("/data/run.KRX");
  EXPECT_EQ(krx.caption, "/data/run.KRX");
  EXPECT_TRUE(krx.load);
  EXPECT_FALSE(krx.untitled);

  DocumentTarget xy = presenter.PrepareDocument("/data/curve.xy");
  EXPECT_EQ(xy.file, "/data/curve.xy");
  EXPECT_EQ(xy.caption, "/data/curve.xy.krx");
  EXPECT_TRUE(xy.load);
  EXPECT_TRUE(xy.untitled);
  EXPECT_EQ(presenter.UntitledCounter(), 3);
}

TEST(MainWindowPresenter, ClosedFilesKeepNineNewestFirstAndSurviveInTheSettings) {
  testing::SettingsScope settings;
  {
    MainWindowPresenter presenter([] { return false; });
    // Ten files go into a list of nine, so f1, the oldest, falls out.
    for (int i = 1; i <= 10; ++i) presenter.AddClosedFile("/d/f" + std::to_string(i) + ".krx");
    std::vector<std::string> captions = presenter.ClosedFileCaptions();
    ASSERT_EQ(captions.size(), 9u);
    // Captions run from newest to oldest and carry a numbered menu shortcut, whereas ClosedFiles
    // below holds the same names from oldest to newest.
    EXPECT_EQ(captions.front(), "&1 /d/f10.krx");
    EXPECT_EQ(captions.back(), "&9 /d/f2.krx");
    presenter.StoreClosedFiles();
  }
  // The first presenter is gone by now, so these names can only come from the settings.
  MainWindowPresenter reloaded([] { return false; });
  reloaded.LoadClosedFiles();
  ASSERT_EQ(reloaded.ClosedFiles().size(), 9u);
  EXPECT_EQ(reloaded.ClosedFiles().front(), "/d/f2.krx");
  EXPECT_EQ(reloaded.ClosedFiles().back(), "/d/f10.krx");
}

TEST(MainWindowPresenter, ChosenClosedFileOpensWhenItExistsAndIsDroppedWhenGone) {
  MainWindowPresenter presenter([] { return false; });
  presenter.AddClosedFile("/d/a.krx");
  presenter.AddClosedFile("/d/b.krx");
  // The choice arrives as the caption, so the "&1 " prefix has to be taken off before the name is
  // probed. A file that exists is returned and stays listed.
  EXPECT_EQ(presenter.ClosedFileChosen("&1 /d/b.krx", [](const std::string&) { return true; }), "/d/b.krx");
  EXPECT_EQ(presenter.ClosedFiles().size(), 2u);
  // A file that is gone gives an empty name and leaves the list, so the caller has nothing to
  // open.
  EXPECT_EQ(presenter.ClosedFileChosen("&2 /d/a.krx", [](const std::string&) { return false; }), "");
  ASSERT_EQ(presenter.ClosedFiles().size(), 1u);
  EXPECT_EQ(presenter.ClosedFiles()[0], "/d/b.krx");
}

// A closed file in a folder named with ü, 測定 and 🚗: listed as spelled, found when chosen after a
// restart.
TEST(MainWindowPresenter, AClosedFileNamedBeyondTheCodePageIsListedAndFoundAfterARestart) {
  testing::SettingsScope settings;
  qv::testing::ScratchDirectory scratch;
  const std::string folder = scratch.File("Karte \xC3\xBC \xE6\xB8\xAC\xE5\xAE\x9A \xF0\x9F\x9A\x97");
  std::filesystem::create_directories(folder);
  // The literal is split because a hex escape takes in every hex digit after it: without the
  // break, the f of "fstand" would become part of \xBC.
  const std::string file = folder + "/Pr\xC3\xBC" "fstand \xF0\x9F\x9A\x97.krx";
  std::ofstream(file) << "x";
  {
    MainWindowPresenter presenter([] { return false; });
    presenter.AddClosedFile(file);
    presenter.StoreClosedFiles();
  }
  MainWindowPresenter reloaded([] { return false; });
  reloaded.LoadClosedFiles();
  ASSERT_EQ(reloaded.ClosedFileCaptions().size(), 1u);
  const std::string caption = reloaded.ClosedFileCaptions()[0];
  // The caption is held in the form used for kept text, so it is converted to UTF-8 before the
  // comparison, while the chosen name below comes back as UTF-8 directly.
  EXPECT_EQ(Utf8FromKeptText(caption), "&1 " + file);
  EXPECT_EQ(reloaded.ClosedFileChosen(caption, [](const std::string& name) { return FileExists(name); }), file);
}

// The section has to stay empty even though a file was added and storing was asked for.
TEST(MainWindowPresenter, ScriptModeShowsNoClosedFilesAndStoresNothing) {
  testing::SettingsScope settings;
  MainWindowPresenter presenter([] { return true; });
  presenter.AddClosedFile("/d/a.krx");
  EXPECT_TRUE(presenter.ClosedFileCaptions().empty());
  presenter.StoreClosedFiles();
  EXPECT_TRUE(ReadSettingSection(kClosedFilesSection).empty());
}

}  // namespace
}  // namespace qv::app
