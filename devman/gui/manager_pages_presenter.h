// The Options, Info and Log pages of the device manager's window without the window.
// - Options: start at log-on (an XDG autostart entry running the machine's "Path" command line) and
//   the properties of a port; a parallel port that cannot be driven directly gets the driver check
//   (what the machine lacks, and what to do) in place of the properties dialog.
// - Info: the program's and the data set's versions, the user's rights, the system, and the state of
//   the parallel-port support.
// - Log: hidden from the start; nothing writes to it. It can be cleared and saved.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "devman/gui/parport_diagnosis.h"
#include "devman/ports/port_table.h"
#include "gui/core/view_model.h"

namespace qv {

class ManagerPagesPresenter {
 public:
  static constexpr const char* kProgramName = "Quorvik Device Manager V*";
  static constexpr const char* kWebAddress = "https://www.quorvik.example/";
  static constexpr const char* kMailAddress = "mailto:support@quorvik.example";
  static constexpr const char* kAuthorLine = "Written by the Quorvik device team.";

  // The port properties dialog for a table index (modal).
  using SetupDialog = std::function<void(int port)>;
  // Opens an address (web page, mail) with the desktop's program.
  using AddressOpener = std::function<void(const std::string& address)>;

  explicit ManagerPagesPresenter(tCommunication& table);

  gui::ViewModel& view() { return view_; }
  int32_t DriverState() const { return driver_state_; }
  const std::string& VersionText() const { return version_text_; }

  void SetSetupDialog(SetupDialog dialog) { setup_dialog_ = std::move(dialog); }
  void SetAddressOpener(AddressOpener opener) { address_opener_ = std::move(opener); }
  // Where the parallel-port check looks (tests give folders of their own).
  void SetParportRoots(ParportRoots roots) { parport_roots_ = std::move(roots); }

  // The pages' part of the window's creation: versions, the autorun box, the port list, the Info page.
  void Prepare();
  // The port list again, after the ports changed (a serial device came or went); the selection
  // stays where it was.
  void FillPortList();
  void UpdateInfoPage();

  // Handlers.
  void AutoRunCheckBoxClick();
  void SetupPortButtonClick();
  void TabSheet3Show() { UpdateInfoPage(); }
  void ProgramNameClick();
  void Label5Click();
  void Label6Click();
  void Button1Click();  // Clear Log
  void SaveLogButtonClick();
  void LogCheckBoxClick() {}

 private:
  void AppendInfoLine(const std::string& line);
  void DriverCheck();

  tCommunication& table_;
  gui::ViewModel view_;
  std::string version_text_;
  int32_t build_ = -1;
  std::string data_set_version_;
  int32_t driver_state_ = 0;
  ParportDiagnosis diagnosis_;
  bool author_line_shown_ = false;
  bool in_autorun_click_ = false;
  SetupDialog setup_dialog_;
  AddressOpener address_opener_;
  ParportRoots parport_roots_;
};

}  // namespace qv
