/*
 * Checks the recording settings dialog without a window: the tests write into a gui::ViewModel as
 * a user would, call the presenter's click handlers and compare the settings record behind it.
 * FormShow copies the record into the edits, converting seconds to milliseconds, and OKClick
 * checks the edits and writes them back. The tests hold OKClick to all or nothing: a refused entry
 * leaves the record as it was. The duration and size limits are kept exclusive by their two click
 * handlers.
 */
#include "chartwin/online/recording_settings_presenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::chartwin {
namespace {

// An opened dialog over default settings. Settings has to be set before FormShow, which fills the
// view from it, and view is declared ahead of presenter because the presenter is constructed with
// it.
struct RecordingSettingsDialog {
  RecordingSettingsDialog() {
    presenter.Settings = &settings;
    presenter.FormShow();
  }
  tOnlineRecordingOptions settings;
  gui::ViewModel view;
  RecordingSettingsPresenter presenter{view};
};

TEST(RecordingSettingsDialog, ShowsRatesInMillisecondsAndOkWithoutAChangeLeavesTheFlagClear) {
  RecordingSettingsDialog d;
  EXPECT_EQ(d.view["AsyncRate"].text, "10");
  EXPECT_EQ(d.view["SlotRefreshRate"].text, "300");
  EXPECT_EQ(d.view["CurveRefreshRate"].text, "50");
  EXPECT_EQ(d.view["MaxSamples"].text, "300");
  EXPECT_EQ(d.view["MaxMemSize"].text, "1000");
  EXPECT_TRUE(d.view["SyncCheckBox"].checked);  // not forced asynchronous
  EXPECT_FALSE(d.view["AsyncRate"].enabled);
  EXPECT_FALSE(d.view["MaxMemSize"].enabled);
  const tOnlineRecordingOptions before = d.settings;
  d.presenter.OKClick();
  EXPECT_FALSE(d.presenter.Changed);
  EXPECT_EQ(d.settings, before);
}

TEST(RecordingSettingsDialog, OkStoresEditedRatesInSeconds) {
  struct Case {
    const char* text;
    double seconds;
  };
  // The edit holds milliseconds and the record seconds, so 20 becomes 0.02. Blanks around the
  // number are accepted, so " 7 " becomes 0.007.
  for (const Case& c : {Case{"20", 0.02}, Case{" 7 ", 0.007}}) {
    SCOPED_TRACE(c.text);
    RecordingSettingsDialog d;
    d.view["AsyncCheckBox"].checked = true;
    d.presenter.AsyncCheckBoxClick();
    EXPECT_FALSE(d.view["SyncCheckBox"].visible);
    EXPECT_TRUE(d.view["AsyncRate"].enabled);
    d.view["AsyncRate"].text = c.text;
    d.presenter.OKClick();
    EXPECT_TRUE(d.presenter.Changed);
    EXPECT_TRUE(d.settings.UseDifferentSamplingRate);
    EXPECT_DOUBLE_EQ(d.settings.SamplingRate, c.seconds);
  }
  RecordingSettingsDialog d;
  // The sync box is shown inverted: unchecking it stores ForceAsync as true.
  d.view["SyncCheckBox"].checked = false;
  d.view["AsyncRate"].text = "";  // not chosen: empty stores 0
  d.view["MaxMemSize"].text = "12";
  d.presenter.OKClick();
  EXPECT_TRUE(d.settings.ForceAsync);
  EXPECT_EQ(d.settings.MaxSize, 12u);
  EXPECT_EQ(d.settings.SamplingRate, 0.0);
}

// A chosen rate of its own at 0 would give no sample at all: 0, -0 and an empty edit are refused.
TEST(RecordingSettingsDialog, AChosenAsynchronousRateOfZeroIsRefused) {
  // An edit that is blank or below 1 must not pass here, and neither may "0,0" or the fraction
  // "0.4", which could otherwise be cut to 0.
  for (const char* text : {"0", "-0", "", "  ", "0,0", "0.4"}) {
    SCOPED_TRACE(text);
    RecordingSettingsDialog d;
    std::vector<std::string> told;
    d.presenter.ShowError = [&](const std::string& message, const std::string&) { told.push_back(message); };
    d.view["AsyncCheckBox"].checked = true;
    d.presenter.AsyncCheckBoxClick();
    // Taken after the checkbox click, so the comparison covers what OKClick does and nothing
    // before it.
    const tOnlineRecordingOptions before = d.settings;
    d.view["AsyncRate"].text = text;
    EXPECT_FALSE(d.presenter.OKClick());
    EXPECT_EQ(d.settings, before);
    EXPECT_EQ(d.view["AsyncRate"].color, gui::ControlColor::Red);
    EXPECT_EQ(told, std::vector<std::string>{"'" + std::string(text) +
                                             "' is not a whole number from 1 to 4294967295 (ms)."});
  }
}

// An edit that holds no number of its field's range is refused: marked red and named, the dialog
// stays open and nothing is written (no text read as 0, no size wrapped to 0); a corrected entry
// goes through.
TEST(RecordingSettingsDialog, OkRefusesAnEntryThatIsNoNumberOfItsRange) {
  struct Case {
    const char* edit;
    const char* text;
  };
  // The entries cover text, a negative number, a trailing unit, a decimal comma, a fraction,
  // 4294967296 (one above the largest 32-bit value) and exponents too large for a double.
  // AsyncRate is refused here although its own rate is not chosen: an empty edit may then pass as
  // 0, but unreadable text may not.
  for (const Case& c : {Case{"MaxSamples", "abc"}, Case{"MaxSamples", "-5"}, Case{"MaxMemSize", "4294967296"},
                        Case{"MaxMemSize", "1e400"}, Case{"AsyncRate", "10 ms"}, Case{"SlotRefreshRate", "-300"},
                        Case{"CurveRefreshRate", "fast"}, Case{"SlotRefreshRate", "1,5"},
                        Case{"MaxMemSize", "12.9"}, Case{"AsyncRate", "1e999"}}) {
    SCOPED_TRACE(::testing::Message() << c.edit << " " << c.text);
    RecordingSettingsDialog d;
    std::vector<std::string> told;
    d.presenter.ShowError = [&](const std::string& text, const std::string&) { told.push_back(text); };
    const tOnlineRecordingOptions before = d.settings;
    // A second, valid change goes along with the bad entry. If OKClick wrote field by field before
    // checking them all, this one would show up in the settings; after the correction it must
    // arrive.
    d.view["RingBufferCheckBox"].checked = false;
    d.view[c.edit].text = c.text;
    EXPECT_FALSE(d.presenter.OKClick());
    EXPECT_EQ(d.settings, before);
    EXPECT_FALSE(d.presenter.Changed);
    EXPECT_EQ(d.view[c.edit].color, gui::ControlColor::Red);
    EXPECT_EQ(d.view.focus, c.edit);
    ASSERT_EQ(told.size(), 1u);
    // rfind with position 0 tests for a prefix; the end of the message depends on the field's
    // range and is left open.
    EXPECT_EQ(told[0].rfind(std::string("'") + c.text + "' is not ", 0), 0u) << told[0];
    // 20 lies within the range of all the edits used above, so one correction serves every case.
    d.view[c.edit].text = "20";
    EXPECT_TRUE(d.presenter.OKClick());
    EXPECT_NE(d.view[c.edit].color, gui::ControlColor::Red);
    EXPECT_FALSE(d.settings.UseRingBuffer);
  }
}

TEST(RecordingSettingsDialog, ExactlyOneLimitStaysChecked) {
  RecordingSettingsDialog d;
  // Setting checked changes the view model; the test then calls the handler itself, as a click
  // would.
  d.view["UseMaxSampleCountCheckBox"].checked = false;  // the user unchecks the duration
  d.presenter.UseMaxSampleCountCheckBoxClick();
  EXPECT_TRUE(d.view["UseMaxMemSizeCheckBox"].checked);
  EXPECT_TRUE(d.view["MaxMemSize"].enabled);
  EXPECT_FALSE(d.view["MaxSamples"].enabled);
  d.view["UseMaxSampleCountCheckBox"].checked = true;  // and checks it again
  d.presenter.UseMaxSampleCountCheckBoxClick();
  EXPECT_FALSE(d.view["UseMaxMemSizeCheckBox"].checked);
  d.view["UseMaxMemSizeCheckBox"].checked = true;
  d.presenter.UseMaxMemSizeCheckBoxClick();
  EXPECT_FALSE(d.view["UseMaxSampleCountCheckBox"].checked);
  // The limit that lost its check has its edit greyed as well as disabled.
  EXPECT_EQ(d.view["MaxSamples"].color, gui::ControlColor::ButtonFace);
  d.presenter.OKClick();
  EXPECT_TRUE(d.settings.UseMaxSize);
  EXPECT_FALSE(d.settings.UseMaxDuration);
}

// The limit handlers run at opening too, so that a record with both limits (or none) opens with
// exactly one of them checked.
TEST(RecordingSettingsDialog, StoredLimitsOpenWithExactlyOneChecked) {
  struct Case {
    bool duration, size;
    bool shown_duration, shown_size;
  };
  // The stored duration flag decides alone: when it is set, size is unchecked, even if stored as
  // set; when it is clear, size is checked, even if stored as clear.
  for (const Case& c : {Case{true, true, true, false}, Case{false, false, false, true},
                        Case{false, true, false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.duration << c.size);
    // Built by hand, since the fixture calls FormShow in its constructor, before a test could
    // change the stored limits.
    tOnlineRecordingOptions settings;
    settings.UseMaxDuration = c.duration;
    settings.UseMaxSize = c.size;
    gui::ViewModel view;
    RecordingSettingsPresenter presenter{view};
    presenter.Settings = &settings;
    presenter.FormShow();
    EXPECT_EQ(view["UseMaxSampleCountCheckBox"].checked, c.shown_duration);
    EXPECT_EQ(view["UseMaxMemSizeCheckBox"].checked, c.shown_size);
    EXPECT_EQ(view["MaxSamples"].enabled, c.shown_duration);
    EXPECT_EQ(view["MaxMemSize"].enabled, c.shown_size);
  }
}

}  // namespace
}  // namespace qv::chartwin
