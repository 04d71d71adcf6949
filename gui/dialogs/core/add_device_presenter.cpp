#include "gui/dialogs/core/add_device_presenter.h"

#include <algorithm>
#include <optional>

#include "model/device/device.h"
#include "model/driver/add_device.h"
#include "model/driver/device_manager_client.h"
#include "model/driver/driver_directory.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv::gui {

std::string AddDevicePresenter::NoDriversText(const std::string& data_folder) {
  return "No driver descriptions are installed, so there is no logger to add. They come with the "
         "loggers from their makers: copy their \".DAT\" files into the folder \"" +
         TextFromDesktopName(DesktopName(data_folder)) +
         "\", add a line for each to \"drivers.ini\" there and set its \"DriverCount\" to the "
         "number of lines. Then quit KORAX and start it again: the device manager reads these files when it "
         "starts, and with a logger connected \"Search...\" finds it on its port. The folder \"" +
         TextFromDesktopName(DesktopName(JoinPath(data_folder, "examples"))) +
         "\" holds example descriptions, ready to copy, with a README.";
}

std::string AddDevicePresenter::ManagerEndedText() {
  return ManagerEndText(false, "",
                        "Its list of connected loggers went with it: connect the logger and press \"Search...\" to "
                        "find it on its port again, or add a device offline.");
}

std::string AddDevicePresenter::NoConnectedDeviceText() {
  return "No connected logger is listed: the device manager looks for loggers only when asked. Connect the "
         "logger and press \"Search...\" to find it on its port, or add a device offline.";
}

AddDevicePresenter::AddDevicePresenter(DriverDirectory& directory) : directory_(directory), ends_seen_(ManagerEnds()) {
  view_.caption = kCaption;
  view_["Button1"].text = "&Add";
  view_["Button1"].is_default = true;
  view_["Button3"].text = "&Manager...";
  view_["Button4"].text = "&Search...";
  view_["Button2"].text = "Cancel";
  directory_.ListChanged = [this] { ListChanged(); };
  ListChanged();
}

AddDevicePresenter::~AddDevicePresenter() { directory_.ListChanged = nullptr; }

void AddDevicePresenter::ListChanged() {
  ControlState& list = view_["ListBox"];
  const int chosen = list.item_index;
  std::optional<tDeviceLinkage> was;
  if (chosen >= 0 && static_cast<size_t>(chosen) < shown_.size()) was = shown_[static_cast<size_t>(chosen)];
  const bool users_choice = was && was != offered_;
  const std::vector<tDeviceLinkage> before = std::move(shown_);
  shown_.clear();
  for (size_t i = 0; i < directory_.Lines.size() && i < directory_.Devices.size(); ++i) shown_.push_back(directory_.Devices[i]);
  list.items.assign(directory_.Lines.begin(), directory_.Lines.begin() + static_cast<std::ptrdiff_t>(shown_.size()));
  list.item_index = -1;
  for (size_t i = 0; was && i < shown_.size() && list.item_index < 0; ++i)
    if (shown_[i] == *was) list.item_index = static_cast<int>(i);
  // A logger that has just appeared (a search found it) is chosen unless the user chose a line.
  for (size_t i = 0; !users_choice && i < shown_.size(); ++i) {
    const bool connected = !shown_[i].Port.empty();
    if (connected && std::find(before.begin(), before.end(), shown_[i]) == before.end()) {
      list.item_index = static_cast<int>(i);
      offered_ = shown_[i];
      break;
    }
  }
  // Each port the search checks ends with a rebuild: the manager is free then.
  if (pending_add_ && document_) Add(*pending_add_);
  ShowHint();
  if (Shown) Shown();
}

void AddDevicePresenter::ShowHint() {
  // Without any driver description the list stays empty: the dialog says where they go. Without a
  // connected logger it says how to find one, or what the last search found.
  ControlState& hint = view_["Hint"];
  const bool connected = LoggerListed();
  const bool searching = directory_.Searching();
  if (connected) search_result_.clear();
  hint.visible = directory_.Drivers.size() == 0 || !connected || searching || pending_add_;
  hint.text = directory_.Drivers.size() == 0 ? NoDriversText(ProgramDataDirectory())
              : pending_add_                 ? AddingText()
              : searching                    ? SearchingText()
              : connected                    ? std::string()
              : !search_result_.empty()      ? search_result_
              // No manager can list or search a logger on a bus that is gone: the way back is the bus's.
              : SessionBusEnded()            ? ManagerEndText(true, "", "")
              : ManagerEnds() != ends_seen_  ? ManagerEndedText()
                                             : NoConnectedDeviceText();
  view_["Button4"].enabled = !searching;
}

bool AddDevicePresenter::SessionBusEnded() const {
  return directory_.client() && directory_.client()->SessionBusEnded();
}

uint32_t AddDevicePresenter::ManagerEnds() const {
  return directory_.client() ? directory_.client()->ManagerEndCount() : 0;
}

bool AddDevicePresenter::LoggerListed() const {
  // Connected devices come first in the list.
  return directory_.Devices.size() > 0 && !directory_.Devices[0].Port.empty();
}

void AddDevicePresenter::Acted() {
  search_result_.clear();
  ends_seen_ = ManagerEnds();
  ShowHint();
}

void AddDevicePresenter::FormActivate() {
  // The first line is chosen, so that the keys start there: Return adds it, Down goes to the second.
  ControlState& list = view_["ListBox"];
  list.item_index = list.items.empty() ? -1 : 0;
  offered_.reset();
  if (!shown_.empty()) offered_ = shown_.front();
  view_.focus = "ListBox";
  modal_result_ = 0;
  pending_add_.reset();
  Acted();
}

void AddDevicePresenter::Button1Click() {
  Acted();
  // The row stands for the entry shown on it, which the list keeps in step with the directory.
  const int index = view_["ListBox"].item_index;
  if (!document_ || index < 0 || static_cast<size_t>(index) >= shown_.size()) {
    view_.focus = "ListBox";
    return;
  }
  const tDeviceLinkage entry = shown_[static_cast<size_t>(index)];
  if (directory_.Searching()) {
    // Making the device reads its driver's description from the device manager, which is checking
    // a port for the search: the line chosen is added once the manager has answered, and the
    // dialog goes on meanwhile.
    pending_add_ = entry;
    ShowHint();
    return;
  }
  Add(entry);
}

void AddDevicePresenter::Add(const tDeviceLinkage& entry) {
  pending_add_.reset();
  std::string error;
  TreeNode* node = AddDevice(*document_, directory_,
                             std::string(entry.DriverId.text(), entry.DriverId.length()), &error);
  tDevice* device = node ? document_->GetDevice(node) : nullptr;
  if (!device) {
    ShowHint();
    CurrentUserInterface().MessageBox(error, kCaption, MB_OK | MB_ICONERROR);
    view_.focus = "ListBox";
    return;
  }
  device->Port = entry.Port;
  // The new device is the user's work: the document must not close without asking.
  document_->MarkModified();
  modal_result_ = kModalOk;
}

void AddDevicePresenter::Button3Click() {
  Acted();
  if (DeviceManagerClient* client = directory_.client()) {
    // A manager that has ended shows nothing: the second call starts it again, and its window shows.
    client->ManagerEnded();
    client->Control(1, 0);
    if (client->ManagerEnded()) client->Control(1, 0);
  }
  view_.focus = "ListBox";
}

void AddDevicePresenter::Button4Click() {
  view_.focus = "ListBox";
  if (directory_.Searching()) return;
  search_result_.clear();
  // What ends during the search, the search's report names.
  ends_seen_ = ManagerEnds();
  directory_.StartSearchHardware([alive = std::weak_ptr<AddDevicePresenter*>(alive_)](
                                     const SearchReport& report) {
    const std::shared_ptr<AddDevicePresenter*> presenter = alive.lock();
    if (!presenter) return;
    AddDevicePresenter& self = **presenter;
    // A search that found no logger says where it looked, until the user's next command.
    if (self.directory_.Drivers.size() != 0 && !self.LoggerListed()) self.search_result_ = NothingFoundText(report);
    self.ShowHint();
    if (self.Shown) self.Shown();
  });
  ShowHint();
}

std::string AddDevicePresenter::AddingText() {
  return "The line chosen is added as soon as the device manager has checked the port it is searching.";
}

std::string AddDevicePresenter::SearchingText() {
  return "Searching the ports for connected loggers... The list follows each port searched; choose a line and "
         "add it meanwhile, or wait for the search to end.";
}

std::string AddDevicePresenter::NothingFoundText(const SearchReport& report) {
  // A manager that ended and came back may list the logger again: the sentence says what happened.
  return qv::NothingFoundText(report, "Search...", ", or add a device offline.");
}

}  // namespace qv::gui
