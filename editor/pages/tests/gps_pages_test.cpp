/*
 * Tests the GPS receiver page, the page of a single GPS signal and the button on the serial input
 * page that sets up a receiver on five serial inputs. The receiver's description is made by
 * editing the general test description and is registered before a device is created from it. In
 * the page tests Show fills the controls, the test edits them, and Apply checks and stores them.
 * For the button, callbacks in services play the dialog, the applying of changes and the showing
 * of an item, and let the tests see how far the button got.
 */
#include "editor/pages/gps_pages.h"

#include <gtest/gtest.h>

#include "deviceops/gps/gps_settings.h"
#include "editor/pages/serial_logic_pages.h"
#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

// The test description with five serial inputs and a receiver that offers every choice.
std::string ReceiverDescription() {
  std::string text = qv::testing::EveryItemDescription();
  // The assertion works in this lambda because it returns nothing; a fatal assertion could not
  // stand in the outer function, which returns a string. It leaves just the lambda, so the test is
  // marked as failed but the remaining replacements still run.
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  // A separate Id lets AddDevice pick this description as GPS100.
  replace("Id=EVERY100\n", "Id=GPS100\n");
  replace("RS232ChanCount=2\nRS232Chan0=30\nRS232Chan1=31\n",
          "RS232ChanCount=5\nRS232Chan0=30\nRS232Chan1=31\nRS232Chan2=32\nRS232Chan3=33\nRS232Chan4=34\n");
  // Two messages and two triggers are given as code and label, with the default as an index:
  // message index 1 is code 23, trigger index 0 is code 5. Rate, cutoff frequency and filter order
  // give their default as a value.
  replace("GPSDefBaudrate=9600\n",
          "GPSDefBaudrate=9600\nGPSMessageCount=2\nGPSMessage0=17,GGA\nGPSMessage1=23,RMC\nGPSMessageDefIdx=1\n"
          "GPSTriggerCount=2\nGPSTrigger0=5,Time\nGPSTrigger1=9,Pulse\nGPSTriggerDefIdx=0\n"
          "GPSRate=100,200,500\nGPSDefRate=200\nGPSCutoffFreq=0.5,2.50\nGPSDefCutoffFreq=2.5\n"
          "GPSFilterOrder=3,5,7\nGPSDefFilterOrder=5\n");
  return text;
}

class GPSPagesTest : public testing::PageFixture {
 protected:
  // Registered in the constructor, so the receiver is known before SetUp of a derived fixture asks
  // for it. The driver list has to be read after the text is added.
  GPSPagesTest() {
    maker.client.AddDriverText(maker.scratch.File("gps.dat"), ReceiverDescription());
    maker.drivers.ReadDriverList();
  }
  // Returns null when no device could be made; callers then print maker.error.
  tDevice* ReceiverDevice() {
    TreeNode* node = AddDevice(document, maker.drivers, "GPS100", &maker.error);
    return node ? document.GetDevice(node) : nullptr;
  }
  // The device's GPS signals: "Speed" (recorded, code 1) and "Heading" (calculated, code 256).
  static tGPSIn& Speed(tDevice& device) { return device.GPS.Inputs[0]; }
  static tGPSIn& Heading(tDevice& device) { return device.GPS.Inputs[1]; }
};

TEST_F(GPSPagesTest, FillShowsTheOfferedChoicesAndEnablesThemWithTheSignals) {
  tDevice* device = ReceiverDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  device->GPS.Enabled = 1;
  // 2 is the bit behind GPSZeroIfMissing; ticking GPSUpdateAsap later adds bit 1, which gives the
  // 3 expected below.
  device->GPS.Options = 2;
  GPSPage page(view, services);
  Show(page, NodeOf(*device, NodeKind::GPS));
  EXPECT_TRUE(view["GPSEnabled"].checked);
  EXPECT_EQ(view["GPSBaudrate"].items, (std::vector<std::string>{"4800", "9600"}));
  EXPECT_EQ(view["GPSBaudrate"].text, "9600");
  EXPECT_EQ(view["GPSMessages"].item_index, 1);
  EXPECT_EQ(view["GPSTrigger"].item_index, 0);
  EXPECT_EQ(view["GPSRate"].text, "200");
  EXPECT_EQ(view["GPSCutoffFreq"].items, (std::vector<std::string>{"0.5", "2.5"}));
  EXPECT_EQ(view["GPSCutoffFreq"].text, "2.5");
  EXPECT_EQ(view["GPSFilterOrder"].text, "5");
  EXPECT_FALSE(view["GPSUpdateAsap"].checked);
  EXPECT_TRUE(view["GPSZeroIfMissing"].checked);
  EXPECT_FALSE(view["GPSAutoUpdate"].visible);
  for (const char* control : {"GPSBaudrate", "GPSMessages", "GPSTrigger", "GPSRate", "GPSCutoffFreq", "GPSFilterOrder",
                              "GPSUpdateAsap", "GPSZeroIfMissing"}) {
    EXPECT_TRUE(view[control].enabled) << control;
    EXPECT_EQ(view[control].color, gui::ControlColor::Normal) << control;
  }

  // Another message and trigger, a typed rate and filter order: an even order is raised to odd.
  view["GPSMessages"].item_index = 0;
  view["GPSTrigger"].item_index = 1;
  view["GPSRate"].text = "500";
  // A decimal comma is accepted here and stored as 0.5.
  view["GPSCutoffFreq"].text = "0,5";
  view["GPSUpdateAsap"].checked = true;
  const struct {
    const char* typed;
    uint32_t stored;
  } orders[] = {{"4", 5}, {"5", 5}, {"8", 9}};
  for (const auto& order : orders) {
    view["GPSFilterOrder"].text = order.typed;
    ASSERT_TRUE(Apply(page, NodeOf(*device, NodeKind::GPS)).Accepted());
    // 8 is stored as 9 although the offered list ends at 7, so a typed order is not limited to the
    // list.
    EXPECT_EQ(device->GPS.FilterOrder, order.stored) << order.typed;
  }
  EXPECT_EQ(device->GPS.MessageCode, 17u);
  EXPECT_EQ(device->GPS.TriggerCode, 9u);
  EXPECT_EQ(device->GPS.Rate, 500u);
  EXPECT_EQ(device->GPS.CutoffFreq, 0.5);
  EXPECT_EQ(device->GPS.Options, 3u);

  // A baud rate that is no integer ends the step with the framework's message; nothing after it.
  device->LastProgramTime = 1;
  view["GPSBaudrate"].text = "fast";
  // The rate is stored after the baud rate, so this valid 100 must not reach the device.
  view["GPSRate"].text = "100";
  const ReadBackOutcome outcome = Apply(page, NodeOf(*device, NodeKind::GPS));
  EXPECT_EQ(outcome.invalid_control, "GPSBaudrate");
  EXPECT_EQ(view["GPSBaudrate"].color, gui::ControlColor::Red);
  EXPECT_EQ(outcome.tab_sheet, "GPSTabSheet");
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "'fast' is not a valid integer value (a whole number from 0 to 4294967295)");
  EXPECT_EQ(device->GPS.Rate, 500u);
  EXPECT_EQ(device->LastProgramTime, 1.0);
}

TEST_F(GPSPagesTest, DisablingAsksAndApplyingRemovesTheNamesOfRecordedSignalsOnly) {
  tDevice* device = ReceiverDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  device->GPS.Enabled = 1;
  device->RenameInput(&Speed(*device), tSimpleString("v"));
  device->RenameInput(&Heading(*device), tSimpleString("course"));
  TreeNode* node = NodeOf(*device, NodeKind::GPS);
  GPSPage page(view, services);
  Show(page, node);

  // No and Cancel switch the signals on again.
  for (int32_t answer : {IDNO, IDCANCEL}) {
    // The answer is queued before the click because the handler asks at once, and the box is
    // cleared first, as a real click would have done by the time the handler runs.
    ui.Answer(answer);
    view["GPSEnabled"].checked = false;
    page.GPSEnabledClick();
    EXPECT_TRUE(view["GPSEnabled"].checked);
    EXPECT_TRUE(view["GPSMessages"].enabled);
  }
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].text, "Do you really want to remove all GPS signals?");
  EXPECT_EQ(ui.shown()[0].caption, "KORAX");
  EXPECT_EQ(ui.shown()[0].flags, MB_YESNOCANCEL | MB_ICONQUESTION);

  // Yes only disables the controls; the names go when the page is applied.
  ui.Answer(IDYES);
  view["GPSEnabled"].checked = false;
  page.GPSEnabledClick();
  EXPECT_FALSE(view["GPSMessages"].enabled);
  EXPECT_EQ(view["GPSMessages"].color, gui::ControlColor::ButtonFace);
  EXPECT_EQ(Text(Speed(*device).Name), "v");
  device->LastProgramTime = 1;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->GPS.Enabled, 0);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  // Speed is a recorded signal and loses its name; Heading is calculated and keeps it. Without a
  // name, the caption of Speed is reduced to the signal's own title.
  EXPECT_EQ(Text(Speed(*device).Name), "");
  EXPECT_EQ(Text(Heading(*device).Name), "course");
  EXPECT_EQ(node->Child(0)->Caption(), "Speed");
  EXPECT_EQ(node->Child(1)->Caption(), "<AutoCalc> Heading: course");

  // Switching on again gives every unnamed signal its default name.
  Show(page, node);
  EXPECT_FALSE(view["GPSBaudrate"].enabled);
  view["GPSEnabled"].checked = true;
  page.GPSEnabledClick();
  EXPECT_TRUE(view["GPSBaudrate"].enabled);
  ASSERT_TRUE(Apply(page, node).Accepted());
  // Speed had lost its name and gets the default, while Heading still has course and is left
  // alone.
  EXPECT_EQ(Text(Speed(*device).Name), "Speed");
  EXPECT_EQ(Text(Heading(*device).Name), "course");
  EXPECT_EQ(node->Child(0)->Caption(), "Speed: Speed");
}

TEST_F(GPSPagesTest, ChoicesTheDeviceDoesNotOfferStayDisabledAndUnchanged) {
  tDevice* device = PlainDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  tGPS& gps = device->GPS;
  gps.Enabled = 1;
  // These values tell a skipped field from a rewritten one: an order of 4 would be raised to 5 if
  // the disabled box were stored.
  gps.TriggerCode = 77, gps.Rate = 40, gps.FilterOrder = 4, gps.Options = 6;
  TreeNode* node = NodeOf(*device, NodeKind::GPS);
  GPSPage page(view, services);
  // What an earlier page left in a box without a list stays there.
  view["GPSRate"].text = "123";
  Show(page, node);
  EXPECT_EQ(view["GPSRate"].text, "123");
  for (const char* control : {"GPSTrigger", "GPSRate", "GPSCutoffFreq", "GPSFilterOrder", "GPSUpdateAsap",
                              "GPSZeroIfMissing"}) {
    EXPECT_FALSE(view[control].enabled) << control;
  }
  EXPECT_TRUE(view["GPSAutoUpdate"].enabled);
  // No message list: no entry is chosen, and applying without choosing one stores nothing.
  EXPECT_EQ(view["GPSMessages"].item_index, -1);
  device->LastProgramTime = 1;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(gps.TriggerCode, 77u);
  EXPECT_EQ(gps.Rate, 40u);
  EXPECT_EQ(gps.FilterOrder, 4u);
  EXPECT_EQ(gps.Options, 6u);
  EXPECT_EQ(device->LastProgramTime, 1.0);
}

TEST_F(GPSPagesTest, SignalPageChecksPairsAndNamesAndKeepsUnitsForTheDocument) {
  tDevice* device = ReceiverDevice();
  ASSERT_NE(device, nullptr) << maker.error;
  // The name is written straight into the field, so the input list is updated before the page
  // checks for names in use.
  device->AnalogIn[0].Name = tSimpleString("oil");
  device->UpdateInputList();
  TreeNode* node = NodeOf(*device, NodeKind::GPSIn);
  GPSItemPage page(view, services);

  // Disabled signals: the editors are disabled and applying stores nothing.
  Show(page, node);
  EXPECT_EQ(view.focus, "Tree");
  for (const char* editor : {"GPSItemName", "GPSItemPhys0", "GPSItemPhys1", "GPSItemUnit", "GPSItemRef0",
                             "GPSItemRef1", "GPSItemRange0", "GPSItemRange100"}) {
    EXPECT_FALSE(view[editor].enabled) << editor;
    EXPECT_EQ(view[editor].color, gui::ControlColor::ButtonFace) << editor;
  }
  view["GPSItemName"].text = "x";
  EXPECT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(Speed(*device).Name), "");

  device->GPS.Enabled = 1;
  view.focus.clear();
  Show(page, node);
  EXPECT_TRUE(view["GPSItemName"].enabled);
  EXPECT_EQ(view["GPSItemRefUnit"].text, "km/h");
  EXPECT_EQ(view["GPSItemUnit4"].text, "km/h");
  EXPECT_EQ(view["GPSItemRef1"].text, "1");

  // The topmost refused pair is reported; the name of another input is refused last.
  view["GPSItemRange100"].text = "0";
  view["GPSItemPhys1"].text = "0";
  view["GPSItemName"].text = "oil";
  ReadBackOutcome outcome = Apply(page, node);
  // The outcome names a single control, while the red colour marks both refused pairs at their
  // second editor. The pair without a fault keeps its normal colour.
  EXPECT_EQ(outcome.invalid_control, "GPSItemName");
  EXPECT_EQ(outcome.page_control, "GPSItemPageControl");
  EXPECT_EQ(view["GPSItemRange100"].color, gui::ControlColor::Red);
  EXPECT_EQ(view["GPSItemPhys1"].color, gui::ControlColor::Red);
  EXPECT_EQ(view["GPSItemRef0"].color, gui::ControlColor::Normal);
  EXPECT_EQ(Text(Speed(*device).Name), "");

  // Only the unit changes: the document is modified, the device needs no new programming.
  Show(page, node);
  device->LastProgramTime = 1;
  view["GPSItemUnit"].text = "m/s";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(Speed(*device).Unit), "m/s");
  EXPECT_TRUE(document.Modified);
  EXPECT_EQ(device->LastProgramTime, 1.0);

  // Surrounding blanks are cut from the name, both in the stored value and in the editor.
  view["GPSItemName"].text = "  v ";
  view["GPSItemPhys1"].text = "3,6";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(Speed(*device).Name), "v");
  EXPECT_EQ(view["GPSItemName"].text, "v");
  EXPECT_EQ(Speed(*device).Phys1, 3.6);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  // The characteristic follows: GPS value 1 means 3.6 physical units.
  EXPECT_EQ(Speed(*device).ScalePhys1, 3.6);
}

class GPSButtonTest : public GPSPagesTest {
 protected:
  void SetUp() override {
    device = ReceiverDevice();
    ASSERT_NE(device, nullptr) << maker.error;
    node = NodeOf(*device, NodeKind::Serial);
    // Plays the user at the dialog. The latitude is read before Button1Click, so it is what the
    // dialog was opened with; the click confirms the entries and is left out when the answer is
    // not 1.
    services.show_gps_dialog = [this](GpsSettingsPresenter& dialog) {
      ++dialogs;
      loaded_latitude = dialog.view["Latitude"].text;
      if (answer == 1) dialog.Button1Click();
      return answer;
    };
    services.apply_changes = [this](TreeNode*) { return apply_accepts; };
    services.show_item = [this](TreeNode* shown) {
      this->shown = shown;
      return true;
    };
    // The page is created last, when the device exists and the callbacks are in place.
    page = std::make_unique<SerialInPage>(view, services);
    Show(*page, node);
  }
  tRS232In& S(size_t i) { return device->RS232.Inputs[i]; }

  tDevice* device = nullptr;
  TreeNode* node = nullptr;
  std::unique_ptr<SerialInPage> page;
  int32_t answer = 1;
  bool apply_accepts = true;
  int dialogs = 0;
  std::string loaded_latitude;
  TreeNode* shown = nullptr;
};

TEST_F(GPSButtonTest, SetsUpTheFiveSerialInputsAsTheReceiversSignals) {
  device->RS232.Baudrate = 9600;
  device->LastProgramTime = 1;
  page->GPSButtonClick();
  ASSERT_EQ(dialogs, 1);
  EXPECT_EQ(device->RS232.Baudrate, 4800u);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_EQ(shown, node);

  const struct {
    uint32_t address;
    const char* name;
    const char* unit;
    // Two points give the line from raw to physical value: speed maps raw 10000 to 1852 km/h, or
    // 0.1852 km/h per step, and height maps raw 10000 to 0 m and raw 10010 to 1 m. Latitude covers
    // 65535 / 5000 = 13.107 degrees, from 43.4 up to 56.507. The degree sign before E is a
    // separate literal because E would otherwise be read as another hex digit.
    double phys0, bit0, phys1, bit1, range0, range100;
  } expected[] = {{12, "GPS_Height", "m", 0, 10000, 1, 10010, 0, 1000},
                  {217, "GPS_Latitude", "\xB0N", 43.4, 0, 44.4, 5000, 43.4, 43.4 + 65535 / 5000.0},
                  {17, "GPS_Longitude", "\xB0" "E", 3.4, 0, 4.4, 5000, 3.4, 3.4 + 65535 / 5000.0},
                  {0, "GPS_Speed", "km/h", 0, 0, 1852, 10000, 0, 250},
                  {0, "GPS_Time", "h", 0, 0, 2, 3600, 0, 65535 * 2 / 3600.0}};
  for (size_t i = 0; i < 5; ++i) {
    const auto& e = expected[i];
    // The two offsets are stored as their 16-bit words.
    EXPECT_EQ(S(i).Address, i == 1 || i == 2 ? 65536 - e.address : e.address) << i;
    EXPECT_EQ(Text(S(i).Name), e.name) << i;
    EXPECT_EQ(Text(S(i).Unit), e.unit) << i;
    EXPECT_DOUBLE_EQ(S(i).Phys0, e.phys0) << i;
    EXPECT_DOUBLE_EQ(S(i).Bit0, e.bit0) << i;
    EXPECT_DOUBLE_EQ(S(i).Phys1, e.phys1) << i;
    EXPECT_DOUBLE_EQ(S(i).Bit1, e.bit1) << i;
    EXPECT_DOUBLE_EQ(S(i).Range0, e.range0) << i;
    EXPECT_DOUBLE_EQ(S(i).Range100, e.range100) << i;
  }
  EXPECT_NEAR(S(4).Range100, 36.408333, 1e-6);
  EXPECT_EQ(node->Child(0)->Caption(), "SI1: GPS_Height");

  // A second run loads the stored reference; names and the given ranges stay as the user left them.
  device->RenameInput(&S(3), tSimpleString("speed"));
  S(3).Range100 = 180;
  S(0).Range100 = 2000;
  // Unlike the name and the two ranges changed above, this unit is written anew by the second run,
  // so s becomes h again.
  S(4).Unit = tSimpleString("s");
  device->RS232.Baudrate = 38400;
  page->GPSButtonClick();
  // 49.9536 is the middle of the latitude range, at raw value 32768: 43.4 + 32768 / 5000.
  EXPECT_EQ(loaded_latitude, "49.9536");
  EXPECT_EQ(device->RS232.Baudrate, 38400u);
  EXPECT_EQ(Text(S(3).Name), "speed");
  EXPECT_EQ(S(3).Range100, 180.0);
  EXPECT_EQ(S(0).Range100, 2000.0);
  EXPECT_EQ(Text(S(4).Unit), "h");
}

TEST_F(GPSButtonTest, NamesInUseAreNotGivenTwice) {
  device->RenameInput(&device->AnalogIn[0], tSimpleString("GPS_Speed"));
  page->GPSButtonClick();
  EXPECT_EQ(Text(S(0).Name), "GPS_Height");
  // The speed signal stays unnamed rather than getting a modified name.
  EXPECT_EQ(Text(S(3).Name), "");
}

TEST_F(GPSButtonTest, NothingChangesWhenCancelledRefusedOrTooFewInputs) {
  device->RS232.Baudrate = 9600;
  // Three ways to stop, told apart by the dialog count: cancelling happens in the opened dialog,
  // while a refused apply and fewer than five inputs stop the button before it opens one.
  answer = 2;
  page->GPSButtonClick();
  EXPECT_EQ(dialogs, 1);
  answer = 1;
  apply_accepts = false;
  page->GPSButtonClick();
  EXPECT_EQ(dialogs, 1);
  apply_accepts = true;
  device->RS232.Inputs.SetSize(4);
  page->GPSButtonClick();
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(device->RS232.Baudrate, 9600u);
  EXPECT_EQ(Text(S(0).Name), "");
  EXPECT_EQ(shown, nullptr);
}

}  // namespace
}  // namespace qv::editor
