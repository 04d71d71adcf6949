// The port properties dialog's rules: what it shows for each kind of port, how typed addresses and
// control values are read, and which registry values OK writes.
#include "devman/gui/setup_form_presenter.h"

#include <gtest/gtest.h>

#include <optional>

#include "devman/gui/tests/dialog_test_support.h"
#include "model/ui/ui_services.h"
#include "platform/registry.h"

namespace qv {
namespace {

using namespace qv::testing;

const std::string kLpt1Key = std::string(tCommunication::kPortsKey) + "\\LPT1";

// Empty when the key or the value is missing, so EXPECT_FALSE on the result means that nothing is
// stored, while a stored 0 still counts as a value. The variable is read only after ReadInteger
// has succeeded.
std::optional<int32_t> MachineValue(const std::string& key, const char* name) {
  Registry registry(HKEY_LOCAL_MACHINE);
  int32_t value;
  if (!registry.OpenKeyReadOnly(key) || !registry.ReadInteger(name, value)) return std::nullopt;
  return value;
}

class SetupFormPresenterTest : public ::testing::Test {
 protected:
  // Each call replaces the dialog and fills it from the current table, so references got from
  // Control earlier no longer hold. A test that makes a new table must call this again, because
  // the old dialog was built on the replaced one.
  SetupFormPresenter& Open(int port) {
    dialog_ = std::make_unique<SetupFormPresenter>(*table_, port);
    dialog_->FormCreate();
    return *dialog_;
  }
  gui::ControlState& Control(const char* name) { return dialog_->view()[name]; }

  DialogInstallation installation_;
  std::unique_ptr<tCommunication> table_ = installation_.MakeTable();
  std::unique_ptr<SetupFormPresenter> dialog_;
};

TEST_F(SetupFormPresenterTest, ParallelPortShowsItsParametersAndTheSharedSettings) {
  Open(kDlgLpt1);
  EXPECT_EQ(dialog_->view().caption, "Properties of LPT1");
  EXPECT_FALSE(Control("ComPage").visible);
  EXPECT_TRUE(Control("LptPage").visible);
  EXPECT_EQ(Control("BaseAddress").items,
            (std::vector<std::string>{"BIOS (0378)", "0378", "0278", "03bc", "0378 (LPT1)"}));
  EXPECT_EQ(Control("BaseAddress").text, "BIOS (0378)");
  // The list index is not the stored type: type 2 is item 1 here, and type 4 is item 2 below.
  EXPECT_EQ(Control("PortType").item_index, 1);  // type 2: "EPP"
  EXPECT_EQ(Control("ControlPortValue").text, "Default");
  EXPECT_TRUE(Control("UseEPP").checked);  // modes 3
  EXPECT_FALSE(Control("IgnoreWindowsAPI").checked);
  EXPECT_EQ(Control("NibbleTimeout").text, "65536");
  EXPECT_EQ(Control("EppTimeout").text, "65536");

  PortInstallation::SetMachine(kLpt1Key, "BaseAddr", 0x278);
  PortInstallation::SetMachine(kLpt1Key, "ControlPortValue", 0xC4);
  PortInstallation::SetMachine(kLpt1Key, "LptType", 4);
  // Values written straight to the registry reach the dialog through a new table, as after a
  // restart.
  table_ = installation_.MakeTable();
  Open(kDlgLpt1);
  EXPECT_EQ(Control("BaseAddress").text, "0278");
  EXPECT_EQ(Control("ControlPortValue").text, "C4");
  EXPECT_EQ(Control("PortType").item_index, 2);  // "ECP"
}

// Base address and control value are hexadecimal (with or without the note of their list item);
// a text that is none, or a value the port cannot take, is refused, red with a sentence, and
// nothing is written, rather than read as 0 (the BIOS's address), cut to 16 bits or passed over.
TEST_F(SetupFormPresenterTest, BaseAddressAndControlValueAreReadAsHex) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  // The range is 0x10 to 0x7FF, with 0 let in for the BIOS: F lies one below it and 800 one above.
  // 10378 is there because its low 16 bits alone would be the valid 0378.
  struct Case {
    const char* base;
    std::optional<uint16_t> stored;  // none: refused
  } bases[] = {{"3F8", 0x3F8},          {"10", 0x10},           {" 7ff ", 0x7FF},      {"BIOS (0378)", 0},
               {"0278 (LPT2)", 0x278},  {"0000", 0},            {"800", std::nullopt}, {"F", std::nullopt},
               {"10378", std::nullopt}, {"zz", std::nullopt},   {"", std::nullopt},    {"378x", std::nullopt},
               {"\t0x378", 0x378},      {"-10", std::nullopt},  {"3,5", std::nullopt}, {"37 8", std::nullopt}};
  for (const Case& c : bases) {
    SCOPED_TRACE(c.base);
    // Each round starts from 0x278, so that a refusal shows as 0x278 left standing in both the
    // table and the registry, whatever the round before has stored.
    PortInstallation::SetMachine(kLpt1Key, "BaseAddr", 0x278);
    table_ = installation_.MakeTable();
    Open(kDlgLpt1);
    Control("BaseAddress").text = c.base;
    Control("BaseAddress").item_index = -1;
    EXPECT_EQ(dialog_->Button1Click(), c.stored.has_value());
    EXPECT_EQ(table_->Port(kDlgLpt1)->lpt.base_address, c.stored.value_or(0x278));
    EXPECT_EQ(MachineValue(kLpt1Key, "BaseAddr"), c.stored.value_or(0x278));
    if (!c.stored) {
      EXPECT_EQ(Control("BaseAddress").color, gui::ControlColor::Red);
      EXPECT_EQ(ui.shown().back().text, "'" + std::string(c.base) +
                                            "' is no I/O base address: it is BIOS or hexadecimal from 0010 to 07FF.");
    }
  }

  // The value is one byte in hexadecimal, or Default, stored as -1. 100 is 256 and so one too
  // many; abc is valid hexadecimal, 2748, and fails by its size; FFFFFFFE would be -2 as a signed
  // 32-bit number, next to the marker for Default.
  struct ControlCase {
    const char* text;
    std::optional<int32_t> stored;
  } controls[] = {{"ff", 255}, {"Default", -1}, {"0", 0}, {"c4", 0xC4}, {"100", std::nullopt},
                  {"FFFFFFFE", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt}};
  for (const ControlCase& c : controls) {
    SCOPED_TRACE(c.text);
    PortInstallation::SetMachine(kLpt1Key, "ControlPortValue", 0x44);
    table_ = installation_.MakeTable();
    Open(kDlgLpt1);
    Control("ControlPortValue").text = c.text;
    EXPECT_EQ(dialog_->Button1Click(), c.stored.has_value());
    EXPECT_EQ(table_->Port(kDlgLpt1)->lpt.control_value, c.stored.value_or(0x44));
    if (!c.stored) {
      EXPECT_EQ(Control("ControlPortValue").color, gui::ControlColor::Red);
    }
  }
}

TEST_F(SetupFormPresenterTest, UseEppWritesTheFivePortValuesButNotTheTimeOuts) {
  Open(kDlgLpt1);
  // The modes go from 3 to 1: clearing the box takes away the bit of value 2 and leaves the other.
  Control("UseEPP").checked = false;
  dialog_->Button1Click();
  EXPECT_EQ(MachineValue(kLpt1Key, "LptModes"), 1);
  // Values that did not change are written along with the one that did, so the registry then holds
  // the port's full set.
  EXPECT_EQ(MachineValue(kLpt1Key, "BaseAddr"), 0);
  EXPECT_EQ(MachineValue(kLpt1Key, "ControlPortValue"), -1);
  EXPECT_EQ(MachineValue(kLpt1Key, "IgnoreWindowsAPI"), 0);
  EXPECT_EQ(MachineValue(kLpt1Key, "LptType"), 2);
  EXPECT_EQ(table_->Port(kDlgLpt1)->lpt.port_mode, 1);
  // The shared settings did not change, so they must be absent, not merely equal to what the
  // dialog showed.
  for (const char* name : {"LptNibbleTimeout", "LptEppTimeout", "SavePortAccess"})
    EXPECT_FALSE(MachineValue(kDeviceManagerKey, name)) << name;

  // A time-out changed (in C notation) writes the three shared values.
  Open(kDlgLpt1);
  // 0x100 is 256. The other two values are written with what they already had, 65536 and 0.
  Control("NibbleTimeout").text = "0x100";
  dialog_->Button1Click();
  EXPECT_EQ(MachineValue(kDeviceManagerKey, "LptNibbleTimeout"), 256);
  EXPECT_EQ(MachineValue(kDeviceManagerKey, "LptEppTimeout"), 65536);
  EXPECT_EQ(MachineValue(kDeviceManagerKey, "SavePortAccess"), 0);
  EXPECT_EQ(table_->Settings().LptNibbleTimeout, 256u);
}

// A time-out that is no whole number of 32 bits would reach the port as 0 or cut: it is refused, red
// and named, and nothing of the dialog is written.
TEST_F(SetupFormPresenterTest, ATimeoutThatIsNoWholeNumberIsRefused) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  // 4294967296 is one above the largest unsigned 32-bit value and would wrap to 0. The rounds need
  // no registry reset between them, since a refusal writes nothing.
  for (const char* text : {"abc", "", "1e999", "-1", "4294967296", "1.5", "1,5", "12abc", " -5"}) {
    SCOPED_TRACE(text);
    Open(kDlgLpt1);
    // A second, valid change is pending, so the missing LptModes below shows that one bad field
    // holds back the whole dialog.
    Control("UseEPP").checked = false;
    Control("EppTimeout").text = text;
    EXPECT_FALSE(dialog_->Button1Click());
    EXPECT_EQ(Control("EppTimeout").color, gui::ControlColor::Red);
    EXPECT_EQ(dialog_->view().focus, "EppTimeout");
    EXPECT_EQ(ui.shown().back().text,
              "'" + std::string(text) + "' is no time-out: it is a whole number from 0 to 4294967295.");
    EXPECT_FALSE(MachineValue(kLpt1Key, "LptModes"));
    EXPECT_FALSE(MachineValue(kDeviceManagerKey, "LptEppTimeout"));
  }
  // The top of the range goes first, so that -0 has a different stored value to change to 0; the
  // first character tells which result to expect.
  for (const char* text : {"4294967295", "-0", "0"}) {
    Open(kDlgLpt1);
    Control("EppTimeout").text = text;
    EXPECT_TRUE(dialog_->Button1Click()) << text;
    EXPECT_EQ(table_->Settings().LptEppTimeout, text[0] == '4' ? 4294967295u : 0u) << text;
  }
}

TEST_F(SetupFormPresenterTest, SerialPortWritesOnlyTheChangedSetting) {
  Open(kDlgCom1);
  EXPECT_FALSE(Control("LptPage").visible);
  EXPECT_TRUE(Control("ComPage").visible);
  EXPECT_FALSE(Control("ComByteModeCheckBox").checked);
  Control("ComByteModeCheckBox").checked = true;
  dialog_->Button1Click();
  EXPECT_EQ(MachineValue(kDeviceManagerKey, "ComByteMode"), 1);
  // A shared serial setting left alone stays out of the registry, unlike the parallel port's
  // values, which are written together.
  EXPECT_FALSE(MachineValue(kDeviceManagerKey, "ComAlternativeTimeout"));
  EXPECT_TRUE(table_->Settings().ComByteMode);
  EXPECT_FALSE(MachineValue(std::string(tCommunication::kPortsKey) + "\\COM1", "Suspended"));
}

TEST_F(SetupFormPresenterTest, HidingAPortSuspendsIt) {
  table_->SetGridRow(kDlgCom2, -1);  // a port that is not present is listed and can be hidden too
  Open(kDlgCom2);
  EXPECT_FALSE(Control("HidePort").checked);
  Control("HidePort").checked = true;
  dialog_->Button1Click();
  EXPECT_EQ(MachineValue(std::string(tCommunication::kPortsKey) + "\\COM2", "Suspended"), 1);
  EXPECT_TRUE(table_->Port(kDlgCom2)->suspended);

  // A restart keeps it hidden; unhiding writes 0.
  table_ = installation_.MakeTable();
  Open(kDlgCom2);
  EXPECT_TRUE(Control("HidePort").checked);
  Control("HidePort").checked = false;
  dialog_->Button1Click();
  // A 0 is stored and the value is not removed: a missing one would come back empty and fail here.
  EXPECT_EQ(MachineValue(std::string(tCommunication::kPortsKey) + "\\COM2", "Suspended"), 0);
  EXPECT_FALSE(table_->Port(kDlgCom2)->suspended);
}

TEST_F(SetupFormPresenterTest, UsbLoggerPortHasOnlyTheGeneralPage) {
  Open(kDlgPelix1);
  // Open is given only the port's index; the dialog works out the kind of port from it, and the
  // visible pages follow.
  EXPECT_EQ(dialog_->Kind(), SetupFormPresenter::PortKind::UsbLogger);
  EXPECT_TRUE(Control("GeneralPage").visible);
  EXPECT_FALSE(Control("LptPage").visible);
  EXPECT_FALSE(Control("ComPage").visible);
}

}  // namespace
}  // namespace qv
