// KORAX, the main program: prepares the named folders, reads the command line and runs in one of
// three modes. Normal mode shows the main window with the device-manager client and opens the
// documents named on the command line; a first argument beginning with "--" is batch mode (no
// window, no device manager); a first argument naming a compiled script runs script mode.
#include <QAction>
#include <QApplication>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange/text_measurement.h"
#include "app/scripting/script_mode.h"
#include "app/shell/folders.h"
#include "app/ui/online_recording_settings.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/program_hooks.h"
#include "app/ui/qt/splash_form.h"
#include "gui/qt/form_placement.h"
#include "model/driver/driver_directory.h"
#include "model/settings/settings.h"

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
  qv::app::InstallProgramScriptFunctions();
  qv::app::KoraxScript& script = qv::app::ApplicationScript();
  if (!batch && !arguments.empty() && qv::app::IsScriptModeArgument(arguments[0]))
    qv::app::StartScriptMode(script, arguments[0]);

  // The process-wide hooks (program_hooks.h), each taken down by its owner when main ends, in the
  // reverse order: the main window's hooks, the main window, the user interface, the devices.
  // Documents hold devices made from the device manager's driver descriptions.
  qv::app::ProgramDevices devices(!no_device_manager);
  qv::app::ProgramUserInterface user_interface(!batch);
  auto main_form = std::make_unique<qv::app::TMainForm>([] { return qv::app::InScriptMode(); }, &devices.drivers());
  qv::app::MainWindowHooks window_hooks(*main_form, user_interface, devices.manager_drivers());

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

  // Reading the driver descriptions is the slow part.
  if (qv::DriverDirectory* drivers = devices.manager_drivers()) {
    drivers->ReadDriverList();
    drivers->UpdateDeviceList();
  }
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
  return exit_code;
}
