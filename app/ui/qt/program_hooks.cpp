/*
 * Connects the program's parts through process-wide hooks and callbacks held by three owners.
 * ProgramDevices gets its client only in ConnectDeviceManager; until then manager_drivers() gives
 * null, so that call has to come before its result is passed to MainWindowHooks. With null
 * drivers, MainWindowHooks leaves out the add-device dialog, the port list update and the
 * manager's notifications.
 */
#include "app/ui/qt/program_hooks.h"

#include <QStatusBar>

#include "app/scripting/devices/device_manager_functions.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/menu_form.h"
#include "app/ui/qt/var_edit_form.h"
#include "devclient/qdm_client.h"
#include "deviceops/paramexport/parameter_export.h"
#include "editor/pages/qt/item_pages.h"
#include "gui/dialogs/qt/calc_progress_form.h"
#include "gui/qt/binder.h"

namespace qv::app {

void InstallProgramScriptFunctions() {
  InstallUserInterfaceFunctions();
  InstallScriptMenuFunctions();
  InstallDeviceFunctions();
  InstallDeviceManagerFunctions();
}

ProgramDevices::ProgramDevices()
    :  // File > Export on a device writes its parameter set.
      exporter_(SetParameterSetExporter, ExportParameterSet) {}

namespace {

// Static inside a function, so it is built on first use, and one watcher serves all ProgramDevices
// objects.
std::function<void()>& ConnectWatcher() {
  static std::function<void()> watcher;
  return watcher;
}

}  // namespace

std::function<void()> ProgramDevices::SetConnectWatcher(std::function<void()> watcher) {
  std::function<void()> previous = std::move(ConnectWatcher());
  ConnectWatcher() = std::move(watcher);
  return previous;
}

void ProgramDevices::ConnectDeviceManager() {
  // Once there is a client, a further call ends here, before the watcher, and the client the
  // drivers were given is not replaced.
  if (client_) return;
  if (ConnectWatcher()) ConnectWatcher()();
  client_ = std::make_unique<QdmDeviceManagerClient>();
  devices_.drivers().SetClient(client_.get());
}

// The handlers go before the drivers they use, the drivers before the client they read.
ProgramDevices::~ProgramDevices() = default;

bool ClientLibraryWaitRunner(const char* what, const std::function<bool()>& wait) {
  // With "the bus" as what, the text reads "Waiting for the bus...".
  return CurrentUserInterface().RunBesideWindows(wait, std::string("Waiting for ") + what + "...");
}

ProgramUserInterface::ProgramUserInterface(bool with_windows) : scope_(services_) {
  if (with_windows) calc_progress_.emplace(SetCalcProgressFactory, &gui::CreateCalcProgressForm);
}

MainWindowHooks::MainWindowHooks(TMainForm& form, ProgramUserInterface& user_interface, DriverDirectory* drivers)
    : form_(form),
      // Scripts reach the documents through the main window.
      document_functions_(form),
      chart_functions_(form),
      menu_windows_(SetMenuFormViewFactory, MenuFormWindows(&form)),
      variables_editor_(SetVariablesEditorOpener,
                        [&form](const std::string& caption, const std::string& selection, int32_t mode, bool& forward) {
                          return OpenVariablesEditor(form, caption, selection, mode, forward);
                        }),
      device_host_(form, drivers),
      script_device_host_(SetScriptDeviceHost, &device_host_),
      status_text_(SetStatusTextReader, [&services = user_interface.services()] { return services.StatusText(); }) {
  user_interface.services().SetMainWindow(&form);
  user_interface.services().SetStatusBar(form.statusBar());
  // Without drivers add_device_ stays null, which also makes the destructor skip its steps.
  if (!drivers) return;
  add_device_ = std::make_unique<gui::TAddDeviceForm>(*drivers, &form);
  form.SetAddDeviceDialog(add_device_.get());
  form.AddDeviceCommand = [this] {
    if (auto* active = form_.ActiveDocument()) add_device_->Execute(active->document());
  };
  // Captures nothing of this object, so unlike AddDeviceCommand it may stay set after the
  // destructor has run.
  form.UpdateDevicePortList = [](editor::TMDIChild& child, uint32_t reported_config) {
    if (auto* pages = editor::ItemPages::Of(child)) pages->UpdateDevicePortList(reported_config);
  };
  QdmAddNotifyWindow(&form);
}

MainWindowHooks::~MainWindowHooks() {
  if (!add_device_) return;
  QdmRemoveNotifyWindow(&form_);
  // The form lets go of the dialog and the command before the dialog is destroyed; otherwise it
  // would keep a dangling pointer and a command that captures a dead object.
  form_.SetAddDeviceDialog(nullptr);
  form_.AddDeviceCommand = nullptr;
  add_device_.reset();
}

}  // namespace qv::app
