#include "model/files/temporary_file.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/safe_file.h"
#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Points $TMPDIR at a scratch folder (given with a trailing separator) for one test.
class TemporaryFileTest : public ::testing::Test {
 protected:
  testing::ScratchDirectory scratch_;
  testing::EnvironmentScope tmpdir_{"TMPDIR", (scratch_.path() + "/").c_str()};
};

TEST_F(TemporaryFileTest, NamesAreUniqueAndExistAtOnceInTheTemporaryFolder) {
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    tTemporaryFileName name;
    std::string path = name.GetName();
    EXPECT_EQ(DirectoryPart(path), scratch_.path());  // no doubled separator
    std::string file = FileNamePart(path);
    EXPECT_EQ(file.substr(0, 3), "TMP");
    EXPECT_EQ(ExtensionPart(file), ".TMP");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(name.GetName(), path);  // picked once
    names.insert(path);
    name.SetKeep(true);
  }
  EXPECT_EQ(names.size(), 3u);
}

TEST_F(TemporaryFileTest, FilesVanishUnlessKept) {
  std::string dropped, kept, dropped_name;
  {
    tTemporaryFile file;
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.Write("abc", 3));
    dropped = file.GetName();
  }
  {
    tTemporaryFile file;
    ASSERT_TRUE(file.Create());
    ASSERT_TRUE(file.Write("abc", 3));
    kept = file.GetName();
    file.SetKeep(true);
  }
  {
    tTemporaryFileName name;
    dropped_name = name.GetName();
  }
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_FALSE(fs::exists(dropped_name));
  ASSERT_TRUE(fs::exists(kept));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(kept, bytes));
  EXPECT_EQ(bytes, "abc");  // written out before the object went
}

TEST_F(TemporaryFileTest, UnusableFolderGivesNoNameAndRemovesNothing) {
  testing::EnvironmentScope missing("TMPDIR", scratch_.File("missing").c_str());
  tTemporaryFile file;
  EXPECT_FALSE(file.Create());
  EXPECT_EQ(file.GetName(), "");
  EXPECT_TRUE(file.Keep());
}

// Each name goes to the folder the environment names at that moment: after an earlier part of the
// process (an earlier test) used a folder and removed it, names go to the folder named now.
TEST_F(TemporaryFileTest, NamesFollowTheFolderTheEnvironmentNamesNow) {
  {
    testing::ScratchDirectory earlier;
    testing::EnvironmentScope moved("TMPDIR", earlier.path().c_str());
    tTemporaryFileName name;
    EXPECT_EQ(DirectoryPart(name.GetName()), earlier.path());
  }  // the earlier folder is gone
  tTemporaryFile file;
  ASSERT_TRUE(file.Create());
  EXPECT_EQ(DirectoryPart(file.GetName()), scratch_.path());
}

}  // namespace
}  // namespace qv
