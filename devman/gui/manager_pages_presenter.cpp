/*
 * Holds the state and rules of the manager's Options, Info and Log pages; the view model carries
 * the controls. Prepare works out the version texts, then fills the port list and the Info memo,
 * which uses those texts. The parallel-port diagnosis made for the Info page is kept in members,
 * and DriverCheck builds its message from the same result. Dialogs and addresses go out through
 * callbacks that may be unset, messages through the current user interface.
 */
#include "devman/gui/manager_pages_presenter.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "devman/gui/autostart_entry.h"
#include "devman/gui/devman_strings.h"
#include "devman/gui/manager_window_presenter.h"
#include "devman/link/link_settings.h"
#include "model/ui/ui_services.h"
#include "platform/registry.h"
#include "platform/safe_file.h"

namespace qv {
namespace {

// The memo's line break, as the memo's text has always used it.
constexpr const char* kBreak = "\r\n";

// The program's version: compiled in from the build's version; the build number is not counted.
void ProgramVersion(std::string& text, int32_t& build) {
#if defined(QV_VERSION_MAJOR) && defined(QV_VERSION_MINOR) && defined(QV_VERSION_PATCH)
  text = std::to_string(QV_VERSION_MAJOR) + "." + std::to_string(QV_VERSION_MINOR) + "." +
         std::to_string(QV_VERSION_PATCH);
  build = 0;
#else
  text = "-1.-1.-1";
  build = -1;
#endif
}

}  // namespace

ManagerPagesPresenter::ManagerPagesPresenter(tCommunication& table) : table_(table) {
  view_["OptionsPage"].text = "Options";
  view_["InfoPage"].text = "Info";
  view_["LogPage"].text = "Log";
  view_["PortLabel"].text = "&Port:";
  view_["SetupPortButton"].text = "P&roperties...";
  view_["AutoRunCheckBox"].text = "&Load Quorvik Device Manager automatically when you log in to the desktop";
  view_["ProgramName"].text = kProgramName;
  view_["Label5"].text = kWebAddress;
  // Only the shown text loses the first seven characters; Label6Click hands over the whole
  // address. substr throws if kMailAddress is shorter than that.
  view_["Label6"].text = std::string(kMailAddress).substr(7);
  view_["InfoMemo"].read_only = true;
  view_["Button1"].text = "&Clear Log";
  view_["SaveLogButton"].text = "&Save Log as...";
  view_["LogCheckBox"].text = "Log &Events";
}

void ManagerPagesPresenter::Prepare() {
  ProgramVersion(version_text_, build_);
  data_set_version_ = std::to_string(table_.MajorVersion()) + "." + std::to_string(table_.MinorVersion()) + "." +
                      std::to_string(table_.Release());
  std::string name = kProgramName;
  if (size_t star = name.find('*'); star != std::string::npos) {
    name.replace(star, 1, version_text_);
    // The search resumes behind the inserted version, so the second star found is one of the
    // original text. For "* / *" and version 1.2.3 the first star is at 0 and the search goes on
    // at 5.
    if (star = name.find('*', star + version_text_.size()); star != std::string::npos)
      name.replace(star, 1, data_set_version_);
  }
  view_["ProgramName"].text = name;

  view_["AutoRunCheckBox"].checked = AutostartEntryPresent();

  FillPortList();
  // FillPortList keeps a selection that is still in range, so the pages' start with no port
  // selected has to be set here.
  view_["PortListBox"].item_index = -1;
  if (table_.Options().HideOptions) view_["OptionsPage"].visible = false;
  UpdateInfoPage();
}

void ManagerPagesPresenter::FillPortList() {
  gui::ControlState& ports = view_["PortListBox"];
  ports.items.clear();
  for (uint32_t i = 0; i < table_.GetPortCount(); ++i) {
    const std::optional<tCommTag> port = table_.Port(static_cast<int>(i));
    // The USB logger ports come last, so that a list position is the port's table index. Each
    // port is named with its device, as the grid shows it.
    if (port && port->name.rfind("PELIX", 0) != 0) ports.items.push_back(PortColumnText(*port));
  }
  // The selection is kept by position, not by name. If the list shrinks to three ports, index 2
  // stays and index 3 becomes -1.
  if (ports.item_index >= static_cast<int>(ports.items.size())) ports.item_index = -1;
}

void ManagerPagesPresenter::AppendInfoLine(const std::string& line) {
  std::string& text = view_["InfoMemo"].text;
  // The break goes before a line, not after it, so the memo does not end in one; appending an
  // empty line to a filled memo leaves a blank line for the next text to follow.
  if (!text.empty()) text += kBreak;
  text += line;
}

void ManagerPagesPresenter::UpdateInfoPage() {
  view_["InfoMemo"].text = std::string("Quorvik Device Manager") + kBreak +
                           "The device manager of the Quorvik data loggers, by Quorvik.";
  // The memo has just been rebuilt without the author line, so ProgramNameClick may insert it
  // again.
  author_line_shown_ = false;
  AppendInfoLine("Program Version: " + version_text_ + "." + std::to_string(build_));
  AppendInfoLine("Data Set Version: " + data_set_version_);
  AppendInfoLine(geteuid() == 0 ? "User has administrator privileges." : "User does not have administrator privileges.");
  AppendInfoLine("");
  struct utsname system;
  if (uname(&system) == 0) {
    AppendInfoLine(std::string("Platform: ") + system.sysname + " on " + system.machine);
    AppendInfoLine(std::string("Version: ") + system.release + " " + system.version);
  } else {
    AppendInfoLine("Platform: unknown");
  }

  // Diagnosed anew on each refresh. DriverCheck relies on this call to bring diagnosis_ and
  // driver_state_ up to date before it reads them.
  diagnosis_ = DiagnoseParallelPorts(table_.DirectPortAccessOpen(), parport_roots_);
  driver_state_ = diagnosis_.state;
  if (diagnosis_.lines.empty()) return;
  AppendInfoLine("");
  for (const std::string& line : diagnosis_.lines) AppendInfoLine(line);
  if (!diagnosis_.advice.empty()) AppendInfoLine(diagnosis_.advice);
}

void ManagerPagesPresenter::AutoRunCheckBoxClick() {
  // Setting box.checked below may make a view report another click; the flag turns such a nested
  // call into nothing. Every path must reach the reset at the end, or the box would stop reacting.
  if (in_autorun_click_) return;
  in_autorun_click_ = true;
  gui::ControlState& box = view_["AutoRunCheckBox"];
  // The box shows whether the entry is there: a change that could not be made leaves it as it was,
  // and says why.
  std::string refusal;
  if (box.checked) {
    std::string command;
    Registry registry(HKEY_LOCAL_MACHINE);
    // The command stays empty when the key cannot be opened, and the test below then reports it
    // just like an empty value.
    if (registry.OpenKeyReadOnly(kDeviceManagerKey)) registry.ReadString("Path", command);
    if (command.empty())
      refusal = "The device manager cannot be started at log-in here: the machine's settings name no command line "
                "for it (the text \"Path\" under \"HKEY_LOCAL_MACHINE\\" + std::string(kDeviceManagerKey) +
                "\"). Ask the machine's administrator to set it.";
    else if (!WriteAutostartEntry(command))
      refusal = "The entry that starts the device manager at log-in could not be written to " + AutostartEntryPath() +
                ": check that you may write to that folder.";
    if (!refusal.empty()) box.checked = false;
  } else if (!RemoveAutostartEntry() && AutostartEntryPresent()) {
    box.checked = true;
    refusal = "The entry that starts the device manager at log-in could not be removed from " + AutostartEntryPath() +
              ": check that you may write to that folder.";
  }
  if (!refusal.empty())
    CurrentUserInterface().MessageBox(refusal, ManagerWindowPresenter::kCaption, MB_OK | MB_ICONINFORMATION);
  in_autorun_click_ = false;
}

void ManagerPagesPresenter::SetupPortButtonClick() {
  const gui::ControlState& ports = view_["PortListBox"];
  // Covers both no selection (-1) and an index beyond the list, before the index is used.
  if (ports.item_index < 0 || static_cast<size_t>(ports.item_index) >= ports.items.size()) return;
  const std::string& name = ports.items[static_cast<size_t>(ports.item_index)];
  // A parallel port, known by its leading L, has no properties to set while direct access is
  // closed: the user gets the driver diagnosis in place of the dialog.
  if (!name.empty() && name[0] == 'L' && !table_.DirectPortAccessOpen()) {
    DriverCheck();
    return;
  }
  // The list position is passed on as the port's table index, which holds only as long as
  // FillPortList leaves out none but the last ports.
  if (setup_dialog_) setup_dialog_(ports.item_index);
}

void ManagerPagesPresenter::DriverCheck() {
  // Refreshes the diagnosis that the title and text below are made from. It also rebuilds the Info
  // memo, so an author line shown there goes away.
  UpdateInfoPage();
  const std::string title =
      DevManString(driver_state_ == kParportNotInstalled ? kStrDriverInstallTitle : kStrDriverRegistrationTitle);
  std::string text = "The Quorvik Device Manager cannot access the parallel ports directly.";
  text += kBreak;
  for (const std::string& line : diagnosis_.lines) text += kBreak + line;
  if (!diagnosis_.advice.empty()) text += std::string(kBreak) + kBreak + diagnosis_.advice;
  CurrentUserInterface().MessageBox(text, title, MB_OK | MB_ICONERROR);
}

void ManagerPagesPresenter::ProgramNameClick() {
  if (author_line_shown_) return;
  author_line_shown_ = true;
  std::string& text = view_["InfoMemo"].text;
  // After the second line: find the end of the second line.
  size_t at = text.find(kBreak);
  // The 2 steps over the two characters of kBreak. With lines A, B and C the breaks are at 1 and
  // 4, so the author line goes in at 6, between B and C.
  if (at != std::string::npos) at = text.find(kBreak, at + 2);
  // A memo without a second break gets the line at its end, with the break in front.
  if (at == std::string::npos) text += kBreak + std::string(kAuthorLine);
  else text.insert(at + 2, std::string(kAuthorLine) + kBreak);
}

void ManagerPagesPresenter::Label5Click() {
  if (address_opener_) address_opener_(kWebAddress);
}

void ManagerPagesPresenter::Label6Click() {
  if (address_opener_) address_opener_(kMailAddress);
}

void ManagerPagesPresenter::Button1Click() { view_["LogMemo"].text.clear(); }

void ManagerPagesPresenter::SaveLogButtonClick() {
  // A copy, so the file receives the log as it stood at the click, even if lines are added while
  // the dialog is open.
  const std::string text = view_["LogMemo"].text;
  if (text.empty()) return;
  tFileDialog dialog;
  dialog.title = "Save Log As";
  dialog.filter = "ASCII-Files|*.txt";
  dialog.default_ext = "txt";
  dialog.file_name = "*.txt";
  if (!CurrentUserInterface().SaveFileDialog(dialog)) return;
  // The memo's text unchanged; a file that cannot be written is skipped (and an older one stays whole).
  ReplaceFileContents(dialog.file_name, text);
}

}  // namespace qv
