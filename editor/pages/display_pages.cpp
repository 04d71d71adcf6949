/*
 * Carries a device's display settings between the document and the controls of two pages. The
 * constructors put in the lists that are the same for every device; Fill then loads one node's
 * data, with the mode and source choices coming from that node's device. ReadBack takes the
 * controls back into the node it is given and passes the device to StoreSetting with each value.
 * Both return an empty outcome, so neither can hold the user on the page.
 */
#include "editor/pages/display_pages.h"

#include "editor/pages/output_pages.h"
#include "model/document/document.h"

namespace qv::editor {

// ---- "Display" ----

DisplayPage::DisplayPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  // The placeholders a start-up text may hold; the logger replaces them, the editor keeps them.
  Control("DisplayPlaceHolder").items = {"@@", "@",
                                         "@n", "Internal Device Number",
                                         "@N", "Userdefined Device Number",
                                         "@D", "Day of Device Setup",
                                         "@M", "Month of Device Setup",
                                         "@Y", "Year of Device Setup"};
  Control("DisplayPlaceHolder").read_only = true;
}

void DisplayPage::Fill(Document& /*document*/, TreeNode& node) {
  Control("DisplayInfoText").text = Text(node.Data()->ItemAs<tDisplay>()->InfoText);
}

ReadBackOutcome DisplayPage::ReadBack(Document& document, TreeNode& node) {
  StoreSetting(*document.GetDevice(&node), node.Data()->ItemAs<tDisplay>()->InfoText, Name(TextOf("DisplayInfoText")));
  return {};
}

// ---- "DisplayItem" ----

DisplayItemPage::DisplayItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  // The order is part of the data: Fill and ReadBack convert between position and Digits by a
  // fixed shift of one, so a new entry may only go at the end.
  Control("DisplayItemDigits").items = {"auto", "none", "1", "2", "3", "4", "5"};
}

void DisplayItemPage::Fill(Document& document, TreeNode& node) {
  const tDisplayItem& item = *node.Data()->ItemAs<tDisplayItem>();
  tDevice& device = *document.GetDevice(&node);
  gui::ControlState& modes = Control("DisplayItemMode");
  // Replaced on every Fill because the modes belong to the device; one without a mode list gets an
  // empty box.
  modes.items = device.Display.ModeList ? *device.Display.ModeList : tStringList();
  // Mode is stored as the position in the device's list, not as a code.
  modes.item_index = static_cast<int>(item.Mode);
  Control("DisplayItemText").text = Text(item.Text);
  ShowSourceBox(Control("DisplayItemSource"), device, Text(item.Source));
  // Digits -1 (automatic) to 5 are the entries 0 to 6.
  Control("DisplayItemDigits").item_index = item.Digits + 1;
}

ReadBackOutcome DisplayItemPage::ReadBack(Document& document, TreeNode& node) {
  tDisplayItem& item = *node.Data()->ItemAs<tDisplayItem>();
  tDevice& device = *document.GetDevice(&node);
  const int mode = Control("DisplayItemMode").item_index;
  const tSimpleString text = Name(TextOf("DisplayItemText"));
  const tSimpleString source = Name(SelectedItem("DisplayItemSource"));
  const int digits_entry = Control("DisplayItemDigits").item_index;
  // A box without a choice leaves its field as it is.
  if (mode >= 0) StoreSetting(device, item.Mode, static_cast<uint32_t>(mode));
  StoreSetting(device, item.Text, text);
  StoreSetting(device, item.Source, source);
  // Undoes the shift of Fill: entry 0 "auto" stores -1, entry 1 "none" stores 0, entry 4 "3"
  // stores 3.
  if (digits_entry >= 0) StoreSetting(device, item.Digits, static_cast<int32_t>(digits_entry - 1));
  return {};
}

}  // namespace qv::editor
