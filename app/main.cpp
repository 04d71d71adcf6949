// KORAX, the main program: prepares the named folders, reads the command line and runs in one of
// three modes. Normal mode shows the main window with the device-manager client and opens the
// documents named on the command line; a first argument beginning with "--" is batch mode (no
// window, no device manager); a first argument naming a compiled script runs script mode.
#include <QAction>
#include <QApplication>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/exchange/document_export.h"
#include "app/exchange/text_measurement.h"
#include "app/scripting/devices/device_functions.h"
#include "app/scripting/devices/device_manager_functions.h"
#include "app/scripting/script_menu.h"
#include "app/scripting/script_mode.h"
#include "app/scripting/ui_functions.h"
#include "app/shell/folders.h"
#include "app/ui/online_recording_settings.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/menu_form.h"
#include "app/ui/qt/script_chart_host.h"
#include "app/ui/qt/script_document_host.h"
#include "app/ui/qt/script_device_host.h"
#include "app/ui/qt/splash_form.h"
#include "app/ui/qt/var_edit_form.h"
#include "devclient/qdm_client.h"
#include "devclient/qdm_device_manager_client.h"
#include "deviceops/paramexport/parameter_export.h"
#include "editor/pages/qt/item_pages.h"
#include "gui/dialogs/qt/add_device_form.h"
#include "gui/dialogs/qt/calc_progress_form.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/qt_user_interface.h"
#include "model/devicerecord/document_devices.h"
#include "model/driver/driver_directory.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  for (const char* name : {"Temp", "Data", "Calc", "CAN"}) {
    const std::string path = qv::GetDirectory(name);
    if (!path.empty()) qv::app::ForceDirectory(path.c_str());
  }
  qv::CopyDefaultFiles();

  const bool batch = !arguments.empty() && arguments[0].rfind("--", 0) == 0;
  const bool no_device_manager = batch;
  qv::app::InstallUserInterfaceFunctions();
  qv::app::InstallScriptMenuFunctions();
  qv::app::InstallDeviceFunctions();
  qv::app::InstallDeviceManagerFunctions();
  qv::app::KoraxScript& script = qv::app::ApplicationScript();
  if (!batch && !arguments.empty() && qv::app::IsScriptModeArgument(arguments[0]))
    qv::app::StartScriptMode(script, arguments[0]);

  // Documents hold devices made from the device manager's driver descriptions.
  std::unique_ptr<qv::QdmDeviceManagerClient> client;
  if (!no_device_manager) {
    QdmCreate();
    client = std::make_unique<qv::QdmDeviceManagerClient>();
  }
  qv::DriverDirectory drivers(client.get());
  qv::SetDocumentHooks(qv::DeviceDocumentHooks(drivers));
  // File > Export on a device writes its parameter set.
  qv::app::SetParameterSetExporter(qv::ExportParameterSet);

  auto main_form = std::make_unique<qv::app::TMainForm>([] { return qv::app::InScriptMode(); }, &drivers);
  qv::gui::QtUserInterface user_interface(main_form.get());
  user_interface.SetStatusBar(main_form->statusBar());
  qv::SetCurrentUserInterface(&user_interface);
  qv::app::InstallMenuFormWindows(main_form.get());
  qv::app::SetVariablesEditorOpener([&main_form](const std::string& caption, const std::string& selection,
                                                 int32_t mode, bool& forward) {
    return qv::app::OpenVariablesEditor(*main_form, caption, selection, mode, forward);
  });
  qv::app::SetStatusTextReader([&main_form] { return main_form->statusBar()->currentMessage().toStdString(); });
  // Scripts reach the documents through the main window.
  std::optional<qv::app::DocumentFunctionsScope> document_functions(std::in_place, *main_form);
  qv::app::ChartFunctionsScope chart_functions(*main_form);
  qv::app::MainFormDeviceHost device_host(*main_form, no_device_manager ? nullptr : &drivers);
  qv::app::SetScriptDeviceHost(&device_host);

  // The splash window stays visible through the slow part of start-up (normal mode only).
  std::unique_ptr<qv::app::TSplashForm> splash;
  if (!batch && !qv::app::InScriptMode() && qv::ReadSettingInteger("Options", "", "NoSplashWindow", 0) == 0) {
    splash = std::make_unique<qv::app::TSplashForm>(main_form.get());
    splash->show();
    splash->repaint();
  }
  // Help > "Inf&o..." shows the Info dialog.
  if (QAction* info = main_form->Item("HelpAboutItem"))
    QObject::connect(info, &QAction::triggered, main_form.get(), [&] {
      qv::app::TAboutBox about(main_form.get());
      about.exec();
    });

  std::unique_ptr<qv::gui::TAddDeviceForm> add_device;
  if (!no_device_manager) {
    add_device = std::make_unique<qv::gui::TAddDeviceForm>(drivers, main_form.get());
    main_form->SetAddDeviceDialog(add_device.get());
    main_form->AddDeviceCommand = [&] {
      if (auto* active = main_form->ActiveDocument()) add_device->Execute(active->document());
    };
    main_form->UpdateDevicePortList = [](qv::editor::TMDIChild& child) {
      if (auto* pages = qv::editor::ItemPages::Of(child)) pages->UpdateDevicePortList();
    };
    QdmAddNotifyWindow(main_form.get());
    drivers.ReadDriverList();
    drivers.UpdateDeviceList();
  }

  // Calculations started from a window show their steps.
  if (!batch) qv::gui::InstallCalcProgressForm();
  qv::OnlineRecordingOptions = qv::app::ReadOnlineRecordingSettings(qv::OnlineRecordingOptions);

  if (qv::app::InScriptMode()) {
    qv::app::CompleteScriptMode(script);
  } else if (!batch) {
    qv::gui::RestoreFormPlacement("Main", *main_form);
    main_form->show();
    if (splash) splash->CloseAsSoonAsPossible();
    // A document with a measurement asks for its chart once the message loop runs; the chart opens
    // for the window active then.
    for (const std::string& document : arguments) {
      qv::editor::TMDIChild* window = main_form->OpenDocument(document, true);
      if (window && window->document().GetFirstMeasurement())
        QCoreApplication::postEvent(main_form.get(), new QEvent(static_cast<QEvent::Type>(qv::app::kChartRequest)));
    }
    application.exec();
  }
  // Batch mode: "--convert_txt" turns a column text into a document (the input name with ".krx",
  // or the output named after it); every other "--" switch ends here without output. A failed
  // conversion ends with a non-zero exit code and its reason on standard error.
  int exit_code = 0;
  if (batch && arguments[0] == "--convert_txt" && arguments.size() >= 2) {
    std::string error;
    exit_code = qv::app::ConvertTextMeasurement(arguments[1], arguments.size() >= 3 ? arguments[2] : "", &error);
    if (exit_code != 0) std::cerr << "korax: " << error << '\n';
  }

  if (!no_device_manager) {
    QdmRemoveNotifyWindow(main_form.get());
    main_form->SetAddDeviceDialog(nullptr);
    add_device.reset();
  }
  qv::app::SetStatusTextReader(nullptr);
  qv::app::SetScriptDeviceHost(nullptr);
  qv::app::DestroyScriptMenus();
  qv::app::SetVariablesEditorOpener(nullptr);
  qv::app::SetMenuFormViewFactory(nullptr);
  splash.reset();
  document_functions.reset();
  main_form.reset();
  qv::SetCurrentUserInterface(nullptr);
  if (!no_device_manager) {
    client.reset();
    QdmDestroy();
  }
  return exit_code;
}
