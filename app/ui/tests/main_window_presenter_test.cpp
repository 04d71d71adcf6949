#include "app/ui/main_window_presenter.h"

#include <gtest/gtest.h>

#include "model/settings/settings.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

TEST(MainWindowPresenter, DocumentItemsFollowWhetherADocumentIsOpen) {
  bool script = false;
  MainWindowPresenter presenter([&] { return script; });
  for (const char* item : kDocumentItems) EXPECT_FALSE(presenter.View()[item].enabled) << item;
  presenter.UpdateMenuItems(1);
  for (const char* item : kDocumentItems) EXPECT_TRUE(presenter.View()[item].enabled) << item;
  // Items that need no document are never touched.
  EXPECT_EQ(presenter.View().Find("FileNewItem"), nullptr);
  // Script mode leaves the states as they are.
  script = true;
  presenter.UpdateMenuItems(0);
  EXPECT_TRUE(presenter.View()["FileSaveItem"].enabled);
}

// While Program Device searches its logger beside the window, nothing closes its document or the
// program and no other device command or script starts; afterwards every item is as before.
TEST(MainWindowPresenter, ADeviceSearchHoldsTheItemsThatWouldCloseItsDocument) {
  MainWindowPresenter presenter([] { return false; });
  presenter.UpdateMenuItems(2, true);
  for (const char* item : kItemsHeldBySearch) EXPECT_FALSE(presenter.View()[item].enabled) << item;
  EXPECT_TRUE(presenter.View()["FileSaveItem"].enabled);
  EXPECT_TRUE(presenter.View()["ChartMenuItem"].enabled);
  presenter.UpdateMenuItems(2);
  for (const char* item : kItemsHeldBySearch) EXPECT_TRUE(presenter.View()[item].enabled) << item;
}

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
    for (int i = 1; i <= 10; ++i) presenter.AddClosedFile("/d/f" + std::to_string(i) + ".krx");
    std::vector<std::string> captions = presenter.ClosedFileCaptions();
    ASSERT_EQ(captions.size(), 9u);
    EXPECT_EQ(captions.front(), "&1 /d/f10.krx");
    EXPECT_EQ(captions.back(), "&9 /d/f2.krx");
    presenter.StoreClosedFiles();
  }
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
  EXPECT_EQ(presenter.ClosedFileChosen("&1 /d/b.krx", [](const std::string&) { return true; }), "/d/b.krx");
  EXPECT_EQ(presenter.ClosedFiles().size(), 2u);
  EXPECT_EQ(presenter.ClosedFileChosen("&2 /d/a.krx", [](const std::string&) { return false; }), "");
  ASSERT_EQ(presenter.ClosedFiles().size(), 1u);
  EXPECT_EQ(presenter.ClosedFiles()[0], "/d/b.krx");
}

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
