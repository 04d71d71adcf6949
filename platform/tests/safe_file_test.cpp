#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/scratch_directory.h"

namespace qv {
namespace {

class SafeFile : public ::testing::Test {
 protected:
  qv::testing::ScratchDirectory scratch_;
  const std::string& dir_ = scratch_.path();
};

TEST_F(SafeFile, ReplacesContentAndLeavesNoTemporaryFile) {
  std::string path = dir_ + "/doc.bin";
  ASSERT_TRUE(ReplaceFileContents(path, std::string("old\0data", 8)));
  ASSERT_TRUE(ReplaceFileContents(path, "new"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes, "new");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(SafeFile, FailureKeepsTheOldFile) {
  std::string path = dir_ + "/doc.bin";
  ASSERT_TRUE(ReplaceFileContents(path, "old"));
  {
    FileReplacement replacement(path);
    ASSERT_TRUE(replacement.WriteAll("half"));
    // Dropped without Commit, as when a writer fails half-way.
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes, "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);

  std::string error;
  EXPECT_FALSE(ReplaceFileContents(dir_ + "/missing/doc.bin", "x", &error));
  EXPECT_NE(error.find("missing"), std::string::npos);
  EXPECT_FALSE(ReadWholeFile(dir_ + "/none", bytes, &error));
}

}  // namespace
}  // namespace qv
