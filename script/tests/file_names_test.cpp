// File names of the run time: path parts, joining, and the searches along extension and directory
// lists.
#include <gtest/gtest.h>

#include <fstream>

#include "script/file_names.h"
#include "testing/scratch_directory.h"

namespace {

using namespace qv::script;

// In every row the path part followed by the file name gives back the input, so only the path part
// tells "C:f.txt" from "C:\f.txt": both have the directory "C:", but the second keeps its
// separator in "C:\".
TEST(FileNames, PartsOfPaths) {
  struct Case {
    const char* path;
    const char* directory;
    // A letter with its colon or, for a network path, the server with its share.
    const char* drive;
    const char* fileName;
    // Starts at the last dot of the file name: "name.tar.gz" gives ".gz", while the dot in
    // "/home/u/s.d/x" belongs to a directory and gives no extension.
    const char* extension;
    const char* pathPart;
  } cases[] = {
      {"C:\\dir\\f.txt", "C:\\dir", "C:", "f.txt", ".txt", "C:\\dir\\"},
      {"C:\\f.txt", "C:", "C:", "f.txt", ".txt", "C:\\"},
      {"C:f.txt", "C:", "C:", "f.txt", ".txt", "C:"},
      {"\\f.txt", "", "", "f.txt", ".txt", "\\"},
      {"/home/u/s.d/x", "/home/u/s.d", "", "x", "", "/home/u/s.d/"},
      {"\\\\server\\share\\dir\\f.txt", "\\\\server\\share\\dir", "\\\\server\\share", "f.txt", ".txt",
       "\\\\server\\share\\dir\\"},
      {"\\\\server", "\\", "\\\\server", "server", "", "\\\\"},
      {"name.tar.gz", "", "", "name.tar.gz", ".gz", ""},
      {"", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(pcDirectoryOf(c.path), c.directory);
    EXPECT_EQ(pcDriveOf(c.path), c.drive);
    EXPECT_EQ(pcFileNameOf(c.path), c.fileName);
    EXPECT_EQ(pcExtensionOf(c.path), c.extension);
    EXPECT_EQ(pcPathOf(c.path), c.pathPart);
  }
}

TEST(FileNames, ChangeAndJoin) {
  EXPECT_EQ(pcChangeExtension("dir.d/x", ".sx"), "dir.d/x.sx");
  // An extension given without its dot gets one, but an empty extension still leaves the dot
  // behind, as the next check shows.
  EXPECT_EQ(pcChangeExtension("a/x.txt", "SLL"), "a/x.SLL");
  EXPECT_EQ(pcChangeExtension("x.txt", ""), "x.");
  // Joining keeps only the file name of the first argument, so "/old" is replaced, not nested.
  // With an empty directory the bare name is left.
  EXPECT_EQ(pcJoinPath("/old/io", "/lib"), "/lib/io");
  EXPECT_EQ(pcJoinPath("io", "/lib/"), "/lib/io");
  EXPECT_EQ(pcJoinPath("C:\\s\\io", ""), "io");
  EXPECT_EQ(pcFullPath(""), "");
  EXPECT_EQ(pcFullPath("/a/./b/../c"), "/a/c");
}

TEST(FileNames, SearchesTryEntriesInOrder) {
  qv::testing::ScratchDirectory dir;
  std::ofstream(dir.File("x")) << "";
  std::ofstream(dir.File("x.sx")) << "";
  std::ofstream(dir.File("y.sx")) << "";
  // The entry "*" stands for the name without any addition. Both x and x.sx exist here, so the
  // order of the list decides.
  EXPECT_EQ(pcFindFileWithExtensions(dir.File("x"), "*;.sx"), dir.File("x"));
  EXPECT_EQ(pcFindFileWithExtensions(dir.File("y"), "*;.sx"), dir.File("y.sx"));
  EXPECT_EQ(pcFindFileWithExtensions(dir.File("y"), "sx"), dir.File("y.sx"));
  EXPECT_EQ(pcFindFileWithExtensions(dir.File("y"), ""), "");
  EXPECT_EQ(pcFindFileWithExtensions(dir.File("z"), "*;.sx"), "");

  std::string sub = dir.File("lib");
  std::filesystem::create_directory(sub);
  std::ofstream(sub + "/io.SLL") << "";
  // Relies on the working directory holding no io or io.SLL, because the empty entry looks there
  // first.
  EXPECT_EQ(pcSearchPathList("io", "*;.SLL", ";" + sub), sub + "/io.SLL");
  // An empty first entry tries the name as given before any directory.
  EXPECT_EQ(pcSearchPathList(dir.File("x"), "*", ";" + sub), dir.File("x"));
  // Without an empty entry the name is looked for only inside the listed directories, and one that
  // does not exist is passed over.
  EXPECT_EQ(pcSearchPathList("x", "*", "/nowhere;" + dir.path()), dir.File("x"));
  EXPECT_EQ(pcSearchPathList("none", "*;.SLL", ";" + sub), "");

  // A directory of the name is not a file: the search goes on to the next candidate.
  std::filesystem::create_directory(dir.File("io"));
  std::ofstream(dir.File("io.SLL")) << "";
  EXPECT_EQ(pcFindFileWithExtensions(dir.File("io"), "*;.SLL"), dir.File("io.SLL"));
  EXPECT_EQ(pcSearchPathList("io", "*;.SLL", dir.path() + ";" + sub), dir.File("io.SLL"));
}

}  // namespace
