#include "platform/paths.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Paths, SplitsAndJoinsWithEitherSeparator) {
  EXPECT_EQ(JoinPath("/a/b/", "c.txt"), "/a/b/c.txt");
  EXPECT_EQ(JoinPath("/a\\b", "\\c.txt"), "/c.txt");
  EXPECT_EQ(JoinPath("", "c.txt"), "c.txt");
  EXPECT_EQ(JoinPath("/", "c"), "/c");
  EXPECT_EQ(FileNamePart("C:\\data\\x.krx"), "x.krx");
  EXPECT_EQ(DirectoryPart("dir\\sub/x.krx"), "dir/sub");
  EXPECT_EQ(DirectoryPart("/x"), "/");
  EXPECT_EQ(DirectoryPart("x"), "");
  EXPECT_EQ(ExtensionPart("a.b/c"), "");
  EXPECT_EQ(ExtensionPart("a/c.KRX"), ".KRX");
  EXPECT_EQ(ChangeExtension("a.b/c", ".krx"), "a.b/c.krx");
  EXPECT_EQ(ChangeExtension("a/c.txt", ".krx"), "a/c.krx");
  EXPECT_TRUE(HasExtension("x.CaN", ".can"));
  EXPECT_EQ(WithoutTrailingSeparator("/a/b//"), "/a/b");
  EXPECT_EQ(WithoutTrailingSeparator("/"), "/");
  EXPECT_EQ(AbsolutePath("/a/./b/../c"), "/a/c");
}

}  // namespace
}  // namespace qv
