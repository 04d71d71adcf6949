// Batch mode as main() runs it: what the user reads on standard error when the disk fills up, and
// the temporary files an earlier, killed run left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/ui/qt/korax_program.h"
#include "model/files/disk_space.h"
#include "model/files/temporary_file.h"
#include "platform/file_io.h"
#include "platform/safe_file.h"
#include "platform/scoped_override.h"
#include "testing/settings_scope.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

// Standard error goes to a file for the life of the object; text() reads what came.
class StandardErrorCapture {
 public:
  explicit StandardErrorCapture(std::string file) : file_(std::move(file)) {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~StandardErrorCapture() { Restore(); }
  StandardErrorCapture(const StandardErrorCapture&) = delete;
  StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

  std::string text() {
    Restore();
    std::string text;
    ReadWholeFile(file_, text);
    return text;
  }

 private:
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string file_;
  int saved_ = -1;
};

TEST(KoraxBatch, AFullDiskIsNamedWithItsPlaceAndTheQuestionAnsweredForTheUserIsPrinted) {
  testing::SettingsScope settings;
  const std::string input = settings.File("run.txt"), output = settings.File("run.krx");
  ASSERT_TRUE(ReplaceFileContents(input, "Time\tForce\ns\tN\n0\t1.5\n0.1\t2.5\n0.2\t3.5\n"));
  // The save finds 1,000 bytes free and, once it asked, no room at all.
  bool saving = false;
  ScopedOverride<DiskQuery> disk(SetDiskQuery, [&](const std::string&, DiskFigures& figures) {
    saving = true;
    figures = {1000, 1 << 30, 1000, 4096, 512};
    return true;
  });
  ScopedOverride<FileCallFailure> full(SetFileCallFailure, [&](FileCall call, const char*) {
    return saving && call == FileCall::kWrite ? ENOSPC : 0;
  });
  StandardErrorCapture standard_error(settings.File("stderr.txt"));
  EXPECT_EQ(RunBatchMode({"--convert_txt", input, output}), 1);
  const std::string text = standard_error.text();
  EXPECT_NE(text.find(" Bytes required on drive "), std::string::npos) << text;
  EXPECT_NE(text.find(". Only 1000 Bytes are available. Still continue operation? [answered \"Yes\" in batch mode]\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("The disk is full: the document cannot be written to \"" + settings.File("run.~kr") + "\" (on \""),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("The sample data of measurement 1 cannot be copied."), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(output));
  EXPECT_FALSE(fs::exists(settings.File("run.~kr")));
}

TEST(KoraxBatch, AStartRemovesTheTemporaryFilesOfKilledRunsAndNamesItsOwnInItsTempFolder) {
  testing::SettingsScope settings;
  const std::string temp = settings.Temp();
  ASSERT_TRUE(ReplaceFileContents(temp + "/KRXq1w2e3.TMP", std::string(4096, 'x')));
  // Another program's file of the library's default form stays.
  ASSERT_TRUE(ReplaceFileContents(temp + "/TMPq1w2e3.TMP", "another program's"));
  const std::string input = settings.File("run.txt");
  ASSERT_TRUE(ReplaceFileContents(input, "1 2\n3 4\n"));
  EXPECT_EQ(RunBatchMode({"--convert_txt", input}), 0);
  EXPECT_FALSE(fs::exists(temp + "/KRXq1w2e3.TMP"));
  EXPECT_TRUE(fs::exists(temp + "/TMPq1w2e3.TMP"));
  EXPECT_TRUE(fs::exists(settings.File("run.krx")));
  // The program's naming ended with the run.
  ScopedOverride<TemporaryFileNaming> naming(SetTemporaryFileNaming, {});
  EXPECT_EQ(naming.previous().prefix, "");
}

}  // namespace
}  // namespace qv::app
