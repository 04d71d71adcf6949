// The program plomex itself on this machine's hidraw back end: with no HID device present it ends
// with the "no device" status (the low byte of -1) and says why on standard error only.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/scratch_directory.h"
#include "testing/settings_scope.h"

// POSIX leaves this declaration to the program; the child gets the test's environment through it.
extern char** environ;

namespace {

// Returns the whole file; one that cannot be opened reads as empty text.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Plomex, WithoutAnyHidDeviceEndsWithNoDeviceAndSaysWhy) {
  std::error_code ignored;
  // With the error code given, a /dev that cannot be opened yields no entries instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ignored)) {
    if (entry.path().filename().string().rfind("hidraw", 0) == 0)
      GTEST_SKIP() << "this machine has HID devices (" << entry.path() << ")";
  }
  qv::testing::SettingsScope settings;
  qv::testing::ScratchDirectory scratch;
  const std::string out = scratch.File("out"), err = scratch.File("err");
  posix_spawn_file_actions_t actions;
  ASSERT_EQ(posix_spawn_file_actions_init(&actions), 0);
  // Descriptors 1 and 2 are redirected in the child only, so the test's own output is untouched.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // argv takes pointers to writable characters, hence an array and not a literal.
  char program[] = QV_PLOMEX;
  char* argv[] = {program, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The exit status has a meaning only after a normal exit, so a child ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  EXPECT_EQ(Contents(out), "");
  // FFFF is the default vendor identifier, used when no usable setting is found.
  EXPECT_EQ(Contents(err),
            "plomex: no HID device of vendor FFFF found (this machine lists no HID device); the clock was not set.\n");
}

}  // namespace
