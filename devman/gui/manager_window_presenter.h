// The rules of the device manager's window without the window: the port grid with its lock marks, the
// buttons and when they are enabled, the port commands (Update port, Update all ports, Disconnect
// port, Connect port), Minimize and Close, the deactivate box and the tray icon's picture. The Qt
// form (manager_window.h) shows the view-model and the grid and forwards the user's clicks.
//
// The presenter works on the manager through ManagerWindowHost: the port table, the grid refill with
// the publication of the configuration handle, the scan threads, and the manager's own state (clients,
// closing, whether the ports are active).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "devman/ports/port_table.h"
#include "devman/ports/scan_port.h"
#include "gui/core/view_model.h"

namespace qv {

// Why a port command did not do its work on the chosen port (or Update port found nothing), and the
// sentence that tells the user.
enum UpdateRefused {
  kRefusedDeactivated,
  kRefusedManuallyLinked,
  kRefusedSuspended,
  kRefusedOpenedByClient,
  kRefusedBeingChecked,
  kRefusedInUse,
  kRefusedNoDevice,
  kRefusedAllDeactivated,
  kNothingAnswered,
  kDeviceWent,
};
std::string UpdateRefusal(UpdateRefused reason, const std::string& port);

class ManagerWindowHost {
 public:
  virtual ~ManagerWindowHost() = default;
  virtual tCommunication& Table() = 0;
  // Refills the grid's rows, publishes the configuration handle and, when asked, refreshes the lock
  // marks; the window hears of both and shows them.
  virtual void UpdatePortGrid(bool refresh_marks) = 0;
  // Shows the lock marks when they changed.
  virtual void RefreshPortMarks() = 0;
  // Update port: searches the port in a scan thread. When the scan has ended, a new configuration
  // handle is published and ended gets its outcome, on the GUI thread.
  virtual void UpdatePort(int index, std::function<void(ScanOutcome)> ended) = 0;
  // Update all ports: checks every shown port with an automatically found device and searches every
  // free one, each in a scan thread, and publishes a new configuration handle when they have ended.
  // ended gets each searched port's index and outcome, on the GUI thread, once all have ended.
  virtual void UpdateAllPorts(std::function<void(const std::vector<std::pair<int, ScanOutcome>>&)> ended) = 0;
  // A port marked in use by another program: opens it once; true when it is (no longer) in use.
  virtual bool RetryPortInUse(int index) = 0;
  // The forced Disconnect of a port a client holds: behind the client's calls on the port (on its
  // worker), the port's mark of being open by a client goes, its link closes and the port is given
  // back; then the grid is refilled.
  virtual void TakePortFromClient(int index) = 0;
  virtual int32_t ClientCount() const = 0;
  virtual bool Closing() const = 0;
  // The ports are active while the deactivate box is not checked.
  virtual bool PortsActive() const = 0;
  virtual void SetPortsActive(bool active) = 0;
  // The closing sequence: closing set, the window hidden, the end once no scan thread runs.
  virtual void Close() = 0;
};

// For a port whose node is there but that this user may not open (or another program holds): the
// sentence that names the node with its owner and group, ending in ". "; empty otherwise.
std::string PortRightsText(const tCommTag& port);

// The port column: the port's name, and the device it opens in parentheses when that is a device
// path, so that the user sees which of the machine's serial devices each COM port is.
std::string PortColumnText(const tCommTag& port);

// The tray icon's pictures.
enum class TrayPicture { TrayIcon, TrayIconStop1, TrayIconStop2, TrayIconAbort, TrayIconUpdate };

// What Update all ports says at its end, by port (in table order): the ports whose device answered,
// those where nothing answered, those unplugged during the search and those it could not take; empty
// when every port searched answered (the grid shows them), a sentence of its own when there was no
// port to search. Each port this user may not open (searched or left out of the grid) is named with
// its rights, and each port another program holds (left out of the search or taken during it) with
// that program's hold on its node.
std::string UpdateAllText(tCommunication& table, std::vector<std::pair<int, ScanOutcome>> outcomes);

// What Update port on the grid's empty row says: no port is listed, and why for each port this user
// may not open.
std::string NoPortListedText(tCommunication& table);

// The picture for the manager's state: closing first, then the deactivated ports (with or without a
// locked port), otherwise the normal one.
TrayPicture ChooseTrayPicture(bool closing, bool deactivated, int32_t locked_ports);

class ManagerWindowPresenter {
 public:
  static constexpr const char* kCaption = "Quorvik Device Manager";
  static constexpr int kColumns = 6;
  using GridRow = std::array<std::string, kColumns>;

  // What the window does after a command.
  enum class WindowRequest { None, Show, Hide, Close };

  // The manual link dialog for a port: true when closed with OK.
  using ManualLinkDialog = std::function<bool(int port)>;
  // Opens the help file; false when it cannot be shown.
  using HelpViewer = std::function<bool(const std::string& path)>;

  explicit ManagerWindowPresenter(ManagerWindowHost& host);

  gui::ViewModel& view() { return view_; }
  const gui::ViewModel& view() const { return view_; }
  // Row 0 is the header; every following row is a shown port (or one empty row when none is).
  const std::vector<GridRow>& Grid() const { return grid_; }
  int SelectedRow() const { return selected_row_; }
  // The chosen row is the empty one of a grid without ports (no port stands behind it).
  bool SelectedRowIsEmpty() const;
  TrayPicture CurrentTrayPicture() const { return tray_picture_; }
  // The tray icon's tip: the caption, at most 63 characters.
  std::string TrayTip() const;

  void SetManualLinkDialog(ManualLinkDialog dialog) { manual_link_dialog_ = std::move(dialog); }
  void SetHelpViewer(HelpViewer viewer) { help_viewer_ = std::move(viewer); }

  // The window's creation: headers, hidden controls, the first tray picture.
  void FormCreate();

  // The grid was refilled by the manager: the rows of the present ports, columns 1 to 5. The chosen
  // port stays chosen on its new row while it is listed; the buttons follow it.
  void FillGrid();
  // The lock marks changed: column 0, the buttons, and the tray picture.
  void ShowPortMarks();
  // The deactivate box follows the manager's state (clients may change it).
  void SyncDeactivate();
  // The tray picture for the manager's state now (at start-up and when closing begins).
  void UpdateTrayPicture();

  // The port of the selected row: column 5, 0 for an empty row.
  int32_t SelectedPortIndex() const;

  // Handlers.
  void CommStringGridSelectCell(int row);
  // Update port: searches the chosen port in a scan thread, or says why it cannot (UpdateRefused);
  // the window goes on meanwhile. When the scan has ended, UpdatePortEnded says what it found.
  void UpdateButtonClick();
  // The end of the scan of an Update port: a sentence when no device answered, the device went or
  // the port could not be taken.
  void UpdatePortEnded(int index, const std::string& port, ScanOutcome outcome);
  void UpdateAllButtonClick();
  // Says what Update all ports met, unless every port searched answered.
  void UpdateAllEnded(const std::vector<std::pair<int, ScanOutcome>>& outcomes);
  void DisconnectButtonClick();
  void ConnectButtonClick();
  void HelpButtonClick();
  WindowRequest OkButtonClick();
  WindowRequest CloseButtonClick();
  void DeactivateCheckBoxClick();
  void DeactivateMenuClick();
  // The manager's control message: 0 show, 1 hide, 2 close when no client holds the manager, 3 close.
  WindowRequest ControlMessage(uint32_t command);

 private:
  void UpdateButtons();
  void Say(UpdateRefused reason, const std::string& port);
  // The port is in use by another program: the sentence names the program's hold on its node when
  // the node tells, else the plain refusal.
  void SayInUse(int index, const std::string& port);
  std::string StateText(int state) const;

  ManagerWindowHost& host_;
  gui::ViewModel view_;
  std::vector<GridRow> grid_;
  int selected_row_ = 1;
  TrayPicture tray_picture_ = TrayPicture::TrayIcon;
  ManualLinkDialog manual_link_dialog_;
  HelpViewer help_viewer_;
  // The ports whose Update port has not ended yet.
  std::set<int> updating_;
};

}  // namespace qv
