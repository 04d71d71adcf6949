/*
 * Carries the serial port's baud rate, the serial signals and the logic inputs between the device
 * model and the editor's controls. Fill copies the values of a node into the controls. ReadBack
 * goes the other way: it reads the controls into locals, runs the checks, and writes to the model
 * only if none of them refuses, so a refused page leaves the stored values untouched. The port
 * page also remembers the document given to Fill, because its button handler receives none.
 */
#include "editor/pages/serial_logic_pages.h"

#include "editor/pages/gps_pages.h"
#include "model/document/document.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv::editor {

// ---- "SerialIn" ----

SerialInPage::SerialInPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"GPSButton", "GARMIN-&GPS-Receiver"}});
}

void SerialInPage::Fill(Document& document, TreeNode& node) {
  document_ = &document;
  const tDevice& device = *document.GetDevice(&node);
  gui::ControlState& box = Control("SerialInBaudrate");
  // Emptied before the GPS test below, so that the early return leaves a box with no entries and
  // no selection instead of those of the previously shown device.
  box.items.clear();
  box.item_index = -1;
  // While the GPS receiver uses the port, its baud rate is the receiver's.
  EnableEditor("SerialInBaudrate", device.GPS.Enabled == 0);
  if (device.GPS.Enabled != 0) return;
  if (device.RS232.BaudrateList) box.items = *device.RS232.BaudrateList;
  // Entries are matched by number, not by text, and those that are not integers are skipped. With
  // entries 4800 and 9600 and a stored rate of 9600 the index becomes 1; a stored rate that is not
  // in the list leaves it at -1.
  for (size_t i = 0; i < box.items.size(); ++i) {
    int32_t rate = 0;
    if (ReadDecimalInteger(box.items[i], rate) && static_cast<uint32_t>(rate) == device.RS232.Baudrate) {
      box.item_index = static_cast<int>(i);
      break;
    }
  }
}

ReadBackOutcome SerialInPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  const gui::ControlState& box = Control("SerialInBaudrate");
  // Fill disables the box and leaves it empty while the GPS receiver uses the port. Without this
  // return the empty text would fail the conversion below and the page would be refused.
  if (!box.enabled) return {};
  // An index of -1 must be tested before the cast, which would turn it into a huge unsigned value.
  // No selection gives an empty text.
  const std::string text = box.item_index >= 0 && static_cast<size_t>(box.item_index) < box.items.size()
                               ? box.items[static_cast<size_t>(box.item_index)]
                               : std::string();
  int32_t rate = 0;
  PageChecks checks(view_, "SerialInPageControl", "SerialInPar");
  if (!checks.Converted(ReadDecimalInteger(text, rate), "SerialInBaudrate")) {
    // No rate chosen (the stored one is not offered): the conversion fails and nothing is stored.
    ReportIntegerConversion(text);
    return checks.Outcome();
  }
  StoreSetting(device, device.RS232.Baudrate, static_cast<uint32_t>(rate));
  return {};
}

void SerialInPage::GPSButtonClick() {
  // The document is null until the first Fill, and a click before that does nothing. The namespace
  // qualifier is needed because this method hides the free function of the same name.
  if (document_) editor::GPSButtonClick(*document_, services_);
}

// ---- "SerialInItem" ----

SerialInItemPage::SerialInItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"Button2", "&Catalog..."}});
}

void SerialInItemPage::Fill(Document& /*document*/, TreeNode& node) {
  const tRS232In& input = *node.Data()->ItemAs<tRS232In>();
  Control("SerialInItemName").text = Text(input.Name);
  Control("SerialInItemUnit").text = Text(input.Unit);
  // Must follow the assignment of the unit, since it copies that control's text to the three
  // places that repeat it.
  SerialInItemUnitChange();
  ShowNumber("SerialInItemPhys0", input.Phys0);
  ShowNumber("SerialInItemPhys1", input.Phys1);
  ShowNumber("SerialInItemBit0", input.Bit0);
  ShowNumber("SerialInItemBit1", input.Bit1);
  ShowNumber("SerialInItemRange0", input.Range0);
  ShowNumber("SerialInItemRange100", input.Range100);
  // Padded to four hexadecimal digits, the width of the largest address ReadBack takes: 26 is
  // shown as 001A.
  Control("SerialInItemAddress").text = FormatC("%04X", static_cast<unsigned>(input.Address));
}

ReadBackOutcome SerialInItemPage::ReadBack(Document& document, TreeNode& node) {
  tRS232In& input = *node.Data()->ItemAs<tRS232In>();
  tDevice& device = *document.GetDevice(&node);
  const double phys0 = ReadNumber("SerialInItemPhys0"), phys1 = ReadNumber("SerialInItemPhys1");
  const double bit0 = ReadNumber("SerialInItemBit0"), bit1 = ReadNumber("SerialInItemBit1");
  const double range0 = ReadNumber("SerialInItemRange0"), range100 = ReadNumber("SerialInItemRange100");
  const std::string name = ReadName("SerialInItemName");
  // Hexadecimal digits, up to FFFF: anything else is refused rather than read as 0 or cut to 16 bits.
  constexpr gui::NumberField kAddressField = gui::HexField(0xFFFF);
  const std::optional<double> address_value = gui::ParseTypedNumber(TextOf("SerialInItemAddress"), kAddressField);
  // The 0 only fills in for an unreadable address and is never stored, because the has_value check
  // below refuses the page first. The text 1A gives 26.
  const auto address = static_cast<uint32_t>(address_value.value_or(0));

  PageChecks checks(view_, "SerialInItemPageControl", "SerialInItemPar");
  checks.Pair(range0, range100, "SerialInItemRange0", "SerialInItemRange100");
  checks.Pair(bit0, bit1, "SerialInItemBit0", "SerialInItemBit1");
  checks.Pair(phys0, phys1, "SerialInItemPhys0", "SerialInItemPhys1");
  checks.Check(device.IsUniqueInputName(&input, Name(name)), {"SerialInItemName"});
  // Text where a number belongs is refused, never read as 0.
  checks.Check(address_value.has_value(), {"SerialInItemAddress"}, gui::FieldTakes(kAddressField));
  checks.Numbers({"SerialInItemPhys0", "SerialInItemPhys1", "SerialInItemBit0", "SerialInItemBit1",
                  "SerialInItemRange0", "SerialInItemRange100"});
  if (checks.Refused()) return checks.Outcome();

  // A changed name goes through the device rather than straight into the field, and the device is
  // marked as modified here. An unchanged name does neither.
  if (name != Text(input.Name)) {
    device.RenameInput(&input, Name(name));
    device.SetModified();
  }
  // The unit and the two range ends are stored through StoreNote with the document, the points and
  // the address through StoreSetting with the device. Keep a field in its group when changing this
  // list.
  StoreNote(document, input.Unit, Name(TextOf("SerialInItemUnit")));
  StoreSetting(device, input.Phys0, phys0);
  StoreSetting(device, input.Phys1, phys1);
  StoreSetting(device, input.Bit0, bit0);
  StoreSetting(device, input.Bit1, bit1);
  StoreNote(document, input.Range0, range0);
  StoreNote(document, input.Range100, range100);
  StoreSetting(device, input.Address, address);
  // Comes after all the stores so that Update works with the new values. The condition is the flag
  // of the whole document, not one kept for this signal.
  if (document.Modified) input.Update();
  return checks.Outcome();
}

// ---- "LogicInItem" ----

void LogicInItemPage::Fill(Document& /*document*/, TreeNode& node) {
  const tLogicIn& input = *node.Data()->ItemAs<tLogicIn>();
  Control("LogicInItemName").text = Text(input.Name);
  ShowOptionalInteger("LogicInItemAddrLow", input.AddrLow);
  ShowOptionalInteger("LogicInItemAddrHigh", input.AddrHigh);
}

ReadBackOutcome LogicInItemPage::ReadBack(Document& document, TreeNode& node) {
  tLogicIn& input = *node.Data()->ItemAs<tLogicIn>();
  tDevice& device = *document.GetDevice(&node);
  // An empty address is none (-1); any value of the field is taken, one beyond it refused.
  int32_t low = -1;
  int32_t high = -1;
  // Both addresses are read before any check runs, and the flags keep a value that does not fit
  // apart from an empty box, which leaves -1 and is accepted.
  const bool low_fits = ReadOptionalInteger("LogicInItemAddrLow", low);
  const bool high_fits = ReadOptionalInteger("LogicInItemAddrHigh", high);
  const std::string name = ReadName("LogicInItemName");
  PageChecks checks(view_, "LogicInItemPageControl");
  checks.Check(device.IsUniqueInputName(&input, Name(name)), {"LogicInItemName"});
  checks.Check(low_fits, {"LogicInItemAddrLow"}, OptionalIntegerTakes());
  checks.Check(high_fits, {"LogicInItemAddrHigh"}, OptionalIntegerTakes());
  if (checks.Refused()) return checks.Outcome();
  if (name != Text(input.Name)) {
    device.RenameInput(&input, Name(name));
    device.SetModified();
  }
  StoreSetting(device, input.AddrLow, low);
  StoreSetting(device, input.AddrHigh, high);
  return checks.Outcome();
}

}  // namespace qv::editor
