#include "app/shell/folders.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/scratch_directory.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

TEST(ForceDirectory, CreatesEveryMissingFolderOnTheWay) {
  testing::ScratchDirectory scratch;
  std::string data = scratch.File("Data");
  // Either separator, one trailing separator ignored.
  ForceDirectory((scratch.path() + "\\Data/Sub\\").c_str());
  EXPECT_TRUE(DirectoryExists(data + "/Sub"));
  // Present folders are left as they are.
  std::ofstream(data + "/Sub/keep.txt") << "x";
  ForceDirectory((data + "/Sub/").c_str());
  EXPECT_TRUE(fs::exists(data + "/Sub/keep.txt"));

  // A bare name is made in the current folder.
  fs::path before = fs::current_path();
  fs::current_path(scratch.path());
  ForceDirectory("Bare");
  fs::current_path(before);
  EXPECT_TRUE(DirectoryExists(scratch.File("Bare")));
}

TEST(ForceDirectory, NothingForNoPathOrATooLongOne) {
  testing::ScratchDirectory scratch;
  ForceDirectory(nullptr);
  ForceDirectory("");
  std::string prefix = scratch.path() + "/";
  std::string too_long = prefix + std::string(260 - prefix.size(), 'a');
  ForceDirectory(too_long.c_str());
  EXPECT_FALSE(fs::exists(too_long));
  std::string longest = prefix + std::string(259 - prefix.size(), 'b');
  ForceDirectory(longest.c_str());
  EXPECT_TRUE(DirectoryExists(longest));
}

TEST(DirectoryExists, OnlyForDirectories) {
  testing::ScratchDirectory scratch;
  std::ofstream(scratch.File("file")) << "x";
  EXPECT_TRUE(DirectoryExists(scratch.path()));
  EXPECT_FALSE(DirectoryExists(scratch.File("file")));
  EXPECT_FALSE(DirectoryExists(scratch.File("missing")));
  // Under a file nothing can be made; the failure is silent.
  CreateDirectoryPath(scratch.File("file/below"));
  EXPECT_FALSE(DirectoryExists(scratch.File("file/below")));
}

}  // namespace
}  // namespace qv::app
