// The device manager's switches and its activation file.
#include <gtest/gtest.h>

#include "devman/bus/qdm_names.h"
#include "devman/service/command_line.h"
#include "platform/safe_file.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

// Each row is parsed by itself and all five flags are compared, so a switch that also sets a flag
// it should not fails the row, as does one that sets too few.
TEST(CommandLine, SwitchesAfterDashOrSlashInAnyCase) {
  struct Case {
    std::vector<std::string> arguments;
    bool reg, unreg, automation, embedding, show;
  };
  // The five values follow the order of the fields above: reg, unreg, automation, embedding, show.
  const Case cases[] = {
      {{}, false, false, false, false, false},
      {{"/RegServer"}, true, false, false, false, false},
      {{"-regserver"}, true, false, false, false, false},
      {{"/UNREGSERVER"}, false, true, false, false, false},
      {{"-UnregServer"}, false, true, false, false, false},
      {{"/Automation"}, false, false, true, false, false},
      {{"-embedding"}, false, false, false, true, false},
      {{"-show"}, false, false, false, false, true},
      // "-show" is a case-sensitive part of the command line, not a switch.
      {{"-Show"}, false, false, false, false, false},
      {{"x-showy"}, false, false, false, false, true},
      // A switch is the whole argument, and needs its "-" or "/".
      {{"RegServer", "-RegServerX", "--Automation"}, false, false, false, false, false},
      {{"-Automation", "-show"}, false, false, true, false, true},
  };
  for (const Case& c : cases) {
    const StartOptions options = ParseCommandLine(c.arguments);
    // The first argument labels a failure; the empty row needs its own label, since front() on an
    // empty vector is undefined.
    const std::string what = c.arguments.empty() ? "(none)" : c.arguments.front();
    EXPECT_EQ(options.register_server, c.reg) << what;
    EXPECT_EQ(options.unregister_server, c.unreg) << what;
    EXPECT_EQ(options.automation, c.automation) << what;
    EXPECT_EQ(options.embedding, c.embedding) << what;
    EXPECT_EQ(options.show, c.show) << what;
  }
}

TEST(ActivationFile, LiesInTheDataFolderAndStartsTheProgramForTheBus) {
  testing::SettingsScope settings;
  settings.Set("XDG_DATA_HOME", "/data/home");
  EXPECT_EQ(QdmActivationFilePath(), "/data/home/dbus-1/services/org.quorvik.DeviceManager.service");
  // Without XDG_DATA_HOME the path falls back to .local/share under HOME, which is fixed here so
  // that the expected text does not depend on the account running the test.
  settings.Set("XDG_DATA_HOME", std::nullopt);
  settings.Set("HOME", "/home/u");
  EXPECT_EQ(QdmActivationFilePath(), "/home/u/.local/share/dbus-1/services/org.quorvik.DeviceManager.service");

  // The /Automation at the end of Exec makes RunDeviceManager skip rewriting this file when the
  // bus starts the program.
  EXPECT_EQ(ActivationFileText("/opt/quorvik/qvdevman"),
            "[D-BUS Service]\nName=org.quorvik.DeviceManager\nExec=/opt/quorvik/qvdevman /Automation\n");
  // A path with blanks or quotes stays one argument for the bus's command-line reader.
  EXPECT_EQ(ActivationFileText("/opt/my tools/it's/qvdevman"),
            "[D-BUS Service]\nName=org.quorvik.DeviceManager\nExec='/opt/my tools/it'\\''s/qvdevman' /Automation\n");
}

// Written as it stands, this path would put a second Exec line into the file; the empty text
// signals the refusal.
TEST(ActivationFile, APathWithALineBreakIsRefused) {
  EXPECT_EQ(ActivationFileText("/opt/x\nExec=/tmp/other"), "");
  std::string error;
  // A lone carriage return counts as a line break too.
  EXPECT_FALSE(WriteActivationFile("/opt/x\rqvdevman", &error));
  EXPECT_NE(error.find("line break"), std::string::npos);
}

TEST(ActivationFile, WrittenAndRemoved) {
  testing::SettingsScope settings;
  ASSERT_TRUE(WriteActivationFile("/usr/bin/qvdevman"));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(QdmActivationFilePath(), text));
  // The layout itself is pinned by literals in the earlier test; this one checks that exactly that
  // text reaches the disk.
  EXPECT_EQ(text, ActivationFileText("/usr/bin/qvdevman"));
  EXPECT_TRUE(RemoveActivationFile());
  // The failed read proves the file is gone, so the next removal runs with none there.
  EXPECT_FALSE(ReadWholeFile(QdmActivationFilePath(), text));
  EXPECT_TRUE(RemoveActivationFile());  // nothing to remove is fine
}

}  // namespace
}  // namespace qv
