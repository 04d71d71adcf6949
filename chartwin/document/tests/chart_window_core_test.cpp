/*
 * Checks chart settings, the script menu's file name, captions, number formatting and the question
 * whether a chart may close. The first test writes settings as text and reads them back as one
 * ChartSettings value. The close test drives a ChartCloseQuery through callbacks that change local
 * variables, so one query object passes through several states and the order of its steps matters.
 */
#include "chartwin/document/chart_window_core.h"

#include <gtest/gtest.h>

#include "model/settings/settings.h"
#include "testing/settings_scope.h"

namespace qv::chartwin {
namespace {

TEST(ChartWindowCore, ChartSettingsAreReadWhereGiven) {
  // The first read must find nothing set, so it has to come before the writes below.
  testing::SettingsScope scope;
  ChartSettings none = ReadChartSettings();
  EXPECT_FALSE(none.FontChanged());
  EXPECT_FALSE(none.slot_width);
  EXPECT_FALSE(none.cursor_width);
  WriteSettingString("Options\\Chart", "SlotFontName", "Courier");
  // The size is cut to a whole number, not rounded: "11.7" gives 11.
  WriteSettingString("Options\\Chart", "SlotFontSize", "11.7");
  WriteSettingString("Options\\Chart", "SlotFontBold", "0");
  WriteSettingString("Options\\Chart", "SlotWidth", "0");
  WriteSettingString("Options\\Chart", "CursorWidth", "3");
  // Hexadecimal text is accepted too: "0x5" reads as 5.
  WriteSettingString("Options\\Chart", "CursorStyle", "0x5");
  ChartSettings s = ReadChartSettings();
  EXPECT_EQ(s.slot_font_name, "Courier");
  EXPECT_EQ(s.slot_font_size, 11);
  EXPECT_FALSE(s.slot_font_bold);
  EXPECT_FALSE(s.slot_width);  // 0 keeps the default width
  EXPECT_EQ(s.cursor_width, 3);
  EXPECT_EQ(s.cursor_style, 5);
  WriteSettingString("Options\\Chart", "SlotFontBold", "1");
  WriteSettingString("Options\\Chart", "SlotWidth", "120");
  s = ReadChartSettings();
  EXPECT_TRUE(s.slot_font_bold);
  EXPECT_EQ(s.slot_width, 120);
}

TEST(ChartWindowCore, ScriptMenuFileNames) {
  // An empty setting falls back to ChartMenu_eng.ini in the given folder. A path whose last part
  // has no extension gets "_eng.ini" appended, while one with an extension is used unchanged.
  struct Case {
    const char* setting;
    const char* expected;
  } cases[] = {
      {"", "/opt/korax/ChartMenu_eng.ini"},
      {"/home/u/menus/mymenu", "/home/u/menus/mymenu_eng.ini"},
      {"C:\\menus\\mymenu", "C:\\menus\\mymenu_eng.ini"},
      {"/home/u/menus/mymenu.txt", "/home/u/menus/mymenu.txt"},
      {"/home/u/my.menus/mymenu", "/home/u/my.menus/mymenu_eng.ini"},  // a dot in a folder does not count
  };
  for (const Case& c : cases) EXPECT_EQ(ChartMenuFileName(c.setting, "/opt/korax"), c.expected) << c.setting;
}

TEST(ChartWindowCore, CaptionsAndReportNumbers) {
  EXPECT_EQ(ChartCaption("", "Test.krx"), "KORAX Online - [Test.krx]");
  EXPECT_EQ(ChartCaption("/data/run.krx", "Test.krx"), "KORAX Chart - [/data/run.krx]");
  EXPECT_EQ(FormatReportNumber(0.1), "0.1");
  EXPECT_EQ(FormatReportNumber(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(FormatReportNumber(-2.5e100), "-2.5e+100");
  // Fifteen digits would round this up to 1.79769313486232e+308, beyond the largest double, so the
  // number keeps seventeen digits and can still be read back.
  EXPECT_EQ(FormatReportNumber(1.7976931348623157e308), "1.7976931348623157e+308");
}

TEST(ChartWindowCore, CloseQuery) {
  bool asked = false;
  std::string saved_as;
  bool samples = true;
  ChartCloseQuery q;
  // The callbacks capture the locals by reference, so a later change to samples or saved_as is
  // what the query sees on its next call.
  q.has_samples = [&] { return samples; };
  q.file_name = [&] { return saved_as; };
  q.save_or_discard = [&] { asked = true; };
  q.state = OnlineState::Recording;
  EXPECT_FALSE(q.CanClose());  // recording: refused without a question
  EXPECT_FALSE(asked);
  q.state = OnlineState::Stopped;
  EXPECT_FALSE(q.CanClose());  // the user cancelled the save dialog
  EXPECT_TRUE(asked);
  // save_or_discard returns nothing; the query looks again at the file name and the samples
  // afterwards, and either a name or no samples lets the chart close.
  q.save_or_discard = [&] { saved_as = "/data/new.krx"; };
  EXPECT_TRUE(q.CanClose());
  // Without this the name from the previous step would already allow closing, and the discard
  // would prove nothing.
  saved_as.clear();
  q.save_or_discard = [&] { samples = false; };  // discarded
  EXPECT_TRUE(q.CanClose());
  // In script mode the script decides, even while recording.
  q.script_mode = true;
  q.state = OnlineState::Recording;
  int32_t seen = 0;
  q.script_event = [&](int32_t state) {
    seen = state;
    return 0.7;
  };
  EXPECT_FALSE(q.CanClose());
  EXPECT_EQ(seen, OnlineState::Recording);
  // The state is still Recording here, so the permission comes from the script's answer alone.
  q.script_event = [](int32_t) { return -1.0; };
  EXPECT_TRUE(q.CanClose());
}

}  // namespace
}  // namespace qv::chartwin
