#include "app/ui/qt/korax_program.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "app/exchange/text_measurement.h"
#include "app/scripting/script_mode.h"
#include "app/shell/folders.h"
#include "app/ui/online_recording_settings.h"
#include "app/ui/qt/main_form.h"
#include "app/ui/qt/program_icon.h"
#include "app/ui/qt/splash_form.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/modal_display.h"
#include "model/driver/driver_directory.h"
#include "model/files/temporary_file.h"
#include "model/settings/settings.h"
#include "platform/desktop_text.h"

namespace qv::app {
namespace {

// The named folders the program writes to, and the default files its data folder lacks.
void PrepareFolders() {
  for (const char* name : {"Temp", "Data", "Calc", "CAN"}) {
    const std::string path = GetDirectory(name);
    if (!path.empty()) ForceDirectory(path.c_str());
  }
  CopyDefaultFiles();
}

// True when the file's first bytes hold a zero byte, which no text has: a binary file, which the text
// reader would take for one long line. A file that cannot be read is left to the reader's reasons.
bool HoldsZeroBytes(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) return false;
  std::vector<char> bytes(64 * 1024);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const auto held = static_cast<size_t>(in.gcount());
  return std::memchr(bytes.data(), 0, held) != nullptr;
}

// The program's temporary files: "KRX" names in its "Temp" folder.
TemporaryFileNaming ProgramTemporaryFileNaming() { return {GetDirectory("Temp"), "KRX"}; }

}  // namespace

bool IsBatchRun(const std::vector<std::string>& arguments) {
  return !arguments.empty() && arguments[0].rfind("--", 0) == 0;
}

std::string UnknownSwitch(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    // A file may be named so; only a name that leads to nothing is taken as a switch.
    if (argument.size() > 1 && argument[0] == '-' && !std::filesystem::exists(argument)) return argument;
  }
  return {};
}

int RunBatchMode(const std::vector<std::string>& arguments) {
  PrepareFolders();
  ScopedOverride<TemporaryFileNaming> temporary_naming(SetTemporaryFileNaming, ProgramTemporaryFileNaming());
  // What an earlier run left there when it was killed goes now.
  RemoveStaleTemporaryFiles();
  // Documents read and written here may hold devices; without the device manager none is made.
  ProgramDevices devices;
  if (arguments.empty()) return 0;
  if (arguments[0] == "--help") {
    std::cout << kCommandLineHelp;
    return 0;
  }
  if (arguments[0] != "--convert_txt") {
    std::cerr << "korax: unknown switch \"" << arguments[0] << "\"; korax --help lists the switches\n";
    return 2;
  }
  if (arguments.size() < 2) {
    std::cerr << "korax: --convert_txt needs the text file to convert; korax --help shows how\n";
    return 2;
  }
  if (arguments.size() > 3) {
    std::cerr << "korax: --convert_txt takes the text file and at most the output file; \"" << arguments[3]
              << "\" is one argument too many; korax --help shows how\n";
    return 2;
  }
  std::error_code kind_error;
  if (std::filesystem::is_regular_file(arguments[1], kind_error) && HoldsZeroBytes(arguments[1])) {
    std::cerr << "korax: "
              << DesktopNameFromText(
                     TextImportFailure(arguments[1], "is a binary file, not a text (it holds zero bytes)"))
                     .spelling()
              << '\n';
    return 1;
  }
  std::string error, notice;
  const int exit_code =
      ConvertTextMeasurement(arguments[1], arguments.size() >= 3 ? arguments[2] : "", &error, &notice);
  // The sentences are texts of the suite; the terminal shows the desktop's spelling.
  if (exit_code != 0) std::cerr << "korax: " << DesktopNameFromText(error).spelling() << '\n';
  else if (!notice.empty()) std::cerr << "korax: " << DesktopNameFromText(notice).spelling() << '\n';
  return exit_code;
}

KoraxProgram::KoraxProgram(std::vector<std::string> arguments, bool with_device_manager)
    : arguments_(std::move(arguments)) {
  PrepareFolders();
  temporary_naming_.emplace(SetTemporaryFileNaming, ProgramTemporaryFileNaming());
  RemoveStaleTemporaryFiles();
  InstallProgramScriptFunctions();
  if (!arguments_.empty() && IsScriptModeArgument(arguments_[0]))
    script_not_loaded_ = !StartScriptMode(ApplicationScript(), arguments_[0]);
  const bool script_mode = InScriptMode();

  // Every window of the program carries its icon: the main window, the document windows in it, the
  // dialogs and the chart windows.
  QApplication::setWindowIcon(KoraxIcon());
  // Owners of the process-wide hooks (program_hooks.h); the members go in the reverse order.
  user_interface_ = std::make_unique<ProgramUserInterface>(true);
  devices_ = std::make_unique<ProgramDevices>();
  main_form_ = std::make_unique<TMainForm>([] { return InScriptMode(); }, &devices_->drivers());

  // The splash window stays visible through the slow part of start-up, reaching the device
  // manager included (normal mode only).
  if (!script_mode && ReadSettingInteger("Options", "", "NoSplashWindow", 0) == 0) {
    splash_ = std::make_unique<TSplashForm>(main_form_.get());
    splash_->show();
    splash_->repaint();
  }
  if (with_device_manager) devices_->ConnectDeviceManager();
  window_hooks_ = std::make_unique<MainWindowHooks>(*main_form_, *user_interface_, devices_->manager_drivers());

  // Help > "Inf&o..." shows the Info dialog.
  if (QAction* info = main_form_->Item("HelpAboutItem")) {
    QObject::connect(info, &QAction::triggered, main_form_.get(), [this] {
      TAboutBox about(main_form_.get());
      gui::ExecModal(about);
    });
  }
  // Reading the driver descriptions is the slow part.
  if (DriverDirectory* drivers = devices_->manager_drivers()) {
    drivers->ReadDriverList();
    drivers->UpdateDeviceList();
  }
  OnlineRecordingOptions = ReadOnlineRecordingSettings(OnlineRecordingOptions);
}

KoraxProgram::~KoraxProgram() {
  window_hooks_.reset();
  splash_.reset();
  main_form_.reset();
  devices_.reset();
  user_interface_.reset();
}

void KoraxProgram::Start() {
  if (InScriptMode()) {
    CompleteScriptMode(ApplicationScript());
    return;
  }
  gui::RestoreFormPlacement("Main", *main_form_);
  main_form_->show();
  if (splash_) splash_->CloseAsSoonAsPossible();
  // A script named first that did not load is reported as Tools > Execute Script reports it, not
  // opened as a document it never was.
  if (script_not_loaded_) ApplicationScript().ShowError(ApplicationScript().LastError());
  // A document with a measurement asks for its chart once the message loop runs; the chart opens
  // for the window active then. The requests go once every document was opened: the error box of
  // a later one that does not open runs a loop of its own, and a chart opened from there would
  // cover the box.
  int chart_requests = 0;
  for (size_t i = script_not_loaded_ ? 1 : 0; i < arguments_.size(); ++i) {
    editor::TMDIChild* window = main_form_->OpenDocument(arguments_[i], true);
    if (window && window->document().GetFirstMeasurement()) ++chart_requests;
  }
  for (int i = 0; i < chart_requests; ++i)
    QCoreApplication::postEvent(main_form_.get(), new QEvent(static_cast<QEvent::Type>(kChartRequest)));
}

int RunKorax(int argc, char* argv[]) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  // Batch mode shows nothing and so needs no display: no application object is made.
  if (IsBatchRun(arguments)) return RunBatchMode(arguments);
  if (const std::string unknown = UnknownSwitch(arguments); !unknown.empty()) {
    std::cerr << "korax: unknown switch \"" << unknown << "\"; korax --help lists the switches\n";
    return 2;
  }

  // Script mode shows nothing of its own: without a display it runs on the offscreen platform.
  const bool script_run = !arguments.empty() && IsScriptModeArgument(arguments[0]);
  if (script_run && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Waits beside the windows hold keys and clicks for a moment, or for a whole online chart's poll
  // (RunBesideWindowThread). Under the GLib event loop the X11 platform hands such held input back
  // only when the X server sends the next event, so keys pressed while a chart polls a slow logger
  // were never answered; Qt's own event loop hands them back on its next turn. A desktop's own
  // dialogs (a GTK file or colour chooser) need the GLib loop to run: the program's dialogs are Qt's.
  // The choice is read when the application object is made, and is KORAX's alone: the programs it
  // starts (the device manager, the converters, the browser) get the environment KORAX was given.
  const bool loop_chosen_by_caller = qEnvironmentVariableIsSet("QT_NO_GLIB");
  qputenv("QT_NO_GLIB", "1");
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QApplication application(argc, argv);
  if (!loop_chosen_by_caller) qunsetenv("QT_NO_GLIB");
  KoraxProgram program(arguments);
  program.Start();
  if (!InScriptMode()) application.exec();
  return 0;
}

}  // namespace qv::app
