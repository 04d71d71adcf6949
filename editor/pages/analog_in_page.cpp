/*
 * Shows one analog input for editing and takes the edited values back. Fill copies the input into
 * the controls and its table data into the working copy choice_; the change handlers then keep
 * dependent controls in step while the user types or picks a table. Nothing typed or picked
 * reaches the input until ReadBack, which reads the controls, runs the checks and stores the
 * values if none is refused. Fill has to run first, because it sets the document pointer that the
 * table and info handlers need.
 */
#include "editor/pages/analog_in_page.h"

#include "editor/pages/table_files.h"
#include "model/document/document.h"
#include "platform/ascii_text.h"

namespace qv::editor {
namespace {

// Editors that have a meaning only with a curve; they are switched on and off together when a
// table is attached or detached. The signal name editor is not among them.
const char* const kTableEditors[] = {"AnalogInItemTablePhys0", "AnalogInItemTablePhys1", "AnalogInItemTableUnit",
                                     "AnalogInItemTableBit0",  "AnalogInItemTableBit1",  "AnalogInItemTableRange0",
                                     "AnalogInItemTableRange100"};

// The table's output column maps raw values to curve values at two points (curve value, raw value,
// curve value, raw value); a mapping whose two points share a value is none.
bool HasOutputScale(const tTableData& table) {
  // Elements 0 and 2 are the curve values, 1 and 3 the raw values. {-50, 0, 150, 1023} is a scale;
  // {-50, 0, -50, 1023} is not, since both points share the curve value -50.
  return table.TableScale2[0] != table.TableScale2[2] && table.TableScale2[1] != table.TableScale2[3];
}

}  // namespace

AnalogInPage::AnalogInPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"AnalogInItemDisableTwoPointCalibration", "Disable &Two-Point Calibration"},
               {"AnalogInItemDisableOffsetMovement", "Disable &Offset Calibration"},
               {"AnalogInItemMpxSignal", "&Multiplexed Signal"},
               {"AnalogInItemMpxOverlayChannel", "&Overlay multiplex channel number"},
               {"AnalogInItemMpxAutoCalc", "&Demultiplex recorded signal automatically"},
               {"CatalogButton", "&Catalog..."}});
  // These six fields are computed by UpdateAnalogInInfo and never read by ReadBack, so anything
  // typed into them would be lost.
  for (const char* info : {"AnalogInItemMinVolt", "AnalogInItemMaxVolt", "AnalogInItemMinPhys", "AnalogInItemMaxPhys",
                           "AnalogInItemMinBit", "AnalogInItemMaxBit"}) {
    Control(info).read_only = true;
  }
}

void AnalogInPage::Fill(Document& document, TreeNode& node) {
  // Set before anything else because AnalogInItemTableNameChange, called below, does nothing
  // without it. The handlers use the pointer after Fill has returned, so the document must still
  // exist then.
  document_ = &document;
  tAnalogIn& input = *node.Data()->ItemAs<tAnalogIn>();
  tDevice& device = *document.GetDevice(&node);
  Control("AnalogInItemName").text = Text(input.Name);
  Control("AnalogInItemUnit").text = Text(input.Unit);
  AnalogInItemUnitChange();
  ShowNumber("AnalogInItemPhys0", input.Phys0);
  ShowNumber("AnalogInItemPhys1", input.Phys1);
  ShowNumber("AnalogInItemVolt0", input.Volt0);
  ShowNumber("AnalogInItemVolt1", input.Volt1);
  ShowNumber("AnalogInItemRange0", input.Range0);
  ShowNumber("AnalogInItemRange100", input.Range100);
  // Bit 0 disables the two-point calibration and bit 1 the offset calibration, so a stored 3 ticks
  // both boxes.
  Control("AnalogInItemDisableTwoPointCalibration").checked = (input.CalibrationOptions & 1) != 0;
  Control("AnalogInItemDisableOffsetMovement").checked = (input.CalibrationOptions & 2) != 0;
  // Computes from the point and unit controls, not from the input, so it has to follow the lines
  // that fill them.
  UpdateAnalogInInfo(&node);

  // Later picks in the box change this copy; input.Table stays as it is until ReadBack accepts the
  // page.
  choice_.Table = input.Table;
  choice_.Entries = ListTableFiles();
  Control("AnalogInItemTableName").items = choice_.Entries;
  FillMultiplexer(device, input);

  // The stored curve when its file is still there, else the empty entry.
  const std::string stored = Text(input.Table.TableName);
  int selected = 0;
  for (size_t i = 0; i < choice_.Entries.size(); ++i) {
    if (choice_.Entries[i] == stored) {
      selected = static_cast<int>(i);
      break;
    }
  }
  Control("AnalogInItemTableName").item_index = selected;
  // Has to run before the stored table values are shown. The handler fills the same editors with
  // defaults taken from the table, so in the reverse order a stored TablePhys0 would be replaced
  // by the table's own scale value.
  AnalogInItemTableNameChange();

  Control("AnalogInItemTableSignalName").text = Text(input.TableSignalName);
  ShowNumber("AnalogInItemTablePhys0", input.TablePhys0);
  ShowNumber("AnalogInItemTablePhys1", input.TablePhys1);
  ShowNumber("AnalogInItemTableBit0", input.TableBit0);
  ShowNumber("AnalogInItemTableBit1", input.TableBit1);
  Control("AnalogInItemTableUnit").text = Text(input.TableUnit);
  ShowNumber("AnalogInItemTableRange0", input.TableRange0);
  ShowNumber("AnalogInItemTableRange100", input.TableRange100);
  // The handler above copied the table's own unit to the repeating labels; this copies the stored
  // unit over it.
  AnalogInItemTableUnitChange();
}

// Tells a main channel from a sub-channel by address: the input must be the very element of
// device.AnalogIn at its own Position. A sub-channel lives in AnalogInMpx, so it fails the
// comparison even when its Position is a valid index.
void AnalogInPage::FillMultiplexer(const tDevice& device, const tAnalogIn& input) {
  // Sub-channels of a multiplexed channel have no multiplexer settings of their own.
  bool main_channel = input.TreeNode && input.Position < device.AnalogIn.size() &&
                      &device.AnalogIn[input.Position] == &input;
  if (device.MaxMpxMode == 0 || !main_channel) {
    // Leaves the multiplexer tab if it is the open one, so that the page control does not point at
    // a hidden tab.
    if (Control("AnalogInItemPageControl").text == "AnalogInItemMpx") Control("AnalogInItemPageControl").text = "AnalogInItemPar";
    // ReadBack tests this same flag and skips the multiplexer checks and stores when it is off, so
    // values left in the hidden controls by another input are not written to this one.
    Control("AnalogInItemMpx").visible = false;
    return;
  }
  Control("AnalogInItemMpx").visible = true;
  Control("AnalogInItemMpxSignal").checked = input.MpxSignal != 0;
  bool named_sub_channel = false;
  if (input.MpxSignal && input.Position < device.AnalogInMpx.size()) {
    for (const tAnalogIn& sub : device.AnalogInMpx[input.Position]) named_sub_channel = named_sub_channel || !sub.Name.empty();
  }
  // The switch is locked while a sub-channel of a multiplexed input still has a name. Sub-channels
  // named "" and "T2" lock it; once all names are empty it can be changed again.
  Control("AnalogInItemMpxSignal").enabled = !named_sub_channel;
  Control("AnalogInItemMpxAutoCalc").checked = input.MpxAutoCalc != 0;
  Control("AnalogInItemMpxOverlayChannel").checked = input.MpxOverlayChannel != 0;
  // Follows both check boxes because it may overrule the overlay box: with MpxAutoCalc 1 and
  // MpxOverlayChannel 0 the box ends up ticked and disabled, and an accepted ReadBack stores 1.
  AnalogInItemMpxAutoCalcClick();
  Control("AnalogInItemMpxOverlayChannel").visible = device.MpxAlwaysOverlayChannelNumber == 0;
  // A negative time means none is set and shows as an empty field, which ReadBack turns into -1
  // again. A stored 0 is a real value and shows as a number.
  Control("AnalogInItemMpxSettlingTime").text = input.MpxSettlingTime < 0 ? std::string() : NumberText(input.MpxSettlingTime);
  Control("AnalogInItemMpxSettlingTimeGroupBox").visible = device.MpxUseRawAnalogIn == 0;
}

void AnalogInPage::AnalogInItemMpxAutoCalcClick() {
  gui::ControlState& overlay = Control("AnalogInItemMpxOverlayChannel");
  if (Control("AnalogInItemMpxAutoCalc").checked) {
    overlay.checked = true;
    overlay.enabled = false;
  } else {
    // Releasing the box leaves it ticked; the state it had before automatic demultiplexing was
    // chosen is not brought back.
    overlay.enabled = true;
  }
}

void AnalogInPage::AnalogInItemTableNameChange() {
  if (!document_) return;
  gui::ControlState& box = Control("AnalogInItemTableName");
  // No selection (-1) and the first entry (0) both give entry 0, which also keeps the conversion
  // to size_t from wrapping round.
  choice_.Selected = box.item_index > 0 ? static_cast<size_t>(box.item_index) : 0;
  // The qualifier is needed: inside the class the plain name finds the member function without
  // parameters, not the function that works on the document and the choice.
  if (!qv::AnalogInItemTableNameChange(*document_, choice_)) {
    // The table cannot be loaded: the box goes back to its empty entry, nothing else changes.
    box.item_index = 0;
    return;
  }
  const tTableData& table = choice_.Table;
  if (table.TableName.empty()) {
    for (const char* label : {"AnalogInItemTableRefUnit1", "AnalogInItemTableRefUnit2", "AnalogInItemTableUnit"})
      Control(label).text.clear();
    AnalogInItemTableUnitChange();
    for (const char* editor : kTableEditors) EnableEditor(editor, false);
    // Without a curve the unit belongs to the user again. The text is left as it stands, so a unit
    // taken from a detached curve remains until it is edited.
    EnableEditor("AnalogInItemUnit", true);
    return;
  }
  // Fills in an empty template only, so one the user typed survives a change of table.
  if (TextOf("AnalogInItemTableSignalName").empty())
    Control("AnalogInItemTableSignalName").text = kDefaultTableSignalName;
  // With TableScale2 {-50, 0, 150, 1023}, Phys0 and Bit0 both show -50, and Phys1 and Bit1 both
  // show 150.
  if (HasOutputScale(table)) {
    // Ordinate and physical value are the same at both points.
    for (const char* editor : {"AnalogInItemTablePhys0", "AnalogInItemTableBit0"}) ShowNumber(editor, table.TableScale2[0]);
    for (const char* editor : {"AnalogInItemTablePhys1", "AnalogInItemTableBit1"}) ShowNumber(editor, table.TableScale2[2]);
  } else {
    // Words that read as 0: the user must give the ordinates before the page is accepted.
    Control("AnalogInItemTablePhys0").text = "0";
    Control("AnalogInItemTablePhys1").text = "0";
    Control("AnalogInItemTableBit0").text = "min";
    Control("AnalogInItemTableBit1").text = "max";
  }
  for (const char* label : {"AnalogInItemTableUnit", "AnalogInItemTableRefUnit1", "AnalogInItemTableRefUnit2"})
    Control(label).text = Text(table.TableXUnit);
  AnalogInItemTableUnitChange();
  ShowNumber("AnalogInItemTableRange0", table.TableRange[0]);
  ShowNumber("AnalogInItemTableRange100", table.TableRange[1]);
  for (const char* editor : kTableEditors) EnableEditor(editor, true);
  // An input with a curve takes the curve's input unit.
  EnableEditor("AnalogInItemUnit", false);
  // ReadBack stores the unit from this control even while it is disabled, so the curve's unit
  // becomes the input's unit when the page is accepted.
  Control("AnalogInItemUnit").text = Text(table.TableText1);
  AnalogInItemUnitChange();
}

// The points and the unit may have been edited since Fill, so the ranges are computed anew each
// time the tab is entered.
void AnalogInPage::AnalogInItemInfoEnter() {
  if (document_) UpdateAnalogInInfo(document_->EditNode);
}

void AnalogInPage::UpdateAnalogInInfo(TreeNode* node) {
  // The document's EditNode is passed in by the info handler, so the node may be absent or of
  // another kind; the fields then keep their text.
  if (!node || !node->Data() || node->Kind() != NodeKind::AnalogIn) return;
  const tAnalogIn& input = *node->Data()->ItemAs<tAnalogIn>();
  Control("AnalogInItemMinVolt").text = NumberText(input.ConverterVolt0) + " V";
  Control("AnalogInItemMaxVolt").text = NumberText(input.ConverterVolt1) + " V";
  ShowNumber("AnalogInItemMinBit", input.ConverterRaw0);
  ShowNumber("AnalogInItemMaxBit", input.ConverterRaw1);
  const double phys0 = ReadNumber("AnalogInItemPhys0"), phys1 = ReadNumber("AnalogInItemPhys1");
  const double volt0 = ReadNumber("AnalogInItemVolt0"), volt1 = ReadNumber("AnalogInItemVolt1");
  // Equal voltages would divide by zero below, and equal physical values describe no usable
  // characteristic, so the physical range is left blank.
  if (phys0 == phys1 || volt0 == volt1) {
    Control("AnalogInItemMinPhys").text.clear();
    Control("AnalogInItemMaxPhys").text.clear();
    return;
  }
  // The line through the two points, extended to the converter's limits. With 1 V as 0 and 5 V as
  // 100 the factor is 25 and the offset -25, so a converter range of -10 V to 10 V shows -275 and
  // 225.
  const double factor = (phys1 - phys0) / (volt1 - volt0);
  const double offset = phys0 - factor * volt0;
  const std::string unit = " " + TextOf("AnalogInItemUnit");
  Control("AnalogInItemMinPhys").text = NumberText(factor * input.ConverterVolt0 + offset) + unit;
  Control("AnalogInItemMaxPhys").text = NumberText(factor * input.ConverterVolt1 + offset) + unit;
}

// Works in three stages: read all controls into locals, check them, then store. Keep new fields in
// that order, so that a refused page leaves the input and the device as they were.
ReadBackOutcome AnalogInPage::ReadBack(Document& document, TreeNode& node) {
  tAnalogIn& input = *node.Data()->ItemAs<tAnalogIn>();
  tDevice& device = *document.GetDevice(&node);

  // Read everything first.
  const double phys0 = ReadNumber("AnalogInItemPhys0"), phys1 = ReadNumber("AnalogInItemPhys1");
  const double volt0 = ReadNumber("AnalogInItemVolt0"), volt1 = ReadNumber("AnalogInItemVolt1");
  const double range0 = ReadNumber("AnalogInItemRange0"), range100 = ReadNumber("AnalogInItemRange100");
  const double table_phys0 = ReadNumber("AnalogInItemTablePhys0"), table_phys1 = ReadNumber("AnalogInItemTablePhys1");
  const double table_bit0 = ReadNumber("AnalogInItemTableBit0"), table_bit1 = ReadNumber("AnalogInItemTableBit1");
  const double table_range0 = ReadNumber("AnalogInItemTableRange0");
  const double table_range100 = ReadNumber("AnalogInItemTableRange100");
  const std::string signal_template(TrimAsciiSpace(TextOf("AnalogInItemTableSignalName")));
  const std::string table_unit = TextOf("AnalogInItemTableUnit");
  const std::string settling_text(TrimAsciiSpace(TextOf("AnalogInItemMpxSettlingTime")));
  const double settling_time = settling_text.empty() ? -1.0 : ReadNumber("AnalogInItemMpxSettlingTime");
  const uint8_t mpx_signal = Control("AnalogInItemMpxSignal").checked ? 1 : 0;
  const uint8_t auto_calc = Control("AnalogInItemMpxAutoCalc").checked ? 1 : 0;
  const uint8_t overlay = Control("AnalogInItemMpxOverlayChannel").checked ? 1 : 0;
  // Replaces the two low bits and keeps the others. A stored 13 with only the offset box ticked
  // becomes 12 | 2 = 14.
  const uint32_t calibration = (input.CalibrationOptions & ~3u) |
                               (Control("AnalogInItemDisableTwoPointCalibration").checked ? 1u : 0u) |
                               (Control("AnalogInItemDisableOffsetMovement").checked ? 2u : 0u);
  const std::string name = ReadName("AnalogInItemName");
  tSimpleString expanded;
  // Expands the template with the name as typed, not the stored one, so renaming the input also
  // renames a signal whose template refers to it.
  ExpandSrcTemplate(Name(signal_template), Name(name), expanded);
  const std::string signal_name = Text(expanded);

  // A curve's signal and the input may take each other's names, but no other input's.
  auto unique = [&](const std::string& text) {
    return device.IsUniqueInputName(&input, Name(text)) || device.IsUniqueInputName(&input.TableInput, Name(text));
  };
  // Looks at the working copy, so a table just picked, or just dropped, already decides which
  // checks and stores apply.
  const bool curve = HasCurve();
  const bool name_ok = curve ? unique(name) && !name.empty() : device.IsUniqueInputName(&input, Name(name));
  // The two uniqueness tests let input and signal swap their old names, but cannot see that both
  // new names are equal; the last comparison refuses that.
  const bool signal_ok = !curve || (unique(signal_name) && signal_name != name);

  PageChecks checks(view_, "AnalogInItemPageControl");
  if (curve) {
    checks.SetTabSheet("AnalogInItemTable");
    checks.Pair(table_range0, table_range100, "AnalogInItemTableRange0", "AnalogInItemTableRange100");
    checks.Pair(table_bit0, table_bit1, "AnalogInItemTableBit0", "AnalogInItemTableBit1");
    checks.Pair(table_phys0, table_phys1, "AnalogInItemTablePhys0", "AnalogInItemTablePhys1");
  }
  // Without a curve signal_ok is already true, so this passes whatever the name field holds. With
  // one, the table tab set above still applies.
  checks.Check(signal_ok, {"AnalogInItemTableSignalName"});
  checks.SetTabSheet("AnalogInItemPar");
  checks.Pair(range0, range100, "AnalogInItemRange0", "AnalogInItemRange100");
  checks.Pair(volt0, volt1, "AnalogInItemVolt0", "AnalogInItemVolt1");
  checks.Pair(phys0, phys1, "AnalogInItemPhys0", "AnalogInItemPhys1");
  checks.Check(name_ok, {"AnalogInItemName"});
  // Text where a number belongs is refused, never read as 0.
  if (Control("AnalogInItemMpx").visible) {
    // Empty: no settling time of its own. A negative time would show as none: it is refused too.
    checks.SetTabSheet("AnalogInItemMpx");
    // The upper bound is the largest finite double, so in practice the limit is that the time must
    // not be negative.
    const gui::NumberField settling_takes = gui::FractionField(0, 1.7976931348623157e308);
    checks.Check(settling_text.empty() || gui::ParseTypedNumber(settling_text, settling_takes),
                 {"AnalogInItemMpxSettlingTime"}, gui::FieldTakes(settling_takes) + ", or nothing");
  }
  if (curve) {
    checks.SetTabSheet("AnalogInItemTable");
    // The pair checks see converted numbers, where a word counts as 0, so "min" and 5 would look
    // like 0 and 5. This check looks at the fields themselves.
    checks.Numbers({"AnalogInItemTablePhys0", "AnalogInItemTablePhys1", "AnalogInItemTableBit0",
                    "AnalogInItemTableBit1", "AnalogInItemTableRange0", "AnalogInItemTableRange100"});
  }
  checks.SetTabSheet("AnalogInItemPar");
  checks.Numbers({"AnalogInItemPhys0", "AnalogInItemPhys1", "AnalogInItemVolt0", "AnalogInItemVolt1",
                  "AnalogInItemRange0", "AnalogInItemRange100"});
  // The point of no return: everything below writes to the model.
  if (checks.Refused()) return checks.Outcome();

  if (name != Text(input.Name)) {
    // Goes through the device rather than assigning the name, so that outputs and sources that
    // refer to the input by name follow.
    device.RenameInput(&input, Name(name));
    device.SetModified();
  }
  StoreNote(document, input.Unit, Name(TextOf("AnalogInItemUnit")));
  StoreSetting(device, input.Phys0, phys0);
  StoreSetting(device, input.Phys1, phys1);
  StoreSetting(device, input.Volt0, volt0);
  StoreSetting(device, input.Volt1, volt1);
  StoreNote(document, input.Range0, range0);
  StoreNote(document, input.Range100, range100);
  StoreNote(document, input.CalibrationOptions, calibration);

  // The curve: detached, or replaced when another table was chosen.
  const bool had_curve = !input.Table.TableName.empty();
  // Three outcomes: a stored curve is detached, a table with a different name is copied in, or the
  // name is unchanged and the stored table data is left alone.
  if (!curve && had_curve) {
    document.LoadAnalogInTable("", input.Table);
    device.UpdateInputList();
    device.SetModified();
  } else if (curve && !(choice_.Table.TableName == input.Table.TableName)) {
    input.Table = choice_.Table;
    device.SetModified();
    // Swapping one table for another keeps the derived signal in place; the input list is rebuilt
    // when a curve is attached where there was none, as it is after detaching.
    if (!had_curve) device.UpdateInputList();
    document.MarkModified();
  }
  // Without a curve the stored table settings stay untouched, rather than taking over what the
  // disabled editors hold.
  if (curve) {
    // Both comparisons are needed: renaming the input can change the expanded name while the
    // template stays the same. The template is stored beside the expanded name so that Fill can
    // show it again.
    if (Text(input.TableSignalName) != signal_template || Text(input.TableInput.Name) != signal_name) {
      device.RenameInput(&input.TableInput, Name(signal_name));
      device.SetModified();
      input.TableSignalName = Name(signal_template);
    }
    StoreNote(document, input.TableUnit, Name(table_unit));
    StoreSetting(device, input.TablePhys0, table_phys0);
    StoreSetting(device, input.TablePhys1, table_phys1);
    StoreSetting(device, input.TableBit0, table_bit0);
    StoreSetting(device, input.TableBit1, table_bit1);
    StoreNote(document, input.TableRange0, table_range0);
    StoreNote(document, input.TableRange100, table_range100);
  }
  if (Control("AnalogInItemMpx").visible) {
    StoreSetting(device, input.MpxSignal, mpx_signal);
    StoreSetting(device, input.MpxAutoCalc, auto_calc);
    StoreSetting(device, input.MpxOverlayChannel, overlay);
    StoreSetting(device, input.MpxSettlingTime, settling_time);
    // Reads the value stored just above. The first multiplexed input switches multiplexing on for
    // the whole device; clearing the box does not switch it off here.
    if (input.MpxSignal && !device.MpxEnabled) {
      device.MpxEnabled = 1;
      document.MarkModified();
      device.SetModified();
    }
  }
  // The flag belongs to the whole document, so a change made before this page was applied also
  // leads to the update.
  if (document.Modified) input.Update();
  return checks.Outcome();
}

}  // namespace qv::editor
