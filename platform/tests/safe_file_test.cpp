#include "platform/safe_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "testing/file_call_failure.h"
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

// A replacement of a symbolic link replaces the file it leads to and leaves the link; a dangling link
// gets the file it names, and a loop of links is replaced as it stands.
TEST_F(SafeFile, ALinkStaysALinkAndItsTargetIsReplaced) {
  std::filesystem::create_directory(dir_ + "/store");
  const std::string real = dir_ + "/store/real.txt";
  ASSERT_TRUE(ReplaceFileContents(real, "old"));
  std::filesystem::create_symlink("store/real.txt", dir_ + "/link.txt");
  std::filesystem::create_symlink(dir_ + "/link.txt", dir_ + "/chain.txt");
  for (const char* name : {"/link.txt", "/chain.txt"}) {
    ASSERT_TRUE(ReplaceFileContents(dir_ + name, name));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/link.txt"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/chain.txt"));
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(real, bytes));
    EXPECT_EQ(bytes, name);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ + "/store"), {}), 1) << "no temporary left";
  }
  std::filesystem::create_symlink("store/later.txt", dir_ + "/dangling.txt");
  ASSERT_TRUE(ReplaceFileContents(dir_ + "/dangling.txt", "made"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ + "/dangling.txt"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "/store/later.txt"));
  std::filesystem::create_symlink("loop.txt", dir_ + "/loop.txt");
  EXPECT_EQ(FileBehindLinks(dir_ + "/loop.txt"), dir_ + "/loop.txt");
  EXPECT_EQ(FileBehindLinks(dir_ + "/missing.txt"), dir_ + "/missing.txt");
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

// Each file call of a replacement and of a whole read, failed in turn: the replacement either puts
// the new bytes in place with the old file's permissions or reports the failure and leaves the old
// file as it was; a read either delivers every byte or fails, and only a file that does not exist
// counts as missing.
TEST_F(SafeFile, EveryFailedCallIsReportedAndKeepsTheOldFile) {
  const std::string path = dir_ + "/doc.bin";
  const std::string old_bytes(100000, 'o');
  const std::string new_bytes(150000, 'n');
  std::string error;
  testing::FailEachFileCall(
      [&] {
        ASSERT_TRUE(ReplaceFileContents(path, old_bytes));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        error.clear();
      },
      [&] { return ReplaceFileContents(path, new_bytes, &error); },
      [&](std::optional<testing::InjectedFailure> failure, bool reported) {
        SCOPED_TRACE(failure ? failure->Describe() : "no failure");
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(path, bytes));
        EXPECT_TRUE(bytes == (reported ? new_bytes : old_bytes)) << "reported " << reported;
        if (!reported) {
          EXPECT_FALSE(error.empty());
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
      });

  ASSERT_TRUE(ReplaceFileContents(path, new_bytes));
  std::string read;
  bool missing = true;
  testing::FailEachFileCall(
      [&] { read = "stale"; },
      [&] { return ReadWholeFile(path, read, &error, &missing); },
      [&](std::optional<testing::InjectedFailure> failure, bool reported) {
        SCOPED_TRACE(failure ? failure->Describe() : "no failure");
        EXPECT_FALSE(missing);
        EXPECT_TRUE(reported ? read == new_bytes : read.empty());
      });
  EXPECT_FALSE(ReadWholeFile(dir_ + "/none", read, &error, &missing));
  EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace qv
