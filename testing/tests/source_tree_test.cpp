/*
 * Builds a small file tree in a scratch directory, then checks which files the two listings return
 * from it, how file text is read and how lines are joined.
 */
#include "testing/source_tree.h"

#include <gtest/gtest.h>

#include "testing/scratch_directory.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

TEST(SourceTree, ListsTheProjectsSourcesInNameOrderWithoutTheBuildAndHiddenFoldersAtTheTop) {
  ScratchDirectory scratch;
  const fs::path root = scratch.path();
  // With an empty root, root / "model" would be a path relative to the working directory.
  ASSERT_FALSE(root.empty());
  for (const char* file : {"model/b.cpp", "model/a.h", "model/tests/a_test.cpp", "model/build/kept.c",
                           "model/.x/kept.h", "model/notes.md", "build/generated.cpp", ".git/hook.c", "top.cpp",
                           "CMakeLists.txt"})
    ASSERT_TRUE(WriteFileBelow(root, file, "// text\n")) << file;
  // Only the root's own build and .git drop out; model/build and model/.x stay. Order counts in
  // the comparison: '.' sorts before 'a'.
  const std::vector<fs::path> expected = {"model/.x/kept.h", "model/a.h", "model/b.cpp", "model/build/kept.c",
                                          "model/tests/a_test.cpp", "top.cpp"};
  EXPECT_EQ(ProjectSourceFiles(root), expected);
  const std::vector<fs::path> model_without_tests = {"a.h", "b.cpp", "build/kept.c", "notes.md"};
  // True leaves out a folder with its contents; paths are relative to model, hence "tests", not
  // "model/tests".
  const auto tests_and_hidden = [](const fs::path& relative) { return relative == "tests" || relative == ".x"; };
  EXPECT_EQ(FilesBelow(root / "model", tests_and_hidden), model_without_tests);
  EXPECT_EQ(FileText(root / "model/a.h"), "// text\n");
  // A missing file reads the same as an empty one.
  EXPECT_EQ(FileText(root / "missing.h"), "");
  EXPECT_EQ(JoinedLines({"a", "b"}), "a\nb\n");
}

}  // namespace
}  // namespace qv::testing
