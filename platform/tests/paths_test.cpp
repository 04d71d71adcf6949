/*
 * Checks the path helpers in two groups. The first works on text alone and takes both slash and
 * backslash as separators. The second asks the file system: whether a regular file exists, whether
 * a folder takes a new file, and where a program's data lies. Those tests build their own folders
 * and links in a scratch directory.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/desktop_text.h"
#include "testing/node_holders.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

TEST(Paths, SplitsAndJoinsWithEitherSeparator) {
  EXPECT_EQ(JoinPath("/a/b/", "c.txt"), "/a/b/c.txt");
  // A second part that starts with a separator is rooted and replaces the first part whole.
  EXPECT_EQ(JoinPath("/a\\b", "\\c.txt"), "/c.txt");
  EXPECT_EQ(JoinPath("", "c.txt"), "c.txt");
  EXPECT_EQ(JoinPath("/", "c"), "/c");
  EXPECT_EQ(FileNamePart("C:\\data\\x.krx"), "x.krx");
  // Backslashes come back as slashes in the result.
  EXPECT_EQ(DirectoryPart("dir\\sub/x.krx"), "dir/sub");
  EXPECT_EQ(DirectoryPart("/x"), "/");
  EXPECT_EQ(DirectoryPart("x"), "");
  // A dot in a folder's name starts no extension, so ChangeExtension below appends to a.b/c
  // instead of cutting it.
  EXPECT_EQ(ExtensionPart("a.b/c"), "");
  EXPECT_EQ(ExtensionPart("a/c.KRX"), ".KRX");
  EXPECT_EQ(ChangeExtension("a.b/c", ".krx"), "a.b/c.krx");
  EXPECT_EQ(ChangeExtension("a/c.txt", ".krx"), "a/c.krx");
  EXPECT_TRUE(HasExtension("x.CaN", ".can"));
  EXPECT_EQ(WithoutTrailingSeparator("/a/b//"), "/a/b");
  // The root keeps its separator, since without it nothing would be left.
  EXPECT_EQ(WithoutTrailingSeparator("/"), "/");
  EXPECT_EQ(AbsolutePath("/a/./b/../c"), "/a/c");
}

// Only a regular file exists as a file; a link is followed to what it names.
TEST(Paths, FileExistsOnlyForRegularFiles) {
  testing::ScratchDirectory dir;
  std::ofstream(dir.File("file")) << "x";
  ASSERT_EQ(::symlink(dir.File("file").c_str(), dir.File("link").c_str()), 0);
  ASSERT_EQ(::symlink(dir.File("gone").c_str(), dir.File("dangling").c_str()), 0);
  EXPECT_TRUE(FileExists(dir.File("file")));
  EXPECT_TRUE(FileExists(dir.File("link")));
  EXPECT_FALSE(FileExists(dir.File("dangling")));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_FALSE(FileExists(""));
}

// A save needs a folder that takes a new file: a missing folder and one the user may not write are named.
TEST(Paths, AFileCannotBeSavedInAFolderThatTakesNoFile) {
  testing::ScratchDirectory dir;
  EXPECT_EQ(WhyFileCannotBeSaved(dir.File("ü.krx")), "");
  EXPECT_EQ(WhyFileCannotBeSaved(dir.File("gone/x.krx")),
            "The folder " + dir.File("gone") + " does not take new files (No such file or directory): choose another folder.");
  std::filesystem::create_directory(dir.File("locked 測定"));
  // The other user must be able to pass through the scratch folder, or the check would fail there
  // and not at the locked folder.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
  std::filesystem::permissions(dir.File("locked 測定"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                         std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  // Permission bits do not stop root from creating files, so the question is asked as a normal
  // user. The locked folder may be read and entered by others but not written, which gives
  // "Permission denied".
  const std::optional<std::string> why = testing::AsNormalUser([&] { return WhyFileCannotBeSaved(dir.File("locked 測定/🚗.krx")); });
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "The folder " + TextFromDesktopName(DesktopName(dir.File("locked 測定"))) + " does not take new files (Permission denied): choose another folder.");
}

// Data files lie in share/quorvik beside the programs' bin/ (an install, the build tree), else beside
// the program itself.
TEST(Paths, DataFilesComeFromShareQuorvikBesideTheProgramsFolderElseFromThatFolder) {
  testing::ScratchDirectory dir;
  // install/bin has a share/quorvik beside it, while plain has none and so serves as its own data
  // folder.
  std::filesystem::create_directories(dir.File("install/bin"));
  std::filesystem::create_directories(dir.File("install/share/quorvik"));
  std::filesystem::create_directories(dir.File("plain"));
  EXPECT_EQ(DataDirectoryFor(dir.File("install/bin")), dir.File("install/share/quorvik"));
  // The program's folder is exchanged for its data folder and the last name is kept.
  EXPECT_EQ(ProgramDataPath(dir.File("install/bin/qvdevman")), dir.File("install/share/quorvik/qvdevman"));
  EXPECT_EQ(DataDirectoryFor(dir.File("plain")), dir.File("plain"));
  EXPECT_EQ(ProgramDataPath(dir.File("plain/wexla")), dir.File("plain/wexla"));
}

}  // namespace
}  // namespace qv
