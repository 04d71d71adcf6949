/*
 * Checks how each special folder is resolved from environment variables, the home folder and the
 * user's XDG configuration, and how a placeholder at the start of a path is recognised. The two
 * folder tests change their variables through a SettingsScope and ask again after each change, so
 * every lookup has to see the current state. The placeholder test works on strings alone.
 */
#include "platform/special_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/settings_scope.h"

namespace qv {
namespace {

TEST(SpecialFolders, TempIsTheTemporaryFolderWithoutATrailingSeparator) {
  testing::SettingsScope scope;
  struct Case {
    const char* tmpdir;  // null: unset
    const char* expected;
  };
  for (const Case& c : {Case{"/var/tmp/", "/var/tmp"}, Case{"/var/tmp", "/var/tmp"}, Case{"/var/tmp//", "/var/tmp"},
                        Case{"", "/tmp"}, Case{nullptr, "/tmp"}, Case{"/", "/"}}) {
    // An empty TMPDIR must give /tmp just as an unset one does. Every trailing slash goes, so
    // "/var/tmp//" becomes "/var/tmp", but "/" stays because it is the whole path.
    scope.Set("TMPDIR", c.tmpdir ? std::optional<std::string>(c.tmpdir) : std::nullopt);
    EXPECT_EQ(SpecialFolderPath(SpecialFolder::kTemp), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
  }
}

TEST(SpecialFolders, AppDataAndDocumentsFollowTheXdgFolders) {
  testing::SettingsScope scope;
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kAppData), scope.Home() + "/.local/share");
  scope.Set("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kAppData), scope.Home() + "/.local/share");
  scope.Set("XDG_DATA_HOME", "/data/");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kAppData), "/data");

  // No documents folder is configured and none exists: it cannot be told.
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kMyDocuments), "");
  std::filesystem::create_directories(scope.Home() + "/Documents");
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kMyDocuments), scope.Home() + "/Documents");
  // The configured entry must win over the existing Documents folder, with $HOME expanded and the
  // trailing slash dropped. Papiere is not created here, so the answer may not depend on its
  // existence. The temporary stream closes at the end of this statement, before the lookup reads
  // the file.
  std::ofstream(scope.Home() + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                            << "XDG_DOCUMENTS_DIR=\"$HOME/Papiere/\"\n";
  EXPECT_EQ(SpecialFolderPath(SpecialFolder::kMyDocuments), scope.Home() + "/Papiere");
}

TEST(SpecialFolders, PlaceholdersAreRecognisedInAnyCase) {
  struct Case {
    const char* path;
    bool found;
    SpecialFolder folder;
    size_t length;
  };
  // The length counts both angle brackets: "<Temp>x" gives 6, the index of the x.
  for (const Case& c : {Case{"<Temp>x", true, SpecialFolder::kTemp, 6}, Case{"<TEMP>", true, SpecialFolder::kTemp, 6},
                        Case{"<appdata>\\a", true, SpecialFolder::kAppData, 9},
                        Case{"<MyDocuments>", true, SpecialFolder::kMyDocuments, 13}, Case{"<Temp", false, {}, 0},
                        Case{"x<Temp>", false, {}, 0}, Case{"", false, {}, 0}}) {
    SpecialFolder folder{};
    size_t length = 0;
    EXPECT_EQ(StartsWithSpecialFolder(c.path, folder, length), c.found) << c.path;
    if (c.found) {
      EXPECT_EQ(folder, c.folder) << c.path;
      EXPECT_EQ(length, c.length) << c.path;
    }
  }
}

}  // namespace
}  // namespace qv
