/*
 * Checks the progress display: the texts for remaining time and speed, and the presenter that
 * derives them from a position, a total and a clock. The fixture supplies the clock as a plain
 * millisecond counter, so a test moves time by adding to now_ and then calls Step to have the view
 * worked out again. Questions go to a scripted user interface instead of a real message box.
 */
#include "gui/core/progress_presenter.h"

#include <gtest/gtest.h>

#include "model/ui/ui_services.h"

namespace qv::gui {
namespace {

TEST(ProgressTexts, RemainingTime) {
  struct Case {
    uint32_t seconds;
    const char* text;
  };
  // Once a larger unit appears, the smaller ones stay even at zero. The largest 32-bit value is
  // 1193046 hours (4294965600 s) and 1695 s, which is 28 min 15 s.
  for (Case c : {Case{1, "1 s"}, Case{59, "59 s"}, Case{60, "1 min 0 s"}, Case{303, "5 min 3 s"},
                 Case{3599, "59 min 59 s"}, Case{3600, "1 h 0 min 0 s"}, Case{3725, "1 h 2 min 5 s"},
                 Case{4294967295u, "1193046 h 28 min 15 s"}}) {
    EXPECT_EQ(FormatRemainingTime(c.seconds), c.text) << c.seconds;
  }
}

TEST(ProgressTexts, GeneralFormatWithThreeDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // Rounding to three digits comes before the choice of form: 999.4 stays 999, while 999.6 rounds
  // to 1000, needs a fourth digit and becomes 1E003.
  for (Case c : {Case{5.4375, "5.44"}, Case{12.0, "12"}, Case{100.0, "100"}, Case{999.4, "999"},
                 Case{999.6, "1E003"}, Case{1234.5, "1.23E003"}, Case{0.5, "0.5"}, Case{0.000123456, "0.000123"},
                 Case{0.00001, "0.00001"}, Case{0.0000012345, "1.23E-006"}, Case{-2.5, "-2.5"}, Case{0.0, "0"},
                 Case{1e300, "1E300"}}) {
    EXPECT_EQ(FormatGeneral(c.value, 3, 3), c.text) << c.value;
  }
}

class ProgressPresenterTest : public ::testing::Test {
 protected:
  // The clock reads now_ at each call, so later changes to it reach the presenter. now_ is
  // declared before presenter_ and is therefore set before the presenter is built.
  ProgressPresenterTest() : presenter_([this] { return now_; }) {}

  // Starts a run in the order the tests rely on: Reset sets the texts and the total, Activate
  // begins the run, and Step(0) fills the view at the current time.
  void Start(uint32_t total, uint32_t divisor = 1024, const char* unit = "KB/s") {
    presenter_.Reset("of file saved", total, divisor, unit);
    presenter_.Activate();
    presenter_.Step(0);
  }
  const std::string& Text(const char* control) { return presenter_.view()[control].text; }

  uint32_t now_ = 1000;
  ProgressPresenter presenter_;
  ScriptedUserInterface ui_;
  UserInterfaceScope ui_scope_{ui_};
};

TEST_F(ProgressPresenterTest, FirstStepShowsNoTimeOrSpeed) {
  Start(1000);
  EXPECT_EQ(presenter_.view().caption, "0% of file saved");
  EXPECT_EQ(Text("Percentage"), "0");
  EXPECT_EQ(presenter_.view()["ProgressBar"].value, 0);
  EXPECT_EQ(Text("RemainingTime"), "");
  EXPECT_EQ(Text("Speed"), "");
  EXPECT_TRUE(presenter_.view()["CancelButton"].enabled);
  presenter_.Step(500);  // no time has passed yet
  EXPECT_EQ(Text("Percentage"), "50");
  EXPECT_EQ(Text("RemainingTime"), "");
}

TEST_F(ProgressPresenterTest, SpeedAndRemainingTime) {
  Start(2228 * 120);
  now_ += 100000;  // 2228 bytes per second for 100 s, 20 s to go
  // 222800 of 267360 bytes is 83.3 %, cut to 83. The speed is 2228 / 1024 = 2.18, and the 44560
  // bytes left take 20 s.
  presenter_.Step(2228 * 100);
  EXPECT_EQ(Text("Percentage"), "83");
  EXPECT_EQ(presenter_.view().caption, "83% of file saved");
  EXPECT_EQ(Text("RemainingTime"), "20 s");
  EXPECT_EQ(Text("Speed"), "2.18 KB/s");
}

TEST_F(ProgressPresenterTest, FiveKilobytesPerSecond) {
  Start(5570 * 60);
  now_ += 60000;
  // The speed is the average over the whole run: 59 * 5570 bytes in 60 s is 5477 bytes per second,
  // and divided by 1024 that gives 5.35.
  presenter_.Step(5570 * 59);  // 5570 bytes per second, one second to go
  EXPECT_EQ(Text("Speed"), "5.35 KB/s");
  Start(100000);
  now_ += 1000;
  presenter_.Step(5571);
  EXPECT_EQ(Text("Speed"), "5.44 KB/s");
  EXPECT_EQ(Text("RemainingTime"), "17 s");  // 16.95 s rounded half up
}

// A card conversion's first step: the card's frame, a few kilobytes of 48 MB, read in 16 ms. No
// estimate is shown from that; from the first hundredth on it is.
TEST_F(ProgressPresenterTest, NoEstimateBeforeAHundredthIsDone) {
  Start(48 * 1048576, 1048576, "MB/s");
  now_ += 16;
  presenter_.Step(4096);
  EXPECT_EQ(Text("RemainingTime"), "");
  EXPECT_EQ(Text("Speed"), "");
  now_ += 100;
  // One byte past the hundredth: 503317 bytes in 116 ms is about 4338940 bytes per second, or 4.14
  // MB/s, and the remaining 49828331 bytes take 11.5 s, shown as 11.
  presenter_.Step(48 * 1048576 / 100 + 1);
  EXPECT_EQ(Text("Speed"), "4.14 MB/s");
  EXPECT_EQ(Text("RemainingTime"), "11 s");
}

TEST_F(ProgressPresenterTest, StepBeyondTheTotalShowsAHundredAndDisablesCancel) {
  Start(1000);
  now_ += 10;
  presenter_.Step(5000);
  EXPECT_EQ(presenter_.position(), 1000u);
  EXPECT_EQ(Text("Percentage"), "100");
  EXPECT_EQ(presenter_.view()["ProgressBar"].value, 100);
  EXPECT_FALSE(presenter_.view()["CancelButton"].enabled);
  EXPECT_EQ(Text("RemainingTime"), "");  // nothing remains
  // A new start enables Cancel again.
  Start(1000);
  EXPECT_TRUE(presenter_.view()["CancelButton"].enabled);
}

TEST_F(ProgressPresenterTest, ATotalOfZeroIsComplete) {
  // A total of zero counts as finished from the first step, without a division by it, and later
  // steps are held at position 0.
  Start(0);
  EXPECT_EQ(Text("Percentage"), "100");
  EXPECT_EQ(presenter_.view().caption, "100% of file saved");
  EXPECT_FALSE(presenter_.view()["CancelButton"].enabled);
  now_ += 500;
  presenter_.Step(7);
  EXPECT_EQ(presenter_.position(), 0u);
}

TEST_F(ProgressPresenterTest, ADivisorOfZeroShowsPlainUnits) {
  Start(1000, 0, "Samples/s");
  now_ += 1000;
  presenter_.Step(250);
  EXPECT_EQ(Text("Speed"), "250 Samples/s");
}

TEST_F(ProgressPresenterTest, TheCaptionChangesOnlyWithTheWholePercent) {
  Start(1000);
  // A foreign caption is planted to reveal whether Step writes the caption: 9 of 1000 leaves it
  // alone, 10 reaches 1 % and replaces it.
  presenter_.view().caption = "changed elsewhere";
  presenter_.Step(9);  // still 0 %
  EXPECT_EQ(presenter_.view().caption, "changed elsewhere");
  presenter_.Step(10);
  EXPECT_EQ(presenter_.view().caption, "1% of file saved");
}

// A user who takes five seconds to answer the cancel question.
class SlowUser : public ScriptedUserInterface {
 public:
  explicit SlowUser(uint32_t& now) : now_(now) {}
  int32_t MessageBox(const std::string& text, const std::string& caption, uint32_t flags) override {
    // now_ refers to the fixture's counter, so the presenter's clock moves on while the question
    // is open.
    now_ += 5000;
    return ScriptedUserInterface::MessageBox(text, caption, flags);
  }

 private:
  uint32_t& now_;
};

TEST_F(ProgressPresenterTest, CancelAsksAndTheQuestionTimeDoesNotCount) {
  SlowUser user(now_);
  // Takes the place of the fixture's scripted interface until the end of this test.
  UserInterfaceScope scope(user);
  Start(100 * 1024);
  now_ += 1000;
  presenter_.Step(10 * 1024);
  EXPECT_EQ(Text("Speed"), "10 KB/s");

  user.Answer(IDNO);
  presenter_.CancelButtonClick();
  EXPECT_FALSE(presenter_.cancelled());
  now_ += 1000;
  // The clock has moved 7 s since the start, but the 5 s of the question are left out: 20 KB in 2
  // s is 10 KB/s, and the other 80 KB take 8 s.
  presenter_.Step(20 * 1024);
  EXPECT_EQ(Text("Speed"), "10 KB/s");  // not 20 KB in 7 s
  EXPECT_EQ(Text("RemainingTime"), "8 s");

  presenter_.CancelButtonClick();  // the default button is No
  EXPECT_FALSE(presenter_.cancelled());
  user.Answer(IDYES);
  presenter_.CancelButtonClick();
  EXPECT_TRUE(presenter_.cancelled());

  ASSERT_EQ(user.shown().size(), 3u);
  EXPECT_EQ(user.shown()[0].text, "Cancel operation?");
  EXPECT_EQ(user.shown()[0].caption, "10% of file saved");
  // 0x124 is MB_YESNO (4), MB_ICONQUESTION (0x20) and MB_DEFBUTTON2 (0x100), which makes No the
  // default button.
  EXPECT_EQ(user.shown()[0].flags, 0x124u);
  EXPECT_EQ(user.shown()[1].result, IDNO);

  // The cancel state lasts until the next start of an inactive display.
  presenter_.Reset("again", 10, 1, "x");
  // Reset alone keeps the cancelled state; Activate clears it.
  EXPECT_TRUE(presenter_.cancelled());
  presenter_.Activate();
  EXPECT_FALSE(presenter_.cancelled());
}

}  // namespace
}  // namespace qv::gui
