#include "devman/gui/manager_window_presenter.h"

#include <algorithm>
#include <cstdio>

#include "devman/gui/devman_strings.h"
#include "model/driver/port_node.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"

namespace qv {

TrayPicture ChooseTrayPicture(bool closing, bool deactivated, int32_t locked_ports) {
  if (closing) return TrayPicture::TrayIconAbort;
  if (deactivated) return locked_ports == 0 ? TrayPicture::TrayIconStop2 : TrayPicture::TrayIconStop1;
  return TrayPicture::TrayIcon;
}

std::string PortRightsText(const tCommTag& port) {
  const std::string path = port.internal_name.starts_with('/') ? port.internal_name.substr(0, port.internal_name.find(','))
                                                                : PortNodePath(port.name);
  return PortNodeProblemText(port.name, path);
}

namespace {

std::string RightsWayBack(int ports) {
  return ports == 1 ? "Then click \"Update all ports\": the port is listed again."
                    : "Then click \"Update all ports\": the ports are listed again.";
}

}  // namespace

std::string PortColumnText(const tCommTag& port) {
  if (port.internal_name.empty() || port.internal_name.front() != '/') return port.name;
  // The node is named as the system spells it; the column is a text of the window.
  return port.name + " (" + TextFromDesktopName(DesktopName(port.internal_name)) + ")";
}

namespace {

// The device column: the type name, and the parameter set's name in parentheses when it has one.
std::string DeviceText(const tCommTag& port) {
  const std::string name = port.identity.Name();
  if (name.empty()) return {};
  if (port.line_settings_name.empty()) return name;
  return name + " (" + port.line_settings_name + ")";
}


std::string HexText(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

ManagerWindowPresenter::ManagerWindowPresenter(ManagerWindowHost& host) : host_(host) {
  view_.caption = kCaption;
  view_["UpdateButton"].text = "&Update port";
  view_["DisconnectButton"].text = "D&isconnect port";
  view_["ConnectButton"].text = "&Connect port...";
  view_["UpdateAllButton"].text = "Update &all ports";
  view_["HelpButton"].text = "&Help";
  view_["DeactivateCheckBox"].text = "&Deactivate all ports";
  view_["OkButton"].text = "&Minimize";
  view_["OkButton"].is_default = true;
  view_["CloseButton"].text = "Cl&ose";
  view_["OpenMenu"].text = "&Open";
  view_["DeactivateMenu"].text = "&Deactivate";
  view_["CloseMenu"].text = "&Close";
  grid_.assign(2, GridRow{});
}

std::string ManagerWindowPresenter::TrayTip() const { return view_.caption.substr(0, 63); }

void ManagerWindowPresenter::FormCreate() {
  grid_[0][1] = DevManString(kStrPortHeader);
  grid_[0][2] = DevManString(kStrPortHeader + 1);
  grid_[0][3] = DevManString(kStrPortHeader + 2);
  view_["LogPage"].visible = false;
  if (host_.Table().Options().HideManuallyLink) view_["ConnectButton"].visible = false;
  view_.focus = "CommStringGrid";
  view_["DeactivateCheckBox"].visible = false;
  view_["DeactivateMenu"].visible = false;
  SyncDeactivate();
  UpdateTrayPicture();
}

std::string ManagerWindowPresenter::StateText(int state) const { return DevManString(kStrPortState + state); }

void ManagerWindowPresenter::FillGrid() {
  tCommunication& table = host_.Table();
  // The chosen row stands for its port: when ports come or go above it, the choice moves with it.
  const std::string chosen = selected_row_ >= 1 && selected_row_ < static_cast<int>(grid_.size())
                                 ? grid_[static_cast<size_t>(selected_row_)][5]
                                 : std::string();
  const int count = static_cast<int>(table.GetPortCount());
  std::vector<GridRow> rows;
  for (int i = 0; i < count; ++i) {
    const std::optional<tCommTag> port = table.Port(i);
    if (!port || port->grid_row < 0) continue;
    GridRow row;
    row[1] = PortColumnText(*port);
    row[2] = StateText(tCommunication::GetPortState(*port));
    row[3] = DeviceText(*port);
    row[4] = table.DirectPortAccessOpen() ? HexText(port->base_address_found) : "-1";
    row[5] = std::to_string(i);
    rows.push_back(std::move(row));
  }
  const size_t row_count = std::max<size_t>(2, rows.size() + 1);
  // Column 0 (the lock marks) stays as drawn until the marks are refreshed.
  std::vector<std::string> marks(row_count);
  for (size_t r = 1; r < row_count && r < grid_.size(); ++r) marks[r] = grid_[r][0];
  grid_.resize(row_count);
  for (size_t r = 1; r < row_count; ++r) {
    grid_[r] = r - 1 < rows.size() ? rows[r - 1] : GridRow{};
    grid_[r][0] = r - 1 < rows.size() ? marks[r] : std::string();
  }
  if (selected_row_ >= static_cast<int>(row_count)) selected_row_ = static_cast<int>(row_count) - 1;
  for (size_t r = 1; !chosen.empty() && r < row_count; ++r)
    if (grid_[r][5] == chosen) selected_row_ = static_cast<int>(r);
  UpdateButtons();
}

void ManagerWindowPresenter::ShowPortMarks() {
  tCommunication& table = host_.Table();
  const int count = static_cast<int>(table.GetPortCount());
  for (int i = 0; i < count; ++i) {
    const std::optional<tCommTag> port = table.Port(i);
    if (!port || port->grid_row < 1 || port->grid_row >= static_cast<int>(grid_.size())) continue;
    grid_[static_cast<size_t>(port->grid_row)][0] = port->locked ? "*" : "";
    // Taking a port may change its state (a port marked in use by another program that opens now).
    grid_[static_cast<size_t>(port->grid_row)][2] = StateText(tCommunication::GetPortState(*port));
  }
  UpdateButtons();
  SyncDeactivate();
  UpdateTrayPicture();
}

void ManagerWindowPresenter::SyncDeactivate() {
  const bool deactivated = !host_.PortsActive();
  view_["DeactivateCheckBox"].checked = deactivated;
  view_["DeactivateMenu"].checked = deactivated;
}

void ManagerWindowPresenter::UpdateTrayPicture() {
  tray_picture_ = ChooseTrayPicture(host_.Closing(), !host_.PortsActive(), host_.Table().LockedPortCount());
}

int32_t ManagerWindowPresenter::SelectedPortIndex() const {
  if (selected_row_ < 1 || selected_row_ >= static_cast<int>(grid_.size())) return 0;
  const std::string& text = grid_[static_cast<size_t>(selected_row_)][5];
  return text.empty() ? 0 : std::stoi(text);
}

void ManagerWindowPresenter::UpdateButtons() {
  const std::optional<tCommTag> port = host_.Table().Port(SelectedPortIndex());
  if (!port) return;
  const int state = tCommunication::GetPortState(*port);
  view_["ConnectButton"].enabled = !port->locked && !port->in_use_by_other_program;
  view_["UpdateButton"].enabled = !port->manually_linked;
  view_["DisconnectButton"].enabled = state == kPortDeviceKnown || state == kPortOpenedByClient || port->manually_linked;
}

void ManagerWindowPresenter::CommStringGridSelectCell(int row) {
  if (row < 1 || row >= static_cast<int>(grid_.size())) return;
  selected_row_ = row;
  UpdateButtons();
}

void ManagerWindowPresenter::Say(UpdateRefused reason, const std::string& port) {
  CurrentUserInterface().MessageBox(UpdateRefusal(reason, port), view_.caption, MB_OK | MB_ICONINFORMATION);
}

void ManagerWindowPresenter::SayInUse(int index, const std::string& port) {
  // Which program holds the port's node, when the node tells.
  const std::optional<tCommTag> now = host_.Table().Port(index);
  const std::string holder = now ? PortRightsText(*now) : "";
  if (holder.empty()) return Say(kRefusedInUse, port);
  CurrentUserInterface().MessageBox(std::string(TrimAsciiSpace(holder)), view_.caption,
                                    MB_OK | MB_ICONINFORMATION);
}

bool ManagerWindowPresenter::SelectedRowIsEmpty() const {
  return selected_row_ < 1 || selected_row_ >= static_cast<int>(grid_.size()) ||
         grid_[static_cast<size_t>(selected_row_)][5].empty();
}

void ManagerWindowPresenter::UpdateButtonClick() {
  tCommunication& table = host_.Table();
  // The empty row of a grid without ports stands for no port: why none is listed is said.
  if (SelectedRowIsEmpty()) {
    CurrentUserInterface().MessageBox(NoPortListedText(table), view_.caption, MB_OK | MB_ICONINFORMATION);
    return;
  }
  const int index = SelectedPortIndex();
  std::optional<tCommTag> port = table.Port(index);
  if (!port) return;
  if (!host_.PortsActive()) return Say(kRefusedDeactivated, port->name);
  if (port->manually_linked) return Say(kRefusedManuallyLinked, port->name);
  if (port->suspended) return Say(kRefusedSuspended, port->name);
  if (port->opened_by_client) return Say(kRefusedOpenedByClient, port->name);
  // An update asked for is checking the port, also before its scan thread has taken the port.
  if (port->locked || updating_.count(index)) return Say(kRefusedBeingChecked, port->name);
  if (port->in_use_by_other_program && !host_.RetryPortInUse(index)) return SayInUse(index, port->name);
  if (!port->present || port->removed) {
    // A port that could not be opened the last time (its device was away) is tried again: the
    // device may be back on the same node.
    table.ProbeAllPorts();
    table.InvalidateConfigHandle();
    host_.UpdatePortGrid(true);
    port = table.Port(index);
    if (!port || !port->present || port->removed) return Say(kRefusedNoDevice, port ? port->name : "");
  }
  const int state = table.GetPortState(index);
  if (state != kPortFree && state != kPortDeviceKnown) return Say(kRefusedNoDevice, port->name);

  // A known device keeps its line until the scan found it answering otherwise or not at all on a
  // port that stayed: pulled out during the scan, it stays known.
  table.SetModified();
  // In a scan thread, as Update all ports scans: a silent device holds the scan for seconds, while
  // the window and the clients' calls go on. Whether another program took the port since it was
  // listed, the device went or nothing answered, the scan's end tells.
  updating_.insert(index);
  host_.UpdatePort(index, [this, index, name = port->name](ScanOutcome outcome) { UpdatePortEnded(index, name, outcome); });
}

void ManagerWindowPresenter::UpdatePortEnded(int index, const std::string& port, ScanOutcome outcome) {
  updating_.erase(index);
  switch (outcome) {
    case ScanOutcome::kDeviceKnown: return;  // the grid shows it
    case ScanOutcome::kNothingAnswered: return Say(kNothingAnswered, port);
    case ScanOutcome::kDeviceWent: {
      // A node this user may not open fails to open as a pulled adapter's does: the rights are named.
      const std::optional<tCommTag> now = host_.Table().Port(index);
      const std::string rights = now ? PortRightsText(*now) : "";
      if (rights.empty()) return Say(kDeviceWent, port);
      CurrentUserInterface().MessageBox(rights + RightsWayBack(1), view_.caption, MB_OK | MB_ICONINFORMATION);
      return;
    }
    case ScanOutcome::kInUse: return SayInUse(index, port);
    case ScanOutcome::kNotTaken: return Say(kRefusedBeingChecked, port);
  }
}

namespace {

// The window offers no switch of its own for the ports: they come back with that program, or with a
// fresh start of the manager, which starts with active ports.
constexpr const char* kDeactivatedWayBack =
    "That program switches them on again; otherwise quit the programs that use the device manager, close it "
    "(\"Close\") and start it again: it starts with the ports switched on.";

}  // namespace

std::string UpdateRefusal(UpdateRefused reason, const std::string& port) {
  switch (reason) {
    case kRefusedDeactivated:
      return "All ports are deactivated (a program that works with the device manager switched them off): " + port +
             " is not searched. " + kDeactivatedWayBack;
    case kRefusedManuallyLinked:
      return "The device on " + port + " was linked by hand: disconnect it first to search the port.";
    case kRefusedSuspended:
      return port + " is hidden from the device manager: to use it, choose it on the Options page, click "
                    "\"Properties...\" and clear \"Hide port from Quorvik Device Manager\".";
    case kRefusedOpenedByClient: return port + " is in use: a program works with its device.";
    case kRefusedBeingChecked: return "The device on " + port + " is being checked: try again in a moment.";
    case kRefusedInUse: return port + " is in use by another program.";
    case kRefusedNoDevice: return "No device is connected to " + port + ".";
    case kRefusedAllDeactivated:
      return "All ports are deactivated (a program that works with the device manager switched them off): no port "
             "is searched. " + std::string(kDeactivatedWayBack);
    case kNothingAnswered:
      return "No device answered on " + port + ": check that the logger is connected and switched on, then update "
             "the port again.";
    case kDeviceWent:
      return port + " is no longer connected: its device was unplugged. Plug it in again to use it (a logger "
                    "already known is then found by itself).";
  }
  return {};
}

void ManagerWindowPresenter::UpdateAllButtonClick() {
  if (!host_.PortsActive()) return Say(kRefusedAllDeactivated, "");
  host_.UpdateAllPorts([this](const std::vector<std::pair<int, ScanOutcome>>& outcomes) { UpdateAllEnded(outcomes); });
}

void ManagerWindowPresenter::UpdateAllEnded(const std::vector<std::pair<int, ScanOutcome>>& outcomes) {
  const std::string text = UpdateAllText(host_.Table(), outcomes);
  if (!text.empty()) CurrentUserInterface().MessageBox(text, view_.caption, MB_OK | MB_ICONINFORMATION);
}

std::string NoPortListedText(tCommunication& table) {
  std::string rights;
  int unopenable = 0;
  const int count = static_cast<int>(table.GetPortCount());
  for (int index = 0; index < count; ++index) {
    const std::optional<tCommTag> port = table.Port(index);
    if (!port || port->present) continue;
    if (const std::string text = PortRightsText(*port); !text.empty()) {
      rights += text;
      ++unopenable;
    }
  }
  if (unopenable == 0) return "No port is listed: no serial or parallel port of this machine can be opened, so there is none to update.";
  return "No port is listed, so there is none to update. " + rights + RightsWayBack(unopenable);
}

std::string UpdateAllText(tCommunication& table, std::vector<std::pair<int, ScanOutcome>> outcomes) {
  // A port this user may not open is not in the grid, so not searched, or fails as if unplugged:
  // its rights are named either way. A port another program holds is left out of the search, or
  // taken during it: the holder of its node is named as Update port names it.
  std::string rights, held;
  int unopenable = 0;
  std::set<int> went, taken;
  for (const auto& [index, outcome] : outcomes) {
    if (outcome == ScanOutcome::kDeviceWent) went.insert(index);
    if (outcome == ScanOutcome::kInUse) taken.insert(index);
  }
  const int count = static_cast<int>(table.GetPortCount());
  for (int index = 0; index < count; ++index) {
    const std::optional<tCommTag> port = table.Port(index);
    if (!port) continue;
    const bool in_use = port->in_use_by_other_program || taken.contains(index);
    if (port->present && !went.contains(index) && !in_use) continue;
    const std::string text = PortRightsText(*port);
    if (text.empty()) continue;
    if (in_use && port->present) {
      held += text;
    } else {
      rights += text;
      ++unopenable;
    }
    outcomes.erase(std::remove_if(outcomes.begin(), outcomes.end(), [&](const auto& o) { return o.first == index; }),
                   outcomes.end());
  }
  if (unopenable > 0) rights += RightsWayBack(unopenable);
  // Each sentence ends in ". ": the last one's blank goes, one blank leads them.
  rights = std::string(TrimAsciiSpace(held + rights));
  if (!rights.empty()) rights.insert(0, " ");
  if (outcomes.empty() && !went.empty()) return "Update all ports has ended." + rights;
  if (outcomes.empty())
    return "Update all ports found no port to search: every port is in use, linked by hand or hidden, or none is "
           "connected." + rights;
  std::sort(outcomes.begin(), outcomes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string found, silent, unplugged, busy;
  for (const auto& [index, outcome] : outcomes) {
    const std::optional<tCommTag> port = table.Port(index);
    if (!port) continue;
    std::string& list = outcome == ScanOutcome::kDeviceKnown       ? found
                        : outcome == ScanOutcome::kNothingAnswered ? silent
                        : outcome == ScanOutcome::kDeviceWent      ? unplugged
                                                                   : busy;
    list += (list.empty() ? "" : ", ") + port->name;
  }
  // Every port answered: the grid shows the devices, as after Update port.
  if (silent.empty() && unplugged.empty() && busy.empty() && rights.empty()) return {};
  std::string text = "Update all ports has ended.";
  if (!found.empty()) text += " Devices answered on " + found + ".";
  if (!silent.empty()) text += " No device answered on " + silent + ": check that the logger is connected and switched on.";
  if (!unplugged.empty()) text += " Unplugged during the search: " + unplugged + ".";
  if (!busy.empty()) text += " Not searched, being in use or checked: " + busy + ".";
  return text + rights;
}

void ManagerWindowPresenter::DisconnectButtonClick() {
  tCommunication& table = host_.Table();
  const int index = SelectedPortIndex();
  const std::optional<tCommTag> port = table.Port(index);
  if (!port) return;
  table.SetModified();
  const int state = tCommunication::GetPortState(*port);
  if (state == kPortOpenedByClient) {
    // Without the forced close the port stays with its program: said, not asked.
    if (!table.Options().ForcedClosePossible) return Say(kRefusedOpenedByClient, port->name);
    std::string question = DevManString(kStrForceOffline);
    if (const size_t star = question.find('*'); star != std::string::npos) question.replace(star, 1, port->name);
    if (CurrentUserInterface().MessageBox(question, view_.caption, MB_YESNO | MB_DEFBUTTON2) != IDYES) return;
    host_.TakePortFromClient(index);
    return;
  }
  if (state == kPortDeviceKnown || port->manually_linked) {
    // A scan holds the port: its end decides about the device the user saw.
    if (port->locked) return Say(kRefusedBeingChecked, port->name);
    table.SetIdentity(index, tDeviceIDTag{});
    if (port->manually_linked) {
      table.SetManuallyLinked(index, false);
      table.SetPortOffline(index, false);
    }
    table.InvalidateConfigHandle();
    host_.UpdatePortGrid(true);
  }
}

void ManagerWindowPresenter::ConnectButtonClick() {
  tCommunication& table = host_.Table();
  if (selected_row_ < 1 || selected_row_ >= static_cast<int>(grid_.size()) || grid_[static_cast<size_t>(selected_row_)][5].empty())
    return;
  const int index = SelectedPortIndex();
  const std::optional<tCommTag> port = table.Port(index);
  if (!port) return;
  // Connecting suspends the port while the dialog is open: never under a scan that uses its link.
  if (port->locked) return Say(port->opened_by_client ? kRefusedOpenedByClient : kRefusedBeingChecked, port->name);
  if (port->in_use_by_other_program) return Say(kRefusedInUse, port->name);
  if (port->suspended && !port->manually_linked) return Say(kRefusedSuspended, port->name);
  const bool was_suspended = port->suspended;
  if (!table.SetPortOffline(index, true)) return;
  if (manual_link_dialog_ && manual_link_dialog_(index)) {
    table.SetModified();
    table.InvalidateConfigHandle();
    host_.UpdatePortGrid(true);
  } else {
    table.SetPortOffline(index, was_suspended);
  }
}

void ManagerWindowPresenter::HelpButtonClick() {
  // A page in the help folder of the data folder (also when the INI file is missing), named after the
  // help file of the string table, which the desktop's browser shows.
  const std::string path =
      HelpPagePath(host_.Table().ProgramDirectory(), ChangeExtension(DevManString(kStrHelpFile), ".html"));
  const bool installed = FileExists(path);
  if (installed && help_viewer_ && help_viewer_(path)) return;
  CurrentUserInterface().MessageBox(
      installed ? "The help file \"" + TextFromDesktopName(DesktopName(path)) +
                      "\" cannot be shown: the desktop has no program set up to show it."
                : "The help file \"" + TextFromDesktopName(DesktopName(path)) + "\" is not installed.",
      view_.caption, MB_OK | MB_ICONERROR);
}

ManagerWindowPresenter::WindowRequest ManagerWindowPresenter::OkButtonClick() { return WindowRequest::Hide; }

ManagerWindowPresenter::WindowRequest ManagerWindowPresenter::CloseButtonClick() {
  return host_.ClientCount() > 0 ? WindowRequest::Hide : WindowRequest::Close;
}

void ManagerWindowPresenter::DeactivateCheckBoxClick() { host_.SetPortsActive(!view_["DeactivateCheckBox"].checked); }

void ManagerWindowPresenter::DeactivateMenuClick() {
  host_.SetPortsActive(!host_.PortsActive());
  SyncDeactivate();
}

ManagerWindowPresenter::WindowRequest ManagerWindowPresenter::ControlMessage(uint32_t command) {
  switch (command) {
    case 0: return WindowRequest::Show;
    case 1: return WindowRequest::Hide;
    case 2: return host_.ClientCount() == 0 ? WindowRequest::Close : WindowRequest::None;
    case 3: return WindowRequest::Close;
    default: return WindowRequest::None;
  }
}

}  // namespace qv
