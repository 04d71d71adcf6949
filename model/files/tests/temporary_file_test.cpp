#include "model/files/temporary_file.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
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

// A process that names a temporary file and keeps it, until it is killed.
class HoldingChild {
 public:
  HoldingChild() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(pipe_ends[0]);
      tTemporaryFile file;
      const bool made = file.Create() && file.Write("child", 5) && file.Close();
      file.SetKeep(true);
      const std::string line = made ? file.GetName() + "\n" : "\n";
      if (::write(pipe_ends[1], line.data(), line.size()) < 0) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(pipe_ends[1]);
    char c;
    while (pid_ > 0 && ::read(pipe_ends[0], &c, 1) == 1 && c != '\n') name_ += c;
    ::close(pipe_ends[0]);
  }
  ~HoldingChild() { Kill(); }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

TEST_F(TemporaryFileTest, FilesOfKilledProcessesGoAndThoseOfRunningOnesStay) {
  HoldingChild child;
  ASSERT_FALSE(child.name().empty());
  ASSERT_EQ(DirectoryPart(child.name()), scratch_.path());
  // Left by a process that ended without removing it: nobody holds it.
  const std::string stale = scratch_.File("TMPab12CD.TMP");
  ASSERT_TRUE(ReplaceFileContents(stale, "stale"));
  // Names this unit never picks, and a folder.
  const std::vector<std::string> foreign = {"TMPab12C.TMP", "TMPab12CD.tmp", "XYZab12CD.TMP", "TMPab-2CD.TMP",
                                            "notes.TMP"};
  for (const std::string& name : foreign) ASSERT_TRUE(ReplaceFileContents(scratch_.File(name), "other"));
  fs::create_directory(scratch_.File("TMPzz99zz.TMP"));
  // This process's own: one open, one handed on.
  tTemporaryFile open;
  ASSERT_TRUE(open.Create());
  tTemporaryFileName handed_on;
  const std::string kept = handed_on.GetName();
  handed_on.SetKeep(true);

  EXPECT_EQ(RemoveStaleTemporaryFiles(), 1u);
  EXPECT_FALSE(fs::exists(stale));
  for (const std::string& path : {child.name(), open.GetName(), kept}) EXPECT_TRUE(fs::exists(path)) << path;
  child.Kill();
  EXPECT_EQ(RemoveStaleTemporaryFiles(), 1u);
  EXPECT_FALSE(fs::exists(child.name()));
  for (const std::string& path : {open.GetName(), kept}) EXPECT_TRUE(fs::exists(path)) << path;
  for (const std::string& name : foreign) EXPECT_TRUE(fs::exists(scratch_.File(name))) << name;
  EXPECT_TRUE(fs::is_directory(scratch_.File("TMPzz99zz.TMP")));
  // The owner of the handed-on file removes it in the end.
  EXPECT_TRUE(RemoveTemporaryFile(kept));
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(TemporaryFileTest, AProgramsNamingPutsNamesInItsFolderAndCleansOnlyThose) {
  const std::string folder = scratch_.File("program");
  fs::create_directory(folder);
  const std::string other_stale = scratch_.File("TMPab12CD.TMP");
  const std::string own_stale = folder + "/KRXab12CD.TMP";
  ASSERT_TRUE(ReplaceFileContents(other_stale, "stale"));
  ASSERT_TRUE(ReplaceFileContents(own_stale, "stale"));
  ASSERT_TRUE(ReplaceFileContents(folder + "/TMPab12CD.TMP", "another program's"));
  ScopedOverride<TemporaryFileNaming> naming(SetTemporaryFileNaming, {folder + "/", "KRX"});
  tTemporaryFileName name;
  EXPECT_EQ(DirectoryPart(name.GetName()), folder);
  EXPECT_EQ(FileNamePart(name.GetName()).substr(0, 3), "KRX");
  EXPECT_EQ(ExtensionPart(name.GetName()), ".TMP");
  EXPECT_EQ(RemoveStaleTemporaryFiles(), 1u);
  EXPECT_FALSE(fs::exists(own_stale));
  EXPECT_TRUE(fs::exists(other_stale));
  EXPECT_TRUE(fs::exists(folder + "/TMPab12CD.TMP"));
  EXPECT_TRUE(fs::exists(name.GetName()));
}

}  // namespace
}  // namespace qv
