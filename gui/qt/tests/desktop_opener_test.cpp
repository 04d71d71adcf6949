// Handing a file to the desktop as a desktop without a program for it meets it: an xdg-open that
// finds no program ends with a code of its own (3), and a machine without xdg-open and without a
// browser has nothing to start at all. Each time the file is named in the sentence.
#include "gui/qt/desktop_opener.h"

#include "platform/desktop_text.h"
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <fstream>
#include <optional>
#include <string>

#include "testing/environment_scope.h"
#include "testing/scratch_directory.h"

namespace qv::gui {
namespace {

class DesktopOpenerTest : public ::testing::Test {
 protected:
  // An xdg-open that writes down what it got and ends with code.
  void InstallXdgOpen(int code) {
    std::ofstream(bin_.File("xdg-open")) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << bin_.File("got") << "'\nexit "
                                         << code << "\n";
    ::chmod(bin_.File("xdg-open").c_str(), 0755);
  }
  std::string Got() {
    std::ifstream in(bin_.File("got"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  testing::ScratchDirectory bin_;
  testing::EnvironmentScope path_{"PATH", bin_.File("").c_str()};
  testing::EnvironmentScope browser_{"BROWSER", nullptr};
  testing::EnvironmentScope default_browser_{"DEFAULT_BROWSER", nullptr};
  const std::string page_ = "/usr/share/Pr\xC3\xBC" "fstand/\xC3\x96ldruck.html";
};

TEST_F(DesktopOpenerTest, AnOpenerThatEndsWithoutAProgramIsReportedNamingTheFile) {
  struct Case {
    int code;
    std::optional<std::string> said;
  };
  for (const Case& c :
       {Case{0, std::nullopt},
        Case{3, "The help page \"" + TextFromDesktopName(DesktopName(page_)) +
                    "\" cannot be shown: the desktop has no program set up to show it (xdg-open ended with code 3)."}}) {
    InstallXdgOpen(c.code);
    std::optional<std::string> said;
    std::string error;
    ASSERT_TRUE(ShowWithDesktop(page_, "The help page", [&](const std::string& sentence) { said = sentence; }, &error))
        << error;
    // Until the opener has ended and its process object is gone.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (QCoreApplication::instance()->findChildren<QProcess*>().isEmpty()) loop.quit();
    });
    poll.start(10);
    loop.exec();
    EXPECT_EQ(Got(), page_) << "the file goes to xdg-open as the system spells it";
    EXPECT_EQ(said, c.said) << c.code;
  }
}

TEST_F(DesktopOpenerTest, WithoutXdgOpenAndWithoutABrowserNothingStartsAndTheFileIsNamed) {
  std::string error;
  EXPECT_FALSE(ShowWithDesktop(page_, "The help page", nullptr, &error));
  EXPECT_EQ(error, "The help page \"" + TextFromDesktopName(DesktopName(page_)) +
                       "\" cannot be shown: the desktop has no program set up to show it.");
}

}  // namespace
}  // namespace qv::gui
