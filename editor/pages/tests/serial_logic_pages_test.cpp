/*
 * Drives the pages for the serial port, serial inputs and logic inputs through their controls. A
 * test writes stored fields, calls Show to fill the page, edits the controls as a user would and
 * calls Apply, then compares the outcome, the control colours and the stored fields. A refused
 * entry has to name its control and leave the stored value alone, while an accepted one is read
 * back from the device and often shown once more. The fixture names the first analog input "oil",
 * so that the tests can provoke a clash of names.
 */
#include "editor/pages/serial_logic_pages.h"

#include <gtest/gtest.h>

#include "editor/pages/tests/page_fixture.h"

namespace qv::editor {
namespace {

class SerialLogicPagesTest : public testing::PageFixture {
 protected:
  void SetUp() override {
    device = PlainDevice();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use device
    // without a check of their own.
    ASSERT_NE(device, nullptr) << maker.error;
    device->AnalogIn[0].Name = tSimpleString("oil");
    device->UpdateInputList();
  }
  tDevice* device = nullptr;
};

TEST_F(SerialLogicPagesTest, BaudRateFromTheOfferedRatesUnlessTheGPSReceiverUsesThePort) {
  SerialInPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::Serial);
  ASSERT_NE(node, nullptr);
  Show(page, node);
  EXPECT_EQ(view["SerialInBaudrate"].items, (std::vector<std::string>{"9600", "19200"}));
  // Index 1 is 19200, so the plain device is expected to start with that rate stored.
  EXPECT_EQ(view["SerialInBaudrate"].item_index, 1);
  view["SerialInBaudrate"].item_index = 0;
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->RS232.Baudrate, 9600u);

  // A stored rate that is not offered: nothing is chosen, and the apply fails until one is.
  device->RS232.Baudrate = 4800;
  Show(page, node);
  EXPECT_EQ(view["SerialInBaudrate"].item_index, -1);
  const ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "SerialInBaudrate");
  // The refusal shows exactly one message. The count is checked again at the end, which proves
  // that the later applies add none.
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].text, "'' is not a valid integer value (a whole number from -2147483648 to 2147483647)");
  EXPECT_EQ(device->RS232.Baudrate, 4800u);
  EXPECT_EQ(view["SerialInBaudrate"].color, gui::ControlColor::Red);
  // Choosing an offered rate is accepted and takes the red away.
  view["SerialInBaudrate"].item_index = 1;
  EXPECT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->RS232.Baudrate, 19200u);
  EXPECT_EQ(view["SerialInBaudrate"].color, gui::ControlColor::Normal);

  // The same 4800 that was refused above now has to survive: with the receiver enabled the list is
  // empty and disabled, so the apply may neither complain about it nor store another rate.
  device->RS232.Baudrate = 4800;
  device->GPS.Enabled = 1;
  device->LastProgramTime = 1;
  Show(page, node);
  EXPECT_TRUE(view["SerialInBaudrate"].items.empty());
  EXPECT_FALSE(view["SerialInBaudrate"].enabled);
  EXPECT_EQ(view["SerialInBaudrate"].color, gui::ControlColor::ButtonFace);
  EXPECT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(device->RS232.Baudrate, 4800u);
  EXPECT_EQ(ui.shown().size(), 1u);
}

TEST_F(SerialLogicPagesTest, SerialAddressIsHexadecimalOfSixteenBits) {
  SerialInItemPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::SerialIn);
  tRS232In& input = *node->Data()->ItemAs<tRS232In>();
  // The other number fields get acceptable values. Equal bit values would be refused, as the end
  // of this test shows, and would hide the result for the address.
  input.Phys0 = 0, input.Phys1 = 1, input.Bit0 = 0, input.Bit1 = 1, input.Range0 = 0, input.Range100 = 1;
  // Surrounding blanks, a tab and a 0x prefix are accepted. The page shows four uppercase digits,
  // so "7" is stored as 7 and comes back as "0007".
  const struct {
    const char* typed;
    uint32_t stored;
    const char* shown;
  } cases[] = {{"1a2b", 0x1A2B, "1A2B"}, {"7", 7, "0007"}, {"\t0x12", 0x12, "0012"}, {" ffff ", 0xFFFF, "FFFF"}};
  for (const auto& c : cases) {
    Show(page, node);
    view["SerialInItemAddress"].text = c.typed;
    ASSERT_TRUE(Apply(page, node).Accepted()) << c.typed;
    EXPECT_EQ(input.Address, c.stored) << c.typed;
    Show(page, node);
    EXPECT_EQ(view["SerialInItemAddress"].text, c.shown) << c.typed;
  }
  // No hexadecimal number of 16 bits: refused, never cut or read as 0.
  for (const char* typed : {"12345", "", "xyz", "ffz", "-1", "1,5", "1 2"}) {
    Show(page, node);
    view["SerialInItemAddress"].text = typed;
    const ReadBackOutcome outcome = Apply(page, node);
    EXPECT_EQ(outcome.invalid_control, "SerialInItemAddress") << typed;
    EXPECT_EQ(outcome.takes, "a hexadecimal number from 0 to FFFF") << typed;
    EXPECT_EQ(view["SerialInItemAddress"].color, gui::ControlColor::Red) << typed;
    // The last accepted case stored FFFF, so each refusal has to leave exactly that value.
    EXPECT_EQ(input.Address, 0xFFFFu) << typed;
  }
  // Puts the stored address back in place of the refused "1 2", which would otherwise still be
  // refused in the applies below.
  Show(page, node);

  // The name of an analog input is taken; equal bit values are refused as a pair.
  view["SerialInItemName"].text = "oil";
  EXPECT_EQ(Apply(page, node).invalid_control, "SerialInItemName");
  view["SerialInItemName"].text = " gps ";
  // Bit0 is still 0, so this makes the pair equal. Bit0 is the control reported, but Bit1 has to
  // turn red as well.
  view["SerialInItemBit1"].text = "0";
  ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "SerialInItemBit0");
  EXPECT_EQ(view["SerialInItemBit1"].color, gui::ControlColor::Red);
  view["SerialInItemBit1"].text = "255";
  view["SerialInItemUnit"].text = "km/h";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(Text(input.Name), "gps");
  // The trimmed name is also written back to the control by the apply itself, without another
  // Show.
  EXPECT_EQ(view["SerialInItemName"].text, "gps");
  EXPECT_EQ(input.Bit1, 255.0);
  EXPECT_EQ(Text(input.Unit), "km/h");
}

TEST_F(SerialLogicPagesTest, LogicAddressesEmptyMeansNone) {
  LogicInItemPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::LogicIn);
  ASSERT_NE(node, nullptr);
  tLogicIn& input = *node->Data()->ItemAs<tLogicIn>();
  input.AddrLow = 4, input.AddrHigh = 5;
  Show(page, node);
  EXPECT_EQ(view["LogicInItemAddrLow"].text, "4");
  // Blanks alone count as empty and are stored as -1, which the page shows as an empty edit again.
  view["LogicInItemAddrLow"].text = "  ";
  view["LogicInItemAddrHigh"].text = "\t3";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(input.AddrLow, -1);
  EXPECT_EQ(input.AddrHigh, 3);
  Show(page, node);
  EXPECT_EQ(view["LogicInItemAddrLow"].text, "");

  view["LogicInItemName"].text = "oil";
  const ReadBackOutcome outcome = Apply(page, node);
  EXPECT_EQ(outcome.invalid_control, "LogicInItemName");
  // With no tab sheet named, the window moves the focus to the name and leaves the tabs as they
  // are.
  EXPECT_EQ(outcome.tab_sheet, "");
}

// Addresses beyond the field (0 to 2147483647; a negative one would show as none) or with a fraction
// are refused (red, nothing stored, the range named), never cut or wrapped into it; the field's own
// extremes are taken.
TEST_F(SerialLogicPagesTest, LogicAddressesBeyondTheirFieldAreRefused) {
  LogicInItemPage page(view, services);
  TreeNode* node = NodeOf(*device, NodeKind::LogicIn);
  ASSERT_NE(node, nullptr);
  tLogicIn& input = *node->Data()->ItemAs<tLogicIn>();
  input.AddrLow = 4, input.AddrHigh = 5;
  for (const char* control : {"LogicInItemAddrHigh", "LogicInItemAddrLow"}) {
    // Cut to 32 bits, 4294967297 would turn into 1 and -2147483649 into 2147483647, both of which
    // look like proper addresses; hence the check on the stored fields after each refusal.
    for (const char* text : {"4294967297", "2147483648", "-2147483649", "1e30", "-99999999999999999999", "2.5",
                             "-5", "1,5"}) {
      // Brings both stored addresses back, so that one edit alone is wrong in each pass.
      Show(page, node);
      view[control].text = text;
      const ReadBackOutcome outcome = Apply(page, node);
      EXPECT_EQ(outcome.invalid_control, control) << text;
      EXPECT_EQ(outcome.takes, "a whole number from 0 to 2147483647, or nothing") << text;
      EXPECT_EQ(view[control].color, gui::ControlColor::Red) << text;
      EXPECT_EQ(input.AddrLow, 4) << text;
      EXPECT_EQ(input.AddrHigh, 5) << text;
    }
  }
  Show(page, node);
  // The minus sign by itself is no reason to refuse: -0 is 0, the lowest address allowed.
  view["LogicInItemAddrLow"].text = "-0";
  view["LogicInItemAddrHigh"].text = "2147483647";
  ASSERT_TRUE(Apply(page, node).Accepted());
  EXPECT_EQ(view["LogicInItemAddrHigh"].color, gui::ControlColor::Normal);
  EXPECT_EQ(input.AddrLow, 0);
  EXPECT_EQ(input.AddrHigh, INT32_MAX);
}

}  // namespace
}  // namespace qv::editor
