/*
 * Fills the manual link dialog from the INI file and writes the choice into the port table.
 * FormCreate has to run first: it settles the port's kind, opens the file and builds the device
 * list that both click handlers index. A click on a device only refreshes the list of parameter
 * sets; the table changes when OK is clicked, which reads the chosen set from the file again.
 */
#include "devman/gui/connect_form_presenter.h"

#include <algorithm>
#include <cstring>

#include "devman/gui/devman_strings.h"
#include "platform/c_numbers.h"
#include "tool/field_line.h"
#include "tool/text_file.h"
#include "tool/text_file_list.h"

namespace qv {
namespace {

// A null text, as from a missing field, is read like an empty one.
int32_t Decimal(const char* text) { return StrToInt32C(text ? text : "", nullptr, 10); }

// The lines of a list in a section of the file.
std::vector<std::string> ListLines(tTextFile& ini, const std::string& section, const char* list_name) {
  // This moves the file's current section, which ini_'s later readers share; they select their own
  // section before reading a key.
  ini.SelectSection(section.c_str());
  tTextFileList list(ini, list_name);
  std::vector<std::string> lines;
  for (int32_t i = 0; i < list.count(); ++i) lines.emplace_back(list.GetString(i));
  return lines;
}

}  // namespace

ConnectFormPresenter::ConnectFormPresenter(tCommunication& table, int port, WindowPlacement window)
    : table_(table), port_(port), window_(window), placement_(window) {
  view_.caption = "Connect * ";
  view_["DeviceLabel"].text = "&Device:";
  view_["DcbLabel"].text = "Communication &parameters:";
  view_["OkButton"].text = "OK";
  view_["OkButton"].is_default = true;
  view_["CloseButton"].text = "Cancel";
}

// Defined here, where tTextFile is a complete type: the header only declares it, and the
// unique_ptr needs the full type to delete it.
ConnectFormPresenter::~ConnectFormPresenter() = default;

void ConnectFormPresenter::FormCreate() {
  const std::string name = table_.Port(port_) ? table_.Port(port_)->name : std::string();
  if (const size_t star = view_.caption.find('*'); star != std::string::npos) view_.caption.replace(star, 1, name);
  // The first letter of the port's name gives its kind. A port the table does not know has an
  // empty name and is of neither kind.
  serial_ = !name.empty() && name[0] == 'C';
  parallel_ = !name.empty() && name[0] == 'L';

  gui::ControlState& devices = view_["DeviceListBox"];
  devices.items = {DevManString(kStrUnknownDevice)};
  sections_.clear();
  // A configuration that is not valid has no path: nothing is offered.
  if (!table_.IniPath().empty()) {
    ini_ = std::make_unique<tTextFile>(table_.IniPath().c_str());
    for (const std::string& line : ListLines(*ini_, "Devices", "Device")) {
      tCStringArray fields;
      fields.AssignLine(line.c_str());
      // An entry without flags has every bit clear: only ports of neither kind see it.
      const int32_t flags = fields.GetSize() > 2 ? Decimal(fields.GetData(2)) : 0;
      // With flags 1 a device is offered to serial ports only, with 2 to parallel ports only, with
      // 3 to both.
      if ((serial_ && !(flags & 1)) || (parallel_ && !(flags & 2))) continue;
      devices.items.emplace_back(fields.GetSize() > 0 ? fields.GetData(0) : "");
      // Pushed together with the item above, so that list item n has its section at n - 1; item 0,
      // the unknown device, has none.
      sections_.emplace_back(fields.GetSize() > 1 ? fields.GetData(1) : "");
    }
  }
  devices.item_index = 0;
  view_["DcbLabel"].visible = false;
  view_["DcbListBox"].visible = false;
  view_.focus = "DeviceListBox";
  placement_ = window_;
  placement_.width = kNarrowWidth;
}

std::vector<std::string> ConnectFormPresenter::SelectedSets(std::string& section) const {
  const int item = view_.Find("DeviceListBox") ? view_.Find("DeviceListBox")->item_index : 0;
  // The test for item < 1 comes first, so that -1 never reaches the cast to an unsigned type.
  // Without a file there are no sets either.
  if (item < 1 || static_cast<size_t>(item) > sections_.size() || !ini_) return {};
  section = sections_[static_cast<size_t>(item) - 1];
  return ListLines(*ini_, section, serial_ ? "ComDCB" : "LptDCB");
}

void ConnectFormPresenter::DeviceListBoxClick() {
  gui::ControlState& sets_box = view_["DcbListBox"];
  sets_box.items.clear();
  sets_box.item_index = -1;
  std::string section;
  const std::vector<std::string> sets = SelectedSets(section);
  // A single set leaves nothing to choose: the index stays -1, which OkButtonClick takes as set 0.
  if (sets.size() <= 1) return;
  for (const std::string& line : sets) {
    tCStringArray fields;
    fields.AssignLine(line.c_str());
    sets_box.items.emplace_back(fields.GetSize() > 0 ? fields.GetData(0) : "");
  }
  ini_->SelectSection(section.c_str());
  const int32_t preselected = Decimal(ini_->GetString(serial_ ? "ComDefault" : "LptDefault"));
  // A default outside the list selects nothing. With three sets, 2 selects the last one and 3
  // gives -1.
  sets_box.item_index = preselected >= 0 && static_cast<size_t>(preselected) < sets.size() ? preselected : -1;
  sets_box.visible = true;
  view_["DcbLabel"].visible = true;
  placement_.width = window_.width;
}

void ConnectFormPresenter::OkButtonClick() {
  const int item = view_["DeviceListBox"].item_index;
  if (item <= 0) {
    table_.SetIdentity(port_, tDeviceIDTag{});
  } else {
    std::string section;
    const std::vector<std::string> sets = SelectedSets(section);
    const int selected = view_["DcbListBox"].item_index;
    const size_t i = selected < 0 ? 0 : static_cast<size_t>(selected);
    if (i < sets.size()) {
      tCStringArray fields;
      fields.AssignLine(sets[i].c_str());
      DcbBytes dcb{};
      uint32_t length = 0;
      const char* bytes = fields.GetSize() > 1 ? fields.GetData(1, &length) : nullptr;
      // The copy is cut to the size of dcb; a shorter literal leaves the remaining bytes zero.
      if (bytes) std::memcpy(dcb.data(), bytes, std::min<size_t>(length, dcb.size()));
      const std::string set_name = fields.GetSize() > 0 ? fields.GetData(0) : "";
      const int32_t timeout = fields.GetSize() > 2 ? Decimal(fields.GetData(2)) : 0;
      // A time-out of 0 would switch the link's limits off, so that a silent device held the port
      // for ever: the set takes the default, as the scan's sets do.
      table_.SetLineSettings(port_, set_name, dcb,
                             timeout > 0 ? static_cast<uint32_t>(timeout) : kDefaultPortTimeout);

      ini_->SelectSection(section.c_str());
      tCStringArray id_fields;
      id_fields.AssignLine(ini_->GetString("ID"));
      tDeviceIDTag identity;
      uint32_t id_length = 0;
      const char* id = id_fields.GetSize() > 0 ? id_fields.GetData(0, &id_length) : nullptr;
      // Cut to the record's size in the same way; bytes beyond a shorter literal keep the values a
      // new tDeviceIDTag has.
      if (id) std::memcpy(identity.bytes.data(), id, std::min<size_t>(id_length, identity.bytes.size()));
      table_.SetIdentity(port_, identity);
      table_.SetPortOffline(port_, false);
    }
  }
  table_.SetManuallyLinked(port_, true);
  // Comes last, when the identity, any line settings and the manual mark are already in the table.
  table_.AssignDriver(port_);
}

}  // namespace qv
