// The splash window's close protocol and the Info dialog's texts, offscreen.
#include "app/ui/qt/splash_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include "model/settings/config.h"

namespace {

TEST(SplashForm, ClosesAtTheSecondOfTimerAndStartUp) {
  // Start-up faster than the timer: the request alone leaves it open, the first tick closes it.
  {
    qv::app::TSplashForm splash(nullptr);
    EXPECT_EQ(splash.Timer()->interval(), 1300);
    // The tick must not come before the request, however slowly this machine shows the window.
    splash.Timer()->setInterval(3600 * 1000);
    splash.show();
    splash.CloseAsSoonAsPossible();
    EXPECT_TRUE(splash.isVisible());
    splash.Timer()->setInterval(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 10000));
  }
  // Start-up slower than the timer: the tick leaves it open, the request closes it.
  {
    qv::app::TSplashForm splash(nullptr);
    splash.show();
    splash.Timer()->setInterval(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.CloseRequested(); }, 10000));
    splash.Timer()->stop();
    EXPECT_TRUE(splash.isVisible());
    splash.CloseAsSoonAsPossible();
    EXPECT_FALSE(splash.isVisible());
  }
}

// Shown on top of the windows start-up opens (a chart window the command line asks for, while its
// data are read), the splash window lets clicks through to them: it takes no input and has no
// window manager's frame that would take the click in its place.
TEST(SplashForm, TakesNoInputSoThatClicksReachTheWindowBelow) {
  qv::app::TSplashForm splash(nullptr);
  splash.Timer()->stop();
  splash.show();
  ASSERT_NE(splash.windowHandle(), nullptr);
  EXPECT_TRUE(splash.windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(splash.windowHandle()->flags().testFlag(Qt::BypassWindowManagerHint));
  EXPECT_TRUE(splash.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST(SplashForm, VersionTexts) {
  const std::string saved = qv::Config.version_text;
  qv::Config.version_text = "1.0.0.0 [debug]";
  qv::app::TSplashForm splash(nullptr);
  EXPECT_EQ(splash.VersionLabel()->text(), "Version 1.0 [debug]");
  EXPECT_EQ(splash.size(), QSize(404, 244));
  qv::app::TAboutBox about(nullptr);
  EXPECT_EQ(about.windowTitle(), "Info");
  EXPECT_EQ(about.VersionLabel()->text(), "Version 1.0.0.0 [debug]");
  EXPECT_EQ(about.findChild<QLabel*>("Label4")->font().pointSizeF(), about.VersionLabel()->font().pointSizeF());
  const QString rights = about.RightsLabel()->text();
  about.ProgramIconDblClick();
  EXPECT_NE(about.RightsLabel()->text(), rights);
  qv::Config.version_text = saved;
}

}  // namespace
