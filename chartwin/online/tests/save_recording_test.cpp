/*
 * Checks the dialog that decides what happens to a finished recording: save and analyze, save and
 * start anew, or discard. ScriptedHost stands in for the application, handing out file names from
 * a queue and logging errors, saves and detaches. The dialog keeps asking for a file until one can
 * be saved or the queue runs dry, which counts as cancelling. Real files in a scratch directory
 * show whether a refused file was left alone.
 */
#include "chartwin/online/save_recording.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <sstream>

#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

// Answers the file dialog from a list and records what the dialog says and does.
struct ScriptedHost : SaveRecordingHost {
  std::optional<std::string> AskFile(const std::string&) override {
    if (files.empty()) return std::nullopt;
    std::string f = files.front();
    files.pop_front();
    return f;
  }
  void Error(const std::string& text, const std::string&) override { errors.push_back(text); }
  bool Confirm(const std::string&, const std::string&) override { return yes; }
  bool OpenElsewhere(const std::string& file) override { return file == open_elsewhere; }
  bool SaveDocument(const std::string& file) override {
    if (!save_works) return false;
    // Keeps the comment as it stands at the moment of saving, because the dialog puts the old one
    // back afterwards and a later look would miss the typed text.
    saved_comment = measurement->Comment;
    std::ofstream(file) << "saved";
    return true;
  }
  void SetFileName(const std::string& file) override { file_name = file; }
  void DetachData() override { ++detached; }

  std::deque<std::string> files;
  std::vector<std::string> errors;
  std::string open_elsewhere, file_name, saved_comment;
  tMeasurement* measurement = nullptr;
  bool yes = true, save_works = true;
  int detached = 0;
};

std::string Contents(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Member order matters: scratch must exist before other asks it for a path, and m and host before
// dialog, which is constructed from both.
struct Fixture {
  Fixture() {
    host.measurement = &m;
    m.Comment = "old";
    std::ofstream(other) << "other document";
  }
  testing::SettingsScope settings;
  testing::ScratchDirectory scratch;
  std::string other = scratch.File("other.krx");
  tMeasurement m;
  ScriptedHost host;
  SaveRecording dialog{host, m};
};

TEST(SaveRecordingDialog, RefusesUnwritableAndOpenFilesUntilOneCanBeSaved) {
  Fixture f;
  f.host.open_elsewhere = f.other;
  const std::string good = f.scratch.File("new.krx");
  // The first path lies in a folder that does not exist, the second is reported as open elsewhere,
  // the third works; two errors are expected before the save.
  f.host.files = {f.scratch.File("missing/x.krx"), f.other, good};
  f.dialog.Comment = "typed";
  ASSERT_TRUE(f.dialog.SaveAnalyzeButtonClick());
  // The literal is split after \xF6 because a hex escape takes in all hex digits that follow, and
  // the next letters are f.
  EXPECT_EQ(f.host.errors, (std::vector<std::string>{"Cannot overwrite file!", "Datei ist bereits in KORAX ge\xF6" "ffnet!"}));
  EXPECT_EQ(Contents(f.other), "other document");  // left untouched
  EXPECT_EQ(f.host.file_name, good);
  EXPECT_EQ(f.host.saved_comment, "typed");  // in the file only
  EXPECT_EQ(f.m.Comment, "old");
  EXPECT_EQ(f.host.detached, 0);  // Save & Analyze keeps the recording
}

TEST(SaveRecordingDialog, AFailedSaveAsksAgainAndCancellingKeepsTheRecording) {
  Fixture f;
  f.host.save_works = false;
  // One name only: after the failed save the next AskFile finds the queue empty and returns
  // nullopt, which ends the dialog without success.
  f.host.files = {f.scratch.File("a.krx")};
  EXPECT_FALSE(f.dialog.SaveNewButtonClick());
  EXPECT_EQ(f.host.errors, std::vector<std::string>{"Cannot save measurement!"});
  EXPECT_EQ(f.host.detached, 0);
  EXPECT_TRUE(f.host.file_name.empty());
}

TEST(SaveRecordingDialog, SaveAndNewAndDiscardDropTheRecording) {
  Fixture f;
  f.host.files = {f.scratch.File("a.krx")};
  EXPECT_TRUE(f.dialog.SaveNewButtonClick());
  EXPECT_EQ(f.host.detached, 1);
  // A declined confirmation must leave the count at 1, so the recording is still there.
  f.host.yes = false;
  EXPECT_FALSE(f.dialog.DiscardButtonClick());
  EXPECT_EQ(f.host.detached, 1);
  f.host.yes = true;
  EXPECT_TRUE(f.dialog.DiscardButtonClick());
  EXPECT_EQ(f.host.detached, 2);
}

}  // namespace
}  // namespace qv::chartwin
