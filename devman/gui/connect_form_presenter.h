// The manual link dialog (`TConnectForm`) without its window: the user picks one of the devices the
// program's INI file offers for the port's kind and one of that device's parameter sets; OK gives the
// port the device's identity record from the file, without a scan, and marks it manually linked.
// "<unknown device>" links the port to no device, so that the manager leaves it (still suspended by
// the Connect port command) to other programs.
//
// The INI file's section "Devices" holds the list "Device": the text shown, the device's section and
// the flags (bit 0 offered for serial ports, bit 1 for parallel ports). A device section holds "ID"
// (the identity record as a C literal), the lists "ComDCB" and "LptDCB" and the preselected sets
// "ComDefault" and "LptDefault".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devman/ports/port_table.h"
#include "gui/core/view_model.h"

class tTextFile;

namespace qv {

// Where and how large the manager's window is: the dialog opens at its left and top.
struct WindowPlacement {
  int left = 0, top = 0, width = 451, height = 319;
};

class ConnectFormPresenter {
 public:
  // The dialog's width while only the device list shows.
  static constexpr int kNarrowWidth = 318;

  ConnectFormPresenter(tCommunication& table, int port, WindowPlacement window);
  ~ConnectFormPresenter();
  ConnectFormPresenter(const ConnectFormPresenter&) = delete;
  ConnectFormPresenter& operator=(const ConnectFormPresenter&) = delete;

  gui::ViewModel& view() { return view_; }
  // The dialog's place and size as the rules set them.
  const WindowPlacement& Placement() const { return placement_; }

  void FormCreate();
  void DeviceListBoxClick();
  // Always links (the modal result is OK).
  void OkButtonClick();
  void CloseButtonClick() {}

 private:
  // The parameter sets of the selected device for the port's kind (empty for item 0).
  std::vector<std::string> SelectedSets(std::string& section) const;

  tCommunication& table_;
  int port_;
  WindowPlacement window_;
  WindowPlacement placement_;
  gui::ViewModel view_;
  std::unique_ptr<tTextFile> ini_;
  bool serial_ = false;
  bool parallel_ = false;
  std::vector<std::string> sections_;  // by device list item - 1
};

}  // namespace qv
