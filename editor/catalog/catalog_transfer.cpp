/*
 * Copies the scaling settings of an input item between the controls of its page and the property
 * map of a catalog entry. The node's catalog kind picks one of three pairs of functions: the
 * saving one gathers control states through Saver, the loading one puts them back through Loader.
 * The key names tie each pair together, so a key changed on one side must change on the other as
 * well. Loading also runs the page's change handlers at fixed points, between the value a handler
 * reacts to and the stored values that must stand in the end.
 */
#include "editor/catalog/catalog_transfer.h"

#include <algorithm>

#include "editor/catalog/catalog_file.h"
#include "editor/pages/analog_in_page.h"
#include "editor/pages/digital_in_page.h"
#include "editor/pages/serial_logic_pages.h"
#include "gui/core/number_text.h"
#include "gui/core/str_to_number.h"
#include "model/base/tree_node.h"

namespace qv::editor {
namespace {

// The text a list shows: its selected entry.
std::string ItemText(const gui::ControlState& box) {
  // An index outside the list gives an empty text, the same result as no selection, so callers can
  // take an empty text for "nothing chosen".
  return box.item_index >= 0 && static_cast<size_t>(box.item_index) < box.items.size()
             ? box.items[static_cast<size_t>(box.item_index)]
             : std::string();
}

// Turns a stored index into one the list can hold, or -1 for no selection. With three items, 2
// stays 2 while 3 and -5 become -1. The range is tested on the 64-bit value before the cast; the
// other way round, 4294967296 could shrink to 0 and select the first item.
int IndexOrNone(const gui::ControlState& box, int64_t index) {
  return index >= 0 && static_cast<size_t>(index) < box.items.size() ? static_cast<int>(index) : -1;
}

// Writes control states into the map under the entry's keys. It overwrites the keys it is given
// and leaves others alone, so a map that is already filled keeps whatever the page does not write.
// It holds references only: view and map must outlive it.
class Saver {
 public:
  Saver(gui::ViewModel& view, tVariantMap& map) : view_(view), map_(map) {}

  void Texts(std::initializer_list<std::pair<const char*, const char*>> keys) {
    // The texts go in exactly as the page shows them, with no check or conversion; numeric fields
    // are parsed only on loading.
    for (const auto& [key, control] : keys) Text(key, view_[control].text);
  }
  void Text(const char* key, const std::string& text) { map_[tVariant(key)] = tVariant(text); }
  void Number(const char* key, double value) { map_[tVariant(key)] = tVariant::Number(value); }
  // A list's text and its index.
  void List(const char* key, const char* index_key, const char* control) {
    Text(key, ItemText(view_[control]));
    // The raw index is stored, so a list without a selection is saved as an empty text and -1, and
    // loading turns that into no selection again.
    Number(index_key, view_[control].item_index);
  }
  // 1 when the first of two radio buttons is checked, else 2.
  void Pair(const char* key, const char* first) { Number(key, view_[first].checked ? 1 : 2); }

 private:
  gui::ViewModel& view_;
  tVariantMap& map_;
};

// The counterpart of Saver: reads the map and sets the controls. A key the entry lacks does not
// leave its control as it was, because the fallback value is set instead; settings that may be
// absent need a test before they are loaded.
class Loader {
 public:
  Loader(gui::ViewModel& view, const tVariantMap& map, char decimal_point)
      : view_(view), map_(map), decimal_point_(decimal_point) {}

  std::string Text(const char* key) const { return FindVariantStringByName(map_, key); }
  // A missing key counts as 0, which means the first item for a list index, no button for a pair
  // and no option for a bit set.
  int64_t Number(const char* key) const { return TruncatedInteger(FindVariantDoubleByName(map_, key, 0.0)); }

  // Parses each stored text and formats it anew with the page's decimal point, so a field may show
  // another spelling of the number than the entry holds.
  void Numbers(std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [key, control] : keys)
      view_[control].text = gui::NumberText(gui::StrToNumber(Text(key)), decimal_point_);
  }
  void Texts(std::initializer_list<std::pair<const char*, const char*>> keys) {
    for (const auto& [key, control] : keys) view_[control].text = Text(key);
  }
  // A list's text, then its index: the index decides the selection.
  void List(const char* key, const char* index_key, const char* control) {
    gui::ControlState& box = view_[control];
    const std::string text = Text(key);
    const auto found = std::find(box.items.begin(), box.items.end(), text);
    box.item_index = found == box.items.end() ? -1 : static_cast<int>(found - box.items.begin());
    box.item_index = IndexOrNone(box, Number(index_key));
  }
  void Index(const char* index_key, const char* control) {
    view_[control].item_index = IndexOrNone(view_[control], Number(index_key));
  }
  // The first radio button is checked exactly at 1, the second exactly at 2.
  void Pair(const char* key, const char* first, const char* second) {
    // Any other value, such as the 0 of a missing key, leaves both buttons unchecked.
    const int64_t value = Number(key);
    view_[first].checked = value == 1;
    view_[second].checked = value == 2;
  }

 private:
  gui::ViewModel& view_;
  const tVariantMap& map_;
  char decimal_point_;
};

// Pairs of entry key and control, shared by saving and loading. Both pick them by position: 0 to 3
// are handled before the table's unit and 4 and 5 after it, so a pair inserted in between shifts
// the meaning of those indexes.
constexpr std::pair<const char*, const char*> kAnalogTableNumbers[] = {
    {"TablePhys0", "AnalogInItemTablePhys0"},   {"TablePhys1", "AnalogInItemTablePhys1"},
    {"TableRef0", "AnalogInItemTableBit0"},     {"TableRef1", "AnalogInItemTableBit1"},
    {"TableRange0", "AnalogInItemTableRange0"}, {"TableRange100", "AnalogInItemTableRange100"}};

void SaveAnalog(gui::ViewModel& view, tVariantMap& map) {
  Saver save(view, map);
  save.Texts({{"Phys0", "AnalogInItemPhys0"}, {"Phys1", "AnalogInItemPhys1"}, {"Volt0", "AnalogInItemVolt0"},
              {"Volt1", "AnalogInItemVolt1"}, {"Unit", "AnalogInItemUnit"}, {"Range0", "AnalogInItemRange0"},
              {"Range100", "AnalogInItemRange100"}});
  // Two check boxes packed as bits: the first adds 1, the second 2, so both together give 3.
  // LoadAnalog tests the same bits.
  save.Number("CalOptions", (view["AnalogInItemDisableTwoPointCalibration"].checked ? 1 : 0) +
                                (view["AnalogInItemDisableOffsetMovement"].checked ? 2 : 0));
  const std::string table = ItemText(view["AnalogInItemTableName"]);
  save.Text("TableName", table);
  save.Texts({{"TableSignalName", "AnalogInItemTableSignalName"}});
  // Without a table the remaining table keys are not written; LoadAnalog stops at the empty
  // "TableName" and does not ask for them.
  if (table.empty()) return;
  save.Texts({kAnalogTableNumbers[0], kAnalogTableNumbers[1], kAnalogTableNumbers[2], kAnalogTableNumbers[3],
              {"TableUnit", "AnalogInItemTableUnit"}, kAnalogTableNumbers[4], kAnalogTableNumbers[5]});
}

void LoadAnalog(AnalogInPage* page, gui::ViewModel& view, const tVariantMap& map, char decimal_point) {
  Loader load(view, map, decimal_point);
  load.Numbers({{"Phys0", "AnalogInItemPhys0"}, {"Phys1", "AnalogInItemPhys1"}, {"Volt0", "AnalogInItemVolt0"},
                {"Volt1", "AnalogInItemVolt1"}});
  load.Texts({{"Unit", "AnalogInItemUnit"}});
  // The handler runs once the new unit is in its field and before the ranges are set, so the
  // entry's ranges are written last and stand. Without a page object the handler is skipped and
  // the fields are still filled.
  if (page) page->AnalogInItemUnitChange();
  load.Numbers({{"Range0", "AnalogInItemRange0"}, {"Range100", "AnalogInItemRange100"}});
  const int64_t options = load.Number("CalOptions");
  view["AnalogInItemDisableTwoPointCalibration"].checked = (options & 1) != 0;
  view["AnalogInItemDisableOffsetMovement"].checked = (options & 2) != 0;

  gui::ControlState& box = view["AnalogInItemTableName"];
  const std::string table = load.Text("TableName");
  // The first item is the fallback for an entry without a table and for a table name this list
  // does not hold. In the second case the entry's own table values are still loaded further down.
  box.item_index = box.items.empty() ? -1 : 0;
  if (!table.empty()) {
    const auto found = std::find(box.items.begin(), box.items.end(), table);
    if (found != box.items.end()) box.item_index = static_cast<int>(found - box.items.begin());
  }
  if (page) page->AnalogInItemTableNameChange();
  // An entry without a table ends here, so the table fields keep what they hold after the change
  // handler.
  if (table.empty()) return;
  // The entry's values overwrite what the table put into its fields.
  load.Texts({{"TableSignalName", "AnalogInItemTableSignalName"}});
  load.Numbers({kAnalogTableNumbers[0], kAnalogTableNumbers[1], kAnalogTableNumbers[2], kAnalogTableNumbers[3]});
  load.Texts({{"TableUnit", "AnalogInItemTableUnit"}});
  if (page) page->AnalogInItemTableUnitChange();
  load.Numbers({kAnalogTableNumbers[4], kAnalogTableNumbers[5]});
}

void SaveDigital(gui::ViewModel& view, tVariantMap& map) {
  Saver save(view, map);
  save.Texts({{"Phys0", "DigitalInItemPhys0"}, {"Phys1", "DigitalInItemPhys1"}, {"Freq0", "DigitalInItemFreq0"},
              {"Freq1", "DigitalInItemFreq1"}, {"Unit", "DigitalInItemUnit"}, {"Range0", "DigitalInItemRange0"},
              {"Range100", "DigitalInItemRange100"}});
  save.List("Mode", "ModeIndex", "DigitalInItemMode");
  save.Texts({{"Pulses", "DigitalInItemPulses"}, {"Resolution", "DigitalInItemResolution"},
              {"Circumference", "DigitalInItemCircumference"}});
  save.List("FreqUnit", "FreqUnitIndex", "DigitalInItemFreqUnit");
  save.Texts({{"Prescale", "DigitalInItemPrescale"}, {"Filter", "DigitalInItemFilter"}});
  save.Number("DynamicLevel", view["DigitalInItemDynamicLevel"].value);
  save.Pair("TriggerEdge", "DigitalInItemRisingEdge");
  // The pulse settings are saved only while their control is visible. Otherwise the marker
  // "PulseSettingsAvailable" is not written either, which tells LoadDigital that the entry has
  // none.
  if (!view["DigitalInItemPulseDuration"].visible) return;
  save.Number("PulseSettingsAvailable", 1);
  save.List("PulseResolution", "PulseResolutionIndex", "DigitalInItemPulseResolution");
  save.List("ErrorValue", "ErrorValueIndex", "DigitalInItemErrorValue");
  save.List("PulseUnit", "PulseUnitIndex", "DigitalInItemPulseUnit");
  save.Pair("TriggerLevel", "DigitalInItemHighLevel");
}

void LoadDigital(DigitalInPage* page, gui::ViewModel& view, const tVariantMap& map, char decimal_point) {
  Loader load(view, map, decimal_point);
  load.Numbers({{"Phys0", "DigitalInItemPhys0"}, {"Phys1", "DigitalInItemPhys1"}, {"Freq0", "DigitalInItemFreq0"},
                {"Freq1", "DigitalInItemFreq1"}});
  load.Texts({{"Unit", "DigitalInItemUnit"}});
  if (page) page->DigitalInItemUnitChange();
  load.Numbers({{"Range0", "DigitalInItemRange0"}, {"Range100", "DigitalInItemRange100"}});
  // "Mode" is kept for the reader of the file only: the index decides.
  load.Index("ModeIndex", "DigitalInItemMode");
  load.Numbers({{"Pulses", "DigitalInItemPulses"}, {"Resolution", "DigitalInItemResolution"},
                {"Circumference", "DigitalInItemCircumference"}});
  load.List("FreqUnit", "FreqUnitIndex", "DigitalInItemFreqUnit");
  load.Numbers({{"Prescale", "DigitalInItemPrescale"}, {"Filter", "DigitalInItemFilter"}});
  // The track bar keeps its position within its range, 0 to 4.
  view["DigitalInItemDynamicLevel"].value = static_cast<int>(std::clamp<int64_t>(load.Number("DynamicLevel"), 0, 4));
  load.Pair("TriggerEdge", "DigitalInItemRisingEdge", "DigitalInItemFallingEdge");
  // Both sides must have pulse settings. Without the marker test, the missing indexes would read
  // as 0 and select the first item of each list.
  if (load.Number("PulseSettingsAvailable") == 0 || !view["DigitalInItemPulseDuration"].visible) return;
  load.List("PulseResolution", "PulseResolutionIndex", "DigitalInItemPulseResolution");
  load.List("ErrorValue", "ErrorValueIndex", "DigitalInItemErrorValue");
  load.List("PulseUnit", "PulseUnitIndex", "DigitalInItemPulseUnit");
  load.Pair("TriggerLevel", "DigitalInItemHighLevel", "DigitalInItemLowLevel");
}

void SaveSerial(gui::ViewModel& view, tVariantMap& map) {
  Saver(view, map).Texts({{"Phys0", "SerialInItemPhys0"}, {"Phys1", "SerialInItemPhys1"}, {"Bit0", "SerialInItemBit0"},
                          {"Bit1", "SerialInItemBit1"}, {"Unit", "SerialInItemUnit"}, {"Range0", "SerialInItemRange0"},
                          {"Range100", "SerialInItemRange100"}, {"Address", "SerialInItemAddress"}});
}

void LoadSerial(SerialInItemPage* page, gui::ViewModel& view, const tVariantMap& map, char decimal_point) {
  Loader load(view, map, decimal_point);
  load.Numbers({{"Phys0", "SerialInItemPhys0"}, {"Phys1", "SerialInItemPhys1"}, {"Bit0", "SerialInItemBit0"},
                {"Bit1", "SerialInItemBit1"}});
  load.Texts({{"Unit", "SerialInItemUnit"}});
  if (page) page->SerialInItemUnitChange();
  load.Numbers({{"Range0", "SerialInItemRange0"}, {"Range100", "SerialInItemRange100"}});
  // The address is copied as text and not through Numbers, so it keeps its spelling: "007" stays
  // "007".
  load.Texts({{"Address", "SerialInItemAddress"}});
}

}  // namespace

// Adds the page's settings to the map; false, with the map untouched, when the node has no catalog
// kind or there is no view.
bool SaveToCatalogEntry(const CatalogPages& pages, const TreeNode* node, tVariantMap& map) {
  const std::string kind = GetCatalogKind(node);
  if (kind.empty() || !pages.view) return false;
  // The last branch takes whatever is neither analog nor digital. That is right as long as
  // GetCatalogKind knows three kinds; a fourth needs its own branch here and in
  // LoadFromCatalogEntry.
  if (kind == kAnalogCatalogKind) SaveAnalog(*pages.view, map);
  else if (kind == kDigitalCatalogKind) SaveDigital(*pages.view, map);
  else SaveSerial(*pages.view, map);
  return true;
}

// True means that the kind was matched and its loader ran, not that the entry held every setting.
bool LoadFromCatalogEntry(const CatalogPages& pages, const TreeNode* node, const tVariantMap& map) {
  const std::string kind = GetCatalogKind(node);
  if (kind.empty() || !pages.view) return false;
  if (kind == kAnalogCatalogKind) LoadAnalog(pages.analog, *pages.view, map, pages.decimal_point);
  else if (kind == kDigitalCatalogKind) LoadDigital(pages.digital, *pages.view, map, pages.decimal_point);
  else LoadSerial(pages.serial, *pages.view, map, pages.decimal_point);
  return true;
}

}  // namespace qv::editor
