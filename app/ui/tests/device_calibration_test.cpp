// The calibration command's sequence around its dialog: programming first (skipping an unchanged
// device), the dialog loaded, shown and applied, and programming again with the new values.
#include "app/ui/device_calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/ui/ui_services.h"

namespace qv::app {
namespace {

// Records the calls as words; answers from its fields.
class FakeCalibrationDialog : public CalibrationDialog {
 public:
  // The defaults describe a fully confirmed run: enough rows, OK pressed, values changed and the
  // box ticked. A case therefore names just the answer it varies, so {.modal = 2} keeps the 3 rows
  // and the ticked box.
  struct Answers {
    int rows = 3;
    int32_t modal = kOk;
    bool changed = true;
    bool auto_program = true;
  };
  // The dialog keeps a reference to the caller's list, because its destructor still writes to it.
  // The list must outlive the dialog.
  FakeCalibrationDialog(std::vector<std::string>& calls, Answers answers) : calls_(calls), answers_(answers) {}
  // Recording the end puts the dialog's lifetime into the expected sequence: it must be gone when
  // CalibrateDevice returns, and it must last until after the second programming.
  ~FakeCalibrationDialog() override { calls_.push_back("destroy"); }
  void LoadDevice(Document&, tDevice&) override { calls_.push_back("load"); }
  int RowCount() const override { return answers_.rows; }
  void HideAutoProgram() override { calls_.push_back("hide"); }
  int32_t ShowModal() override {
    calls_.push_back("modal");
    return answers_.modal;
  }
  void CloseDevice() override { calls_.push_back("close"); }
  void ApplyCalibration() override { calls_.push_back("apply"); }
  bool ValuesChanged() const override { return answers_.changed; }
  bool AutoProgram() const override { return answers_.auto_program; }

 private:
  std::vector<std::string>& calls_;
  Answers answers_;
};

// One row of the table: the inputs of a run, its return value and the complete sequence of calls.
// The sequence is compared as a whole, so an extra, missing or misplaced call fails the case.
struct Case {
  const char* name;
  bool interactive;
  bool programmed;  // what programming returns
  bool has_dialog;
  FakeCalibrationDialog::Answers answers;
  bool result;
  std::vector<std::string> calls;
};

// After "apply", two independent choices remain. "show" follows when the values changed, and
// "program" follows when the run is interactive and the box is ticked. With changed = false and
// the box ticked, the tail is "apply", "program", "close", "destroy", without "show".
TEST(CalibrateDevice, ProgramsFirstThenShowsAndAppliesTheDialog) {
  const std::vector<Case> cases = {
      {"confirmed and re-programmed", true, true, true, {}, true,
       {"program skip", "load", "modal", "close", "apply", "show", "program", "close", "destroy"}},
      {"not interactive: no check box, no second programming", false, true, true, {}, true,
       {"program skip", "load", "hide", "modal", "close", "apply", "show", "close", "destroy"}},
      {"unchanged values: programmed again when ticked", true, true, true, {.changed = false}, true,
       {"program skip", "load", "modal", "close", "apply", "program", "close", "destroy"}},
      {"check box not ticked", true, true, true, {.auto_program = false}, true,
       {"program skip", "load", "modal", "close", "apply", "show", "close", "destroy"}},
      {"cancelled", true, true, true, {.modal = 2}, false, {"program skip", "load", "modal", "close", "destroy"}},
      {"nothing to calibrate", true, true, true, {.rows = 1}, false, {"program skip", "load", "destroy"}},
      {"programming failed", true, false, true, {}, false, {"program skip", "destroy"}},
      {"no calibration dialog", true, true, false, {}, false, {"program skip"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document document;
    tDevice device;
    // One named input gets the run past the check for named inputs. Without it CalibrateDevice
    // would return before programming, as the next test shows, and the list of calls would stay
    // empty.
    device.AnalogIn.SetSize(1);
    device.AnalogIn[0].Name = tSimpleString("oil");
    std::vector<std::string> calls;
    CalibrationContext context;
    // The word keeps the argument visible: the first programming may skip an unchanged device
    // ("program skip"), the one after the dialog may not ("program").
    context.program = [&](bool allow_skip) {
      calls.push_back(allow_skip ? "program skip" : "program");
      return c.programmed;
    };
    // Without a dialog the function stays empty, and calling an empty std::function throws. The
    // last case thus also proves that CalibrateDevice tests it first and returns false after
    // "program skip".
    if (c.has_dialog)
      context.create_dialog = [&] { return std::make_unique<FakeCalibrationDialog>(calls, c.answers); };
    context.show_item = [&] { calls.push_back("show"); };
    EXPECT_EQ(CalibrateDevice(context, document, &device, c.interactive), c.result);
    EXPECT_EQ(calls, c.calls);
  }
}

// A device none of whose inputs has a name has nothing to calibrate, whatever programming would record:
// the user is told so, and what to do, before any logger is searched for or programmed.
TEST(CalibrateDevice, WithoutANamedInputItSaysSoBeforeProgramming) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope{ui};
  Document document;
  tDevice device;
  // The inputs exist but have no names, analog and digital alike, so this shows that names count
  // and not the number of inputs.
  device.AnalogIn.SetSize(2);
  device.DigitalIn.SetSize(1);
  std::vector<std::string> calls;
  CalibrationContext context;
  context.program = [&](bool) {
    calls.push_back("program");
    return true;
  };
  context.create_dialog = [&] { return std::make_unique<FakeCalibrationDialog>(calls, FakeCalibrationDialog::Answers{}); };
  EXPECT_FALSE(CalibrateDevice(context, document, &device, true));
  EXPECT_TRUE(calls.empty());
  ASSERT_EQ(ui.shown().size(), 1u);
  // Compares the first line alone, up to the carriage return. Had the text none, find would give
  // npos and substr the whole text.
  EXPECT_EQ(ui.shown()[0].text.substr(0, ui.shown()[0].text.find('\r')), "ERROR: No input signals defined!");
  EXPECT_NE(ui.shown()[0].text.find("give the inputs to calibrate a name"), std::string::npos);
  EXPECT_EQ(ui.shown()[0].caption, "Calibrate Device");

  // One named input is enough to go on to programming.
  device.DigitalIn[0].Name = tSimpleString("speed");
  EXPECT_TRUE(CalibrateDevice(context, document, &device, true));
  // Just the first call is checked, since the dialog adds its own words after it. The count of
  // messages staying at 1 shows that the second run gave no new one.
  EXPECT_EQ(calls.front(), "program");
  EXPECT_EQ(ui.shown().size(), 1u);
}

TEST(CalibrateDevice, WithoutADeviceNothingHappens) {
  Document document;
  bool programmed = false;
  CalibrationContext context;
  // The assignment sets the flag and also returns true, so a run that wrongly went on would leave
  // its mark.
  context.program = [&](bool) { return programmed = true; };
  EXPECT_FALSE(CalibrateDevice(context, document, nullptr, true));
  EXPECT_FALSE(programmed);
}

}  // namespace
}  // namespace qv::app
