// KORAX's process-wide hooks, installed in one place: each owner installs its hooks and takes them
// down, in the reverse order, when it ends. KoraxProgram (korax_program.h) holds the owners in this order:
//   ProgramDevices        what reading and writing documents needs, without windows: the device
//                         manager's client (none in batch mode), the drivers, the handlers that let
//                         documents hold devices, the exporter of parameter sets
//   ProgramUserInterface  the Qt user-interface services, the client library's waits beside the
//                         windows and, with windows, the calculation progress dialog; they stay
//                         until the main window has gone
//   MainWindowHooks       what points at the main window: script menu windows, the variables editor,
//                         the status text, the documents, charts and devices scripts reach, the
//                         add-device dialog and the device manager's change notification
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/exchange/document_export.h"
#include "app/scripting/devices/device_functions.h"
#include "app/scripting/script_menu.h"
#include "app/scripting/ui_functions.h"
#include "app/ui/qt/script_chart_host.h"
#include "app/ui/qt/script_device_host.h"
#include "app/ui/qt/script_document_host.h"
#include "devclient/qdm_client_util.h"
#include "devclient/qdm_device_manager_client.h"
#include "gui/dialogs/qt/add_device_form.h"
#include "gui/qt/qt_user_interface.h"
#include "model/calc/calc_progress.h"
#include "model/devicerecord/document_devices.h"
#include "model/ui/beside_window.h"
#include "model/ui/ui_services.h"
#include "platform/scoped_override.h"

namespace qv::app {

class TMainForm;

// Installs the bodies of the script functions the program offers: user interface, script menus,
// devices and the device manager. They reach the program only through the hooks below, so they stay
// installed for the program's life.
void InstallProgramScriptFunctions();

class ProgramDevices {
 public:
  // Without the device manager there are no drivers, so that no stored device can be made. The
  // device manager is reached by ConnectDeviceManager, later in start-up.
  ProgramDevices();
  ~ProgramDevices();
  ProgramDevices(const ProgramDevices&) = delete;
  ProgramDevices& operator=(const ProgramDevices&) = delete;

  // Creates the device manager's client (which may start the manager) and hands it to the drivers.
  void ConnectDeviceManager();
  // Called at the start of every ConnectDeviceManager, before the manager is reached; it only
  // watches (tests see what start-up has shown by then). Returns the previous watcher.
  static std::function<void()> SetConnectWatcher(std::function<void()> watcher);

  DriverDirectory& drivers() { return devices_.drivers(); }
  // The drivers when the device manager is used, else null.
  DriverDirectory* manager_drivers() { return client_ ? &devices_.drivers() : nullptr; }

 private:
  std::unique_ptr<QdmDeviceManagerClient> client_;
  DocumentDevices devices_;
  ScopedOverride<ParameterSetExporter> exporter_;
};

// The client library's waits (on the device manager, a logger or the bus) run beside the windows
// through the program's user interface.
bool ClientLibraryWaitRunner(const char* what, const std::function<bool()>& wait);

class ProgramUserInterface {
 public:
  // with_windows: calculations show their progress dialog.
  explicit ProgramUserInterface(bool with_windows);
  ProgramUserInterface(const ProgramUserInterface&) = delete;
  ProgramUserInterface& operator=(const ProgramUserInterface&) = delete;

  gui::QtUserInterface& services() { return services_; }

 private:
  gui::QtUserInterface services_;
  UserInterfaceScope scope_;
  ScopedOverride<QdmWaitRunner> client_library_waits_{QdmSetWaitRunner, ClientLibraryWaitRunner};
  // Each is named where it waits, as the program's own waits are (NoteWaitingCall).
  ScopedOverride<QdmWaitNoter> client_library_wait_names_{QdmSetWaitNoter, NoteWaitingCall};
  // Why a wait takes longer reaches the wait window.
  ScopedOverride<QdmWaitRemarkNoter> client_library_wait_remarks_{QdmSetWaitRemarkNoter, SetWaitRemark};
  // How the library left a manager reaches the program's sentences (NoteManagerLeft).
  ScopedOverride<QdmManagerLeftNoter> client_library_left_manager_{QdmSetManagerLeftNoter, NoteManagerLeft};
  std::optional<ScopedOverride<tCalcProgressFactory>> calc_progress_;
};

class MainWindowHooks {
 public:
  // drivers: the device manager's drivers; null without the device manager, and then there is no
  // add-device dialog and no change notification.
  MainWindowHooks(TMainForm& form, ProgramUserInterface& user_interface, DriverDirectory* drivers);
  ~MainWindowHooks();
  MainWindowHooks(const MainWindowHooks&) = delete;
  MainWindowHooks& operator=(const MainWindowHooks&) = delete;

 private:
  // Destroys the menu windows scripts left, before their factory goes.
  struct ScriptMenusOwner {
    ~ScriptMenusOwner() { DestroyScriptMenus(); }
  };

  TMainForm& form_;
  DocumentFunctionsScope document_functions_;
  ChartFunctionsScope chart_functions_;
  ScopedOverride<MenuFormViewFactory> menu_windows_;
  ScopedOverride<VariablesEditorOpener> variables_editor_;
  ScriptMenusOwner script_menus_;
  MainFormDeviceHost device_host_;
  ScopedOverride<ScriptDeviceHost*> script_device_host_;
  ScopedOverride<StatusTextReader> status_text_;
  std::unique_ptr<gui::TAddDeviceForm> add_device_;
};

}  // namespace qv::app
