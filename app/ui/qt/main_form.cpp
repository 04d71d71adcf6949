#include "app/ui/qt/main_form.h"

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>

#include "app/exchange/text_measurement.h"
#include "app/scripting/script_host.h"
#include "app/ui/device_programming.h"
#include "app/ui/device_search.h"
#include "app/ui/measurement_block_import.h"
#include "app/ui/qt/calibration_dialog.h"
#include "app/ui/qt/chart_opening.h"
#include "app/ui/qt/dev_par_form.h"
#include "app/ui/qt/program_device_host.h"
#include "app/ui/qt/var_edit_form.h"
#include "deviceops/readout/auto_calc.h"
#include "devclient/qdm_notify_event.h"
#include "chartwin/online/online_signals.h"
#include "deviceops/qt/card_commands.h"
#include "deviceops/readout/logger_routines.h"
#include "deviceops/qt/read_measurement_command.h"
#include "editor/can/qt/can_page_forms.h"
#include "editor/catalog/qt/catalog_buttons.h"
#include "editor/pages/qt/item_pages.h"
#include "gui/qt/binder.h"
#include "gui/qt/desktop_opener.h"
#include "gui/qt/form_placement.h"
#include "gui/qt/qt_user_interface.h"
#include "gui/dialogs/qt/select_device_par_dialog.h"
#include "model/calc/outside_modules.h"
#include "model/device/device.h"
#include "model/devicerecord/device_import.h"
#include "model/document/document_file.h"
#include "model/driver/driver_directory.h"
#include "model/settings/config.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/ascii_text.h"
#include "platform/day_count_date.h"
#include "platform/desktop_text.h"
#include "platform/module.h"
#include "platform/paths.h"

namespace qv::app {
namespace {

QString Text(const char* text) { return gui::Binder::SuiteTextToQString(text); }

constexpr const char* kOpenDialogFilter =
    "All importable Files|*.krx;*.kra;*.xy;*.wav|KORAX Files (*.krx)|*.krx|Archive Files (*.kra)|*.kra|"
    "Kurvoskriber Files (*.xy)|*.xy|WAVE Files (*.wav)|*.wav|All Files (*.*)|*.*";

// Starts a program beside KORAX without waiting for it; a missing program fails silently.
void StartBesideProgram(const char* program, const QStringList& arguments = {}) {
  QProcess::startDetached(gui::Binder::FileNameToQString(JoinPath(ProgramDirectory(), program)), arguments);
}

}  // namespace

TMainForm::TMainForm(std::function<bool()> script_mode, DriverDirectory* drivers, QWidget* parent)
    : QMainWindow(parent), presenter_(std::move(script_mode)), drivers_(drivers) {
  setObjectName("MainForm");
  setWindowTitle("KORAX");
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("MdiArea");
  setCentralWidget(mdi_);
  statusBar()->setObjectName("StatusBar");
  BuildMenus();
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub) last_active_ = sub;
    UpdateMenuItems();
  });
  // Calibration reaches the loggers of the add-device lists through the device manager.
  if (drivers_) {
    CreateCalibrationDialog = [this]() -> std::unique_ptr<CalibrationDialog> {
      return std::make_unique<QtCalibrationDialog>(*drivers_, this);
    };
  }

  // The items that start a program beside KORAX go grey while it is missing and say why.
  DisableWithoutProgram("LorbicItem", "lorbic");
  DisableWithoutProgram("LanguageMenuItem", "wexla");
  DisableWithoutProgram("Dateiarchivierung1", "kra");
  DisableWithoutProgram("FirstConvertMenuItem", "krx2dd");
  presenter_.LoadClosedFiles();
  UpdateClosedFilesMenu();
  LoadConverters(ProgramDataDirectory());
  // The overview is a page in the data folder, which the desktop's browser shows.
  if (!FileExists(KoraxHelpPage(ProgramDataDirectory()))) DisableHelpOverview();
  if (const std::string help = HelpMenuFile(); FileExists(help)) AddIniMenuItems(help, Menu("HelpMenu"), 1);
  if (const std::string tools = ToolsMenuFile(); !tools.empty() && FileExists(tools))
    AddIniMenuItems(tools, Menu("ToolsMenu"), 3);
  UpdateMenuItems();
}

void TMainForm::DisableWithoutProgram(const char* item, const char* program) {
  if (FileExists(JoinPath(ProgramDirectory(), program))) return;
  QAction* action = Item(item);
  action->setEnabled(false);
  action->setStatusTip(Text("Not available: the program \"") + Text(program) + Text("\" is not installed beside KORAX"));
}

void TMainForm::LoadConverters(const std::string& folder) {
  converters_ = LoadConverterList(folder);
  QMenu* convert = Menu("ConvertFileMenuItem");
  for (size_t i = 0; i < converters_.size(); ++i) {
    if (!HasMenuEntry(converters_[i])) continue;
    QAction* action = convert->addAction(gui::Binder::SuiteTextToQString(converters_[i].menu));
    action->setData(static_cast<qulonglong>(i));
    connect(action, &QAction::triggered, this, [this, i] { ConverterItemClick(i); });
  }
}

void TMainForm::ConverterItemClick(size_t index) {
  if (index >= converters_.size()) return;
  const ConvertFileItem converter = converters_[index];
  // Without its module the conversion would do nothing: the user learns why before choosing files.
  {
    SharedLibrary module;
    if (!module.LoadDllOrSo(converter.module) || !module.Symbol("Report")) {
      const std::string why = module.IsLoaded() ? "it has no entry \"Report\"" : module.LastError();
      CurrentUserInterface().MessageBox(
          "The converter module \"" + converter.module + "\" cannot be used" + (why.empty() ? "" : ": " + why) + ".",
          converter.menu, MB_OK | MB_ICONERROR);
      return;
    }
  }
  tFileDialog dialog;
  dialog.title = converter.caption;
  dialog.initial_dir = GetDirectory("OpenMeasurement");
  dialog.default_ext = "krx";
  dialog.filter = "KORAX Files (*.krx)|*.krx";
  dialog.allow_multi_select = true;
  dialog.file_must_exist = true;
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  std::vector<std::string> files = dialog.files;
  if (files.empty() && !dialog.file_name.empty()) files.push_back(dialog.file_name);
  if (files.empty()) return;
  SetDirectory("OpenMeasurement", DirectoryPart(files.front()));
  for (const std::string& file : files) {
    CurrentUserInterface().ShowStatusText(TextFromDesktopName(DesktopName(file)));
    CallReportModule(converter.module.c_str(), converter.path.c_str(), file.c_str(), 0);
  }
  CurrentUserInterface().ShowStatusText("");
}

void TMainForm::AddIniMenuItems(const std::string& menu_file, QMenu* parent, int position) {
  AddIniMenuSection(menu_file, ReadMenuFile(menu_file), parent, position);
}

void TMainForm::AddIniMenuSection(const std::string& menu_file, const std::vector<MenuEntry>& entries,
                                  QMenu* parent, int position) {
  for (const MenuEntry& entry : entries) {
    const QString caption = gui::Binder::SuiteTextToQString(entry.caption);
    QAction* action = nullptr;
    if (entry.kind == MenuEntryKind::SubMenu) {
      auto* sub = new QMenu(caption, parent);
      AddIniMenuSection(menu_file, entry.entries, sub, 0);
      action = sub->menuAction();
    } else {
      action = new QAction(caption, parent);
      if (entry.kind == MenuEntryKind::Disabled) action->setEnabled(false);
      if (entry.kind == MenuEntryKind::Command) {
        const size_t index = extra_items_.size();
        extra_items_.push_back({entry.command, menu_file, menu_owner_});
        action->setData(static_cast<qulonglong>(index));
        connect(action, &QAction::triggered, this, [this, action, index] { ExtraMenuItemClick(action, index); });
      }
    }
    const QList<QAction*> actions = parent->actions();
    const int at = position + entry.position;
    parent->insertAction(at < actions.size() ? actions[at] : nullptr, action);
  }
}

void TMainForm::ExtraMenuItemClick(QAction* item, size_t index) {
  if (index >= extra_items_.size()) return;
  const MainMenuExtraItem entry = extra_items_[index];
  if (entry.command.empty()) return;
  // A chart window's entry runs in that window (evaluations of its measurement among them).
  if (entry.owner != nullptr) {
    chartwin::RunChartMenuEntry(entry.owner, entry.command, entry.menu_file);
    return;
  }
  if (IsScriptCommand(entry.command)) {
    if (FileExists(entry.command)) RunScriptFile(entry.command, "");
    else item->setEnabled(false);
    return;
  }
  // Opened like a double click in the file manager, never through a shell.
  ShowWithDesktop(entry.command, "The file", item);
}

void TMainForm::ShowWithDesktop(const std::string& file, const char* what, QAction* item) {
  // The desktop may tell only after its opener has ended that it has no program for the file; the
  // item is gone by then when its menu was made again.
  const auto failed = [item = QPointer<QAction>(item)](const std::string& sentence) {
    if (item) item->setEnabled(false);
    CurrentUserInterface().MessageBox(sentence, "Error", MB_OK | MB_ICONERROR);
  };
  std::string error;
  if (!gui::ShowWithDesktop(file, what, failed, &error)) failed(error);
}

TMainForm::~TMainForm() {
  if (!InScriptMode()) {
    presenter_.StoreClosedFiles();
    gui::StoreFormPlacement("Main", *this);
  }
  // The document windows go first: they still report to this window while they close.
  for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
}

QAction* TMainForm::Item(const std::string& name) const {
  auto found = items_.find(name);
  return found == items_.end() ? nullptr : found->second;
}

QMenu* TMainForm::Menu(const std::string& name) const {
  auto found = menus_.find(name);
  return found == menus_.end() ? nullptr : found->second;
}

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const char* caption, const char* shortcut,
                            const char* hint) {
  QAction* action = menu->addAction(Text(caption));
  action->setObjectName(name);
  if (shortcut) action->setShortcut(QKeySequence(Text(shortcut)));
  if (hint) action->setStatusTip(Text(hint));
  items_[name] = action;
  return action;
}

void TMainForm::Connect(const char* name, void (TMainForm::*handler)()) {
  connect(Item(name), &QAction::triggered, this, handler);
}

void TMainForm::BuildMenus() {
  auto menu = [this](QMenu* parent, const char* name, const char* caption, const char* hint = nullptr) {
    QMenu* created = parent ? parent->addMenu(Text(caption)) : menuBar()->addMenu(Text(caption));
    created->setObjectName(name);
    if (hint) created->menuAction()->setStatusTip(Text(hint));
    menus_[name] = created;
    return created;
  };
  auto separator = [this](QMenu* parent, const char* name) {
    QAction* action = parent->addSeparator();
    action->setObjectName(name);
    items_[name] = action;
  };

  QMenu* file = menu(nullptr, "FileMenu", "&File");
  AddItem(file, "FileNewItem", "&New", "Ctrl+N", "Create new document");
  AddItem(file, "FileOpenItem", "&Open...", "Ctrl+O", "Open existing document");
  AddItem(file, "FileOpenMeasurementItem", "Open &Measurement...", "Ctrl+M", "Open existing measurement");
  AddItem(file, "FileSaveItem", "&Save", "Ctrl+S", "Save active document");
  AddItem(file, "FileSaveAsItem", "Save &as...", nullptr, "Save active document as");
  AddItem(file, "FileCloseItem", "&Close", nullptr, "Close active document");
  separator(file, "N3");
  AddItem(file, "FileImportItem", "&Import...", nullptr, "Import parameter set or measurement");
  AddItem(file, "FileExportItem", "&Export...", nullptr, "Export parameter set or measurement");
  separator(file, "Exportieren2");
  Item("Exportieren2")->setEnabled(false);
  AddItem(file, "FileExitItem", "E&xit", nullptr, "Exit KORAX");

  QMenu* edit = menu(nullptr, "EditMenu", "&Edit");
  AddItem(edit, "CutItem", "&Cut", nullptr, "Move to clipboard")->setEnabled(false);
  AddItem(edit, "CopyItem", "Copy", nullptr, "Copy to clipboard")->setEnabled(false);
  AddItem(edit, "PasteItem", "Paste", nullptr, "Insert from clipboard")->setEnabled(false);
  edit->menuAction()->setVisible(false);

  QMenu* hardware = menu(nullptr, "HardwareMenu", "H&ardware");
  AddItem(hardware, "ProgramDeviceItem", "&Program Device", nullptr, "Program device of active document");
  AddItem(hardware, "CalibrateDeviceItem", "&Calibrate Device...", nullptr, "Calibrate signals of active document");
  AddItem(hardware, "CopyToCFCardItem", "&Write to CF Card...");
  separator(hardware, "N2");
  AddItem(hardware, "Messungauslesen1", "&Save Measurement...", nullptr, "Save data logger measurement");
  AddItem(hardware, "ReadFromCFCardItem", "S&ave Measurement from CF Card...");
  separator(hardware, "N1");
  AddItem(hardware, "GerteManager1", "&Device Manager...", nullptr, "Call device manager");
  AddItem(hardware, "Gertesuchen1", "S&earch Devices...", nullptr, "Search for devices")->setVisible(false);

  QMenu* view = menu(nullptr, "ViewMenu", "&View");
  AddItem(view, "ChartMenuItem", "&Diagram", "F4", "Display chart view");
  AddItem(view, "EditVariablesMenuItem", "&Variables", nullptr, "Call variable editor");

  QMenu* tools = menu(nullptr, "ToolsMenu", "&Tools");
  AddItem(tools, "LorbicItem", "&CAN Editor", nullptr, "Call CAN editor");
  AddItem(tools, "Dateiarchivierung1", "&File Archiver...", nullptr, "Call archiver to compress measurement files");
  QMenu* convert = menu(tools, "ConvertFileMenuItem", "Con&vert Files");
  AddItem(convert, "FirstConvertMenuItem", "KORAX to &DIAdem...", nullptr,
          "Convert KORAX files to DIAdem file format");
  separator(tools, "N6");
  QMenu* configure = menu(tools, "ConfigureMenuItem", "Configure &KORAX");
  AddItem(configure, "LanguageMenuItem", "Lan&guage...", nullptr, "Select language");
  AddItem(configure, "Antwortenlschen1", "&Discard answers...", nullptr,
          "Reset questions which are answered with 'always' or 'never'");
  separator(tools, "N4");
  AddItem(tools, "Ausfhren1", "&Execute Script...");
  AddItem(tools, "UpdateAutoCalcSignals1", "Update &AutoCalc Signals");

  QMenu* window = menu(nullptr, "WindowMenu", "&Window", "Arrange windows");
  AddItem(window, "WindowCascadeItem", "&Cascade");
  AddItem(window, "WindowTileItem", "&Tile");
  AddItem(window, "WindowArrangeItem", "Arrange &Icons");
  AddItem(window, "WindowMinimizeItem", "Minimize &all");
  connect(window, &QMenu::aboutToShow, this, &TMainForm::UpdateWindowList);

  QMenu* help = menu(nullptr, "HelpMenu", "&Help", "Help topics");
  AddItem(help, "HelpOverviewItem", "&KORAX Overview");
  separator(help, "N5");
  AddItem(help, "HelpAboutItem", "Inf&o...");

  // The hidden tool bar.
  QToolBar* speed = addToolBar("SpeedPanel");
  speed->setObjectName("SpeedPanel");
  auto button = [&](const char* name, const char* hint, const char* runs) {
    QAction* action = speed->addAction(Text(hint).section('|', 0, 0));
    action->setObjectName(name);
    action->setStatusTip(Text(hint));
    items_[name] = action;
    if (runs) connect(action, &QAction::triggered, Item(runs), &QAction::trigger);
    else action->setEnabled(false);
  };
  button("OpenBtn", "Open|", "FileOpenItem");
  button("SaveBtn", "Save|", "FileSaveItem");
  button("CutBtn", "Cut|", nullptr);
  button("CopyBtn", "Copy|", nullptr);
  button("PasteBtn", "Paste|", nullptr);
  button("ExitBtn", "Exit|", "FileExitItem");
  speed->setVisible(false);

  Connect("FileNewItem", &TMainForm::FileNewItemClick);
  Connect("FileOpenItem", &TMainForm::FileOpenItemClick);
  Connect("FileSaveItem", &TMainForm::FileSaveItemClick);
  Connect("FileSaveAsItem", &TMainForm::FileSaveAsItemClick);
  Connect("FileCloseItem", &TMainForm::FileCloseItemClick);
  Connect("FileExitItem", &TMainForm::FileExitItemClick);
  Connect("FileOpenMeasurementItem", &TMainForm::FileOpenMeasurementItemClick);
  Connect("FileImportItem", &TMainForm::FileImportItemClick);
  Connect("FileExportItem", &TMainForm::FileExportItemClick);
  Connect("GerteManager1", &TMainForm::GerteManager1Click);
  Connect("ProgramDeviceItem", &TMainForm::ProgramDeviceItemClick);
  Connect("CalibrateDeviceItem", &TMainForm::CalibrateDeviceItemClick);
  Connect("CopyToCFCardItem", &TMainForm::CopyToCFCardItemClick);
  Connect("ReadFromCFCardItem", &TMainForm::ReadFromCFCardItemClick);
  Connect("Gertesuchen1", &TMainForm::Gertesuchen1Click);
  Connect("Messungauslesen1", &TMainForm::Messungauslesen1Click);
  Connect("Dateiarchivierung1", &TMainForm::Dateiarchivierung1Click);
  Connect("FirstConvertMenuItem", &TMainForm::FirstConvertMenuItemClick);
  Connect("LorbicItem", &TMainForm::LorbicItemClick);
  Connect("LanguageMenuItem", &TMainForm::LanguageMenuItemClick);
  Connect("Antwortenlschen1", &TMainForm::Antwortenlschen1Click);
  Connect("Ausfhren1", &TMainForm::FileExecuteClick);
  Connect("EditVariablesMenuItem", &TMainForm::EditVariablesMenuItemClick);
  Connect("UpdateAutoCalcSignals1", &TMainForm::UpdateAutoCalcSignals1Click);
  Connect("WindowCascadeItem", &TMainForm::WindowCascadeItemClick);
  Connect("WindowTileItem", &TMainForm::WindowTileItemClick);
  Connect("WindowArrangeItem", &TMainForm::WindowArrangeItemClick);
  Connect("WindowMinimizeItem", &TMainForm::WindowMinimizeItemClick);
  Connect("HelpOverviewItem", &TMainForm::HelpOverviewItemClick);
  Connect("ChartMenuItem", &TMainForm::ShowChart);
}

void TMainForm::ShowView() {
  presenter_.View().ForEach([this](const std::string& name, const gui::ControlState& state) {
    if (QAction* action = Item(name)) action->setEnabled(state.enabled);
  });
}

void TMainForm::UpdateMenuItems() {
  presenter_.UpdateMenuItems(DocumentWindowCount(), device_search_document_ != nullptr);
  ShowView();
}

void TMainForm::UpdateClosedFilesMenu() {
  if (InScriptMode() || presenter_.ClosedFiles().empty()) return;
  QMenu* file = Menu("FileMenu");
  for (QAction* action : closed_file_actions_) {
    file->removeAction(action);
    delete action;
  }
  closed_file_actions_.clear();
  QAction* exit = Item("FileExitItem");
  for (const std::string& caption : presenter_.ClosedFileCaptions()) {
    // The entry's own access key is its number; an ampersand of the file name is shown as it is.
    const QString text = gui::Binder::SuiteTextToQString(caption);
    auto* action = new QAction(text.left(3) + QString(text.mid(3)).replace('&', "&&"), file);
    file->insertAction(exit, action);
    closed_file_actions_.push_back(action);
    connect(action, &QAction::triggered, this, [this, caption] {
      std::string name = presenter_.ClosedFileChosen(caption, FileExists);
      if (!name.empty()) {
        CreateDocument(name);
      } else if (presenter_.ClosedFiles().empty()) {
        // The last entry has gone: its separator goes with it.
        QMenu* menu = Menu("FileMenu");
        for (QAction* action : closed_file_actions_) {
          menu->removeAction(action);
          action->deleteLater();
        }
        closed_file_actions_.clear();
      } else {
        UpdateClosedFilesMenu();
      }
    });
  }
  QAction* separator = new QAction(file);
  separator->setSeparator(true);
  file->insertAction(exit, separator);
  closed_file_actions_.push_back(separator);
}

std::vector<editor::TMDIChild*> TMainForm::DocumentWindows() const {
  std::vector<editor::TMDIChild*> windows;
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<editor::TMDIChild*>(sub->widget())) windows.push_back(child);
  return windows;
}

int TMainForm::DocumentWindowCount() const { return static_cast<int>(DocumentWindows().size()); }

editor::TMDIChild* TMainForm::ActiveDocument() const {
  QMdiSubWindow* sub = mdi_->activeSubWindow();
  return sub ? qobject_cast<editor::TMDIChild*>(sub->widget()) : nullptr;
}

editor::TMDIChild* TMainForm::DocumentWorkedIn() const {
  if (editor::TMDIChild* active = ActiveDocument()) return active;
  // While another program's window has the focus Qt makes no subwindow active: the one active last.
  QMdiSubWindow* sub = last_active_ && mdi_->subWindowList().contains(last_active_.data()) ? last_active_.data() : nullptr;
  return sub ? qobject_cast<editor::TMDIChild*>(sub->widget()) : nullptr;
}

editor::TMDIChild* TMainForm::FindDocumentWindow(const std::string& name) const {
  for (editor::TMDIChild* child : DocumentWindows())
    if (child->document().FileName == name) return child;
  return nullptr;
}

bool TMainForm::CloseDocumentWindow(const std::string& name) {
  editor::TMDIChild* child = FindDocumentWindow(name);
  if (!child) return false;
  if (!child->HoldReason().empty()) {
    CurrentUserInterface().ShowStatusText(child->HoldReason());
    return false;
  }
  child->core().ClosedByProgram = true;
  child->document().Modified = 0;
  delete child->parentWidget();
  UpdateMenuItems();
  return true;
}

editor::TMDIChild* TMainForm::OpenDocument(const std::string& name, bool reuse) {
  DocumentTarget target = presenter_.PrepareDocument(name);
  if (reuse && !target.file.empty()) {
    if (editor::TMDIChild* open = FindDocumentWindow(target.file)) {
      mdi_->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(open->parentWidget()));
      return open;
    }
  }
  editor::TMDIChild* active = ActiveDocument();
  auto document = std::make_unique<Document>();
  std::string error;
  DocumentOpening opening;
  // A large document takes seconds to read: the window's thread goes on meanwhile.
  if (target.load &&
      !RunBesideWindowsTellingAfter([&] { return LoadFromFile(*document, target.file, &error, &opening); },
                                    "Opening the document...")) {
    CurrentUserInterface().MessageBox(OpenFailureText(target.file, error), "Error", MB_OK | MB_ICONERROR);
    return nullptr;
  }
  // What of a cut or damaged file was left out, or what was mended, is told before its window opens.
  TellDocumentOpening(opening);
  document->SetAddDeviceDialog(add_device_dialog_);
  document->SetMeasurementImportCommand(&block_import_);
  document->FileName = target.file_name;
  document->Untitled = target.untitled;
  document->Modified = 0;
  auto* child = new editor::TMDIChild(std::move(document), *this);
  editor::InstallItemPages(*child, drivers_);
  editor::InstallCanPages(*child);
  editor::InstallCatalogButtons(*child);
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->SetCaption(target.file_name);
  QMdiSubWindow* sub = mdi_->addSubWindow(child);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  gui::TrackRestoredGeometry(*sub);
  // The frame follows the document window's end.
  connect(child, &QObject::destroyed, sub, [sub] { sub->close(); });
  connect(sub, &QObject::destroyed, this, [this] { UpdateMenuItems(); }, Qt::QueuedConnection);
  // A new window shows a page whole where the main window's area allows.
  sub->resize(sub->sizeHint().boundedTo(mdi_->viewport()->size()).expandedTo(sub->minimumSizeHint()));
  if (reuse) {
    if (active) child->CopyLayoutFrom(*active);
    else child->RestoreChildPlacement();
  }
  sub->show();
  mdi_->setActiveSubWindow(sub);
  UpdateMenuItems();
  return child;
}

void TMainForm::CreateDocument(const std::string& name) {
  OpenDocument(name, true);
  if (name.empty() && DocumentWindowCount() > 0 && AddDeviceCommand) AddDeviceCommand();
}

void TMainForm::HelpOverview() { HelpOverviewItemClick(); }

// View > Diagram: for a document without measurements the online chart of the selected device (or
// the first one), whose measurement leaves the document again afterwards; otherwise the offline chart
// of the selected measurement, or of all measurements when none is selected. The chart window is
// shown modally while the main window is hidden, and destroyed afterwards.
void TMainForm::ShowChart() {
  if (editor::TMDIChild* child = ActiveDocument()) ShowDocumentChart(*this, *child);
}

void TMainForm::CloseActiveDocument() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Whatever is active once the chart window has gone; nothing when it is no document window.
        if (editor::TMDIChild* child = ActiveDocument()) {
          if (QWidget* sub = child->parentWidget()) sub->close();
        }
      },
      Qt::QueuedConnection);
}

// Every document window counts, the chart's own document's too: its next save would write the
// document without the recording over the file that holds it.
bool TMainForm::FileOpenElsewhere(const std::string& file) {
  for (editor::TMDIChild* child : DocumentWindows()) {
    const std::string& open = child->document().FileName;
    if (open.empty()) continue;
    std::error_code failed;
    if (open == file || std::filesystem::equivalent(open, file, failed)) return true;
  }
  return false;
}

std::string TMainForm::OtherDocumentWindowOn(const std::string& file_name, const Document& document) const {
  for (editor::TMDIChild* child : DocumentWindows()) {
    const Document& other = child->document();
    if (&other == &document || other.Untitled || other.FileName.empty()) continue;
    std::error_code failed;
    if (other.FileName == file_name || std::filesystem::equivalent(other.FileName, file_name, failed))
      return child->Caption();
  }
  return "";
}

// The first registered device on the port decides; no device manager, no list. A port the list
// does not hold yet is looked for in the manager's list read afresh: the logger was just found on
// its port (a chart going online after the manager started again), and the list hears of it later.
bool TMainForm::PortListedFor(const std::string& port, const std::string& device_id) {
  if (drivers_ == nullptr) return false;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) drivers_->UpdateDeviceList();
    for (const tDeviceLinkage& entry : drivers_->Devices) {
      if (std::string(entry.Port.text(), entry.Port.length()) != port) continue;
      return drivers_->IsCompatible(std::string(entry.DriverId.text(), entry.DriverId.length()), device_id);
    }
  }
  return false;
}

bool TMainForm::LoggerNameCompatible(const std::string& logger_name, const std::string& device_id) {
  if (drivers_ == nullptr) return logger_name == device_id;
  return drivers_->IsCompatible(logger_name, device_id);
}

void TMainForm::ParseChannelTable(const std::string& block, std::vector<chartwin::ChannelCalibration>& records) {
  SimpleVector<tCalItem> table;
  ParseLoggerChannelTable(table, block);
  for (const tCalItem& item : table) records.push_back({item.Channel, item.Offset, item.Factor});
}

void TMainForm::RunMenuScript(const std::string& file) { RunScriptFile(file, ""); }

void TMainForm::AddChartMenuItems(const std::string& menu_file, QMenu* menu, const void* owner) {
  menu_owner_ = owner;
  AddIniMenuItems(menu_file, menu, 0);
  menu_owner_ = nullptr;
}

// The entries stay in the list (their places number the other entries) but no longer run anything.
void TMainForm::RemoveChartMenuItems(const void* owner) {
  for (MainMenuExtraItem& item : extra_items_) {
    if (owner == nullptr || item.owner != owner) continue;
    item.command.clear();
    item.owner = nullptr;
  }
}

void TMainForm::AddClosedFile(const std::string& file_name) {
  presenter_.AddClosedFile(file_name);
  UpdateClosedFilesMenu();
}

bool TMainForm::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(kDeviceManagerNotification)) {
    // A search that runs rebuilds the list after each port it checks; a rebuild now would wait for
    // the manager's check of the next port, holding the windows.
    if (drivers_ && !drivers_->Searching()) drivers_->UpdateDeviceList();
    const auto* notification = dynamic_cast<const QdmNotifyEvent*>(event);
    const uint32_t reported = notification ? notification->configHandle() : 0;
    // An open import offers the new lines: the chosen line then names the device that is made.
    if (running_import_) running_import_->UpdateDevicePortList(reported);
    // Also while KORAX is not the active program (the manager's window may be): the device page of
    // the document the user works in follows the report.
    if (editor::TMDIChild* document = DocumentWorkedIn(); document && UpdateDevicePortList)
      UpdateDevicePortList(*document, reported);
    return true;
  }
  if (event->type() == static_cast<QEvent::Type>(kChartRequest)) {
    ShowChart();
    return true;
  }
  return QMainWindow::event(event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (InScriptMode()) {
    event->ignore();
    return;
  }
  // A document held open keeps the program open before any other window is asked.
  if (device_search_document_) {
    CurrentUserInterface().ShowStatusText(device_search_document_->HoldReason());
    event->ignore();
    return;
  }
  // Each document window asks about its unsaved changes; one that refuses keeps the program open.
  mdi_->closeAllSubWindows();
  if (!mdi_->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
}

// ---- commands ----

void TMainForm::FileNewItemClick() { CreateDocument(""); }

void TMainForm::FileOpenItemClick() {
  tFileDialog dialog;
  dialog.title = "Open";
  dialog.default_ext = "krx";
  dialog.filter = kOpenDialogFilter;
  dialog.filter_index = 1;
  dialog.initial_dir = GetDirectory("OpenFile");
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  CreateDocument(dialog.file_name);
  SetDirectory("OpenFile", DirectoryPart(dialog.file_name));
}

void TMainForm::FileSaveItemClick() {
  if (editor::TMDIChild* active = ActiveDocument()) active->SaveDocument(false);
}

void TMainForm::FileSaveAsItemClick() {
  if (editor::TMDIChild* active = ActiveDocument()) active->SaveDocument(true);
}

void TMainForm::FileCloseItemClick() {
  if (QMdiSubWindow* sub = mdi_->activeSubWindow()) sub->close();
}

void TMainForm::FileExitItemClick() { close(); }

void TMainForm::FileOpenMeasurementItemClick() {
  tFileDialog dialog;
  dialog.title = "Open";
  dialog.default_ext = "krx";
  dialog.filter = kOpenDialogFilter;
  dialog.filter_index = 1;
  dialog.initial_dir = GetDirectory("OpenMeasurement");
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  SetDirectory("OpenMeasurement", DirectoryPart(dialog.file_name));
  editor::TMDIChild* child = OpenDocument(dialog.file_name, true);
  if (child && child->document().GetFirstMeasurement()) ShowChart();
}

void TMainForm::FileImportItemClick() {
  editor::TMDIChild* active = ActiveDocument();
  bool created = false;
  if (!active) {
    active = OpenDocument("", true);
    created = true;
    if (!active) return;
  }
  Document& document = active->document();
  if (document.Selected() && document.Selected()->Kind() == NodeKind::Measurements) {
    MeasurementImportItemClick();
    return;
  }
  DriverDirectory no_drivers;
  DeviceSettingsImport import(document, drivers_ ? *drivers_ : no_drivers,
                              [this] { return std::make_unique<gui::TSelectDeviceParDialog>(this); });
  running_import_ = &import;
  std::string error;
  const bool imported = import.ImportDeviceSettings(&error);
  running_import_ = nullptr;
  // A file that brought no device says why (a cancel says nothing).
  if (!imported && !error.empty()) {
    CurrentUserInterface().MessageBox(ImportFailureText(import.FileName(), error), "Error", MB_OK | MB_ICONERROR);
  }
  if (!imported && created) {
    active->core().ClosedByProgram = true;
    document.Modified = 0;
    delete active->parentWidget();
    UpdateMenuItems();
  }
}

void TMainForm::MeasurementImportItemClick() {
  editor::TMDIChild* active = ActiveDocument();
  if (!active) return;
  tFileDialog dialog;
  dialog.title = "Import Measurement Blocks";
  dialog.default_ext = "krx";
  dialog.filter = "KORAX Files (*.krx)|*.krx|ASCII Files (*.txt;*.asc;*.csv)|*.txt;*.asc;*.csv|All Files (*.*)|*.*";
  dialog.initial_dir = GetDirectory("OpenMeasurement");
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  TreeNode* root = active->document().MeasurementsRoot();
  const size_t before = root->ChildCount();
  if (IsMeasurementBlockFile(dialog.file_name)) {
    if (!ImportMeasurementBlocks(active->document(), dialog.file_name)) return;
  } else {
    // Any other file is read as a column text measurement.
    std::string error, notice;
    if (!ImportTextMeasurement(active->document(), dialog.file_name, &error, &notice)) {
      CurrentUserInterface().MessageBox(error, "Error", MB_OK | MB_ICONERROR);
      return;
    }
    if (!notice.empty())
      CurrentUserInterface().MessageBox(notice, "Import Measurement Blocks", MB_OK | MB_ICONINFORMATION);
  }
  // The tree shows what the import made: the first new measurement selected, with its page.
  if (root->ChildCount() > before) active->SelectNode(root->Child(before));
}

void TMainForm::FileExportItemClick() {
  editor::TMDIChild* active = ActiveDocument();
  if (!active) return;
  std::unique_ptr<DocumentExport>& command = exports_[active];
  if (!command) {
    command = std::make_unique<DocumentExport>();
    connect(active, &QObject::destroyed, this, [this, active] { exports_.erase(active); });
  }
  command->ExportMeasurements(active->document(), active->core(), active->Caption());
}

void TMainForm::GerteManager1Click() {
  // The device manager shows its window; it raises itself.
  if (!drivers_ || !drivers_->client()) return;
  // A manager that has ended shows nothing: the second call starts it again, and its window shows.
  DeviceManagerClient& client = *drivers_->client();
  client.ManagerEnded();
  client.Control(1, 0);
  if (client.ManagerEnded()) client.Control(1, 0);
}

void TMainForm::ProgramDeviceItemClick() {
  editor::TMDIChild* child = ActiveDocument();
  if (!child) return;
  // The selected item's pending edits first; invalid entries stop the command (the page has said
  // so in the status bar).
  TreeNode* selected = child->document().Selected();
  if (!child->core().ApplyChanges(selected)) return;
  // A document without a device has nothing to program: the command says so and how to add one.
  if (!child->document().GetFirstDevice()) {
    CurrentUserInterface().ShowStatusText(
        "Program Device: the document has no device to program; select \"Devices\" in its tree and press Insert to "
        "add one.");
    return;
  }
  ProgramDevice(*child, selected, false);
}

bool TMainForm::ProgramDevice(editor::TMDIChild& child, TreeNode* node, bool allow_skip, bool activate_unused,
                              ProgrammingCommand command) {
  // One search at a time: a second programming (a chart or a calibration started meanwhile) waits
  // for the user to try again.
  if (device_search_document_) {
    CurrentUserInterface().ShowStatusText("Program Device: KORAX is still searching for the logger of " +
                                          device_search_document_->Caption() + "; try again once it has ended.");
    return false;
  }
  Document& document = child.document();
  tDevice* device = document.GetDevice(node);
  if (!device) device = document.GetFirstDevice();
  app::QdmProgramHost host(drivers_, document, app::DeviceNode(document, device), &child);
  app::ProgramDeviceContext context;
  context.drivers = drivers_;
  context.host = &host;
  context.document_caption = child.Caption();
  context.document_file = document.Untitled ? std::string() : document.FileName;
  context.device_number = app::DeviceNumber(document, device);
  context.program_dir = ProgramDirectory();
  context.now = LocalNowDayCount();
  context.activate_unused = activate_unused;
  context.command = command;
  context.show_item = [&child] { child.core().ShowItem(child.document().Selected()); };
  context.create_dialog = [] { return std::make_unique<TDevParForm>(); };
  const std::string id = device ? std::string(device->Id.text(), device->Id.length()) : std::string();
  context.wait_for_search = [this, &child, id](const std::function<bool()>& ended) {
    return WaitForDeviceSearch(child, id, ended);
  };
  // A card logger is programmed through its card.
  context.write_to_card = [&child, node] { ExecCopyToCfCardForm(child.document(), node, &child); };
  return app::ProgramDevice(context, device, allow_skip);
}

bool TMainForm::WaitForDeviceSearch(editor::TMDIChild& child, const std::string& id,
                                    const std::function<bool()>& ended) {
  if (ended()) return true;
  // Programming goes on with the document and its device once the search has ended: until then
  // the document is neither closed nor changed. The wait window takes the keys meanwhile; its Cancel
  // (or Esc) stops the search.
  QPointer<editor::TMDIChild> held(&child);
  QPointer<QWidget> focus = QApplication::focusWidget();
  child.HoldOpen("\"" + child.Caption() + "\" stays open until the search for its " + id +
                 " has ended (Esc stops the search).");
  child.setEnabled(false);
  device_search_document_ = &child;
  UpdateMenuItems();
  const gui::WindowEventsWait end =
      gui::WaitForWindowEvents(ended, "Searching for " + id + "... (Cancel stops the search)", app::kSearchPortBound);
  device_search_document_ = nullptr;
  if (held) {
    held->HoldOpen("");
    held->setEnabled(true);
  }
  if (focus) focus->setFocus();
  UpdateMenuItems();
  return end == gui::WindowEventsWait::kEnded;
}

void TMainForm::CalibrateDeviceItemClick() {
  editor::TMDIChild* child = ActiveDocument();
  if (!child) return;
  TreeNode* selected = child->document().Selected();
  if (!child->core().ApplyChanges(selected)) return;
  CalibrateDevice(*child, selected, true);
}

bool TMainForm::CalibrateDevice(editor::TMDIChild& child, TreeNode* node, bool interactive) {
  Document& document = child.document();
  tDevice* device = document.GetDevice(node);
  if (!device) device = document.GetFirstDevice();
  CalibrationContext context;
  context.program = [this, &child, node](bool allow_skip) {
    return ProgramDevice(child, node, allow_skip, false, ProgrammingCommand::kCalibrateDevice);
  };
  context.create_dialog = CreateCalibrationDialog;
  context.show_item = [&child] { child.core().ShowItem(child.document().Selected()); };
  return app::CalibrateDevice(context, document, device, interactive);
}

void TMainForm::CopyToCFCardItemClick() {
  editor::TMDIChild* child = ActiveDocument();
  if (!child) return;
  Document& document = child->document();
  TreeNode* selected = document.Selected();
  if (!child->core().ApplyChanges(selected)) return;
  tDevice* device = document.GetDevice(selected);
  if (!device) device = document.GetFirstDevice();
  const auto records_on_card = [](const tDevice* d) {
    return d && std::string(d->Driver.text(), d->Driver.length()) == "VOXL1";
  };
  if (!records_on_card(device)) {
    // The command takes the selected device, else the first one: a card logger further down the
    // tree is named as the one to select, rather than said to be missing.
    bool card_logger_elsewhere = false;
    const TreeNode* root = document.DevicesRoot();
    for (size_t i = 0; i < root->ChildCount(); ++i)
      card_logger_elsewhere = card_logger_elsewhere || records_on_card(document.GetDevice(root->Child(i)));
    CurrentUserInterface().ShowStatusText(
        card_logger_elsewhere ? "Write to CF Card: the selected device does not record on a CF card; select the card "
                                "logger in the document's tree first."
                              : "Write to CF Card: the document has no logger that records on a CF card.");
    return;
  }
  ExecCopyToCfCardForm(document, selected, child);
}

void TMainForm::ReadFromCFCardItemClick() {
  tCardMainWindowServices services;
  services.OpenDocument = [this](const std::string& file) { OpenDocument(file, true); };
  services.CloseDocumentWindow = [this](const std::string& file) { return CloseDocumentWindow(file); };
  services.FindDocument = [this](const std::string& file) -> Document* {
    editor::TMDIChild* child = FindDocumentWindow(file);
    return child ? &child->document() : nullptr;
  };
  ExecWriteFromCfCardForm(services, this);
}

void TMainForm::Gertesuchen1Click() {
  // The window goes on while the ports are searched; the status bar names each port.
  if (drivers_) drivers_->StartSearchHardware([](const SearchReport&) {});
}

void TMainForm::Messungauslesen1Click() {
  // The loggers come from the add-device lists; without them (batch mode) there is nothing to read.
  if (!drivers_) return;
  tReadMeasurementWindowServices services;
  services.CloseDocumentWindow = [this](const std::string& file) { CloseDocumentWindow(file); };
  services.OpenDocument = [this](const std::string& file) { OpenDocument(file, true); };
  services.FindDocument = [this](const std::string& file) -> Document* {
    editor::TMDIChild* child = FindDocumentWindow(file);
    return child ? &child->document() : nullptr;
  };
  // The saved file is the script's argument; it reaches the document through the program's hooks.
  services.RunScript = [](const std::string& script, const std::string& file, Document&) { RunScriptFile(script, file); };
  ExecReadMeasurementForm(*drivers_, services, this);
}

void TMainForm::Dateiarchivierung1Click() {
  StartBesideProgram("kra", {gui::Binder::FileNameToQString("-e" + GetDirectory("OpenMeasurement"))});
}

void TMainForm::FirstConvertMenuItemClick() {
  StartBesideProgram("krx2dd", {gui::Binder::FileNameToQString("-e" + GetDirectory("OpenMeasurement"))});
}

void TMainForm::LorbicItemClick() { StartBesideProgram("lorbic"); }

void TMainForm::LanguageMenuItemClick() { StartBesideProgram("wexla"); }

void TMainForm::Antwortenlschen1Click() {
  if (CurrentUserInterface().MessageBox(
          "Show questions again which have formerly been answered with 'always'/'never'?", "",
          MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES)
    ForgetRememberedAnswers();
}

void TMainForm::FileExecuteClick() {
  tFileDialog dialog;
  dialog.title = "Execute Script File";
  dialog.default_ext = "sxw";
  dialog.filter = "Script Files|*.sxw|All Files|*.*";
  dialog.initial_dir = GetDirectory("Script");
  if (CurrentUserInterface().OpenFileDialog(dialog)) RunScriptFile(dialog.file_name, "");
}

void TMainForm::EditVariablesMenuItemClick() {
  editor::TMDIChild* child = ActiveDocument();
  if (!child) return;
  bool forward = false;
  OpenVariablesEditor(*this, std::string(kVarEditCaption) + child->Caption(), "", 0, forward);
}

void TMainForm::UpdateAutoCalcSignals1Click() {
  editor::TMDIChild* child = ActiveDocument();
  if (!child) {
    CurrentUserInterface().ShowStatusText("Update AutoCalc Signals: open a document first.");
    return;
  }
  if (!child->core().ApplyChanges(child->document().Selected())) return;
  tAutoCalcServices services;
  services.find_document = [this](const std::string& file) -> Document* {
    editor::TMDIChild* found = FindDocumentWindow(file);
    return found ? &found->document() : nullptr;
  };
  CurrentUserInterface().ShowStatusText(AutoCalcRunText(RunAutoCalc(child->document().FileName, services)));
}

void TMainForm::WindowCascadeItemClick() { mdi_->cascadeSubWindows(); }
void TMainForm::WindowTileItemClick() { mdi_->tileSubWindows(); }

// Lines the minimised document windows up along the bottom of the area, left to right in the order
// they were opened; windows that are not minimised stay where they are.
void TMainForm::WindowArrangeItemClick() {
  int x = 0;
  int y = mdi_->viewport()->height();
  for (QMdiSubWindow* sub : mdi_->subWindowList(QMdiArea::CreationOrder)) {
    if (!sub->isMinimized()) continue;
    const QSize size = sub->size();
    if (x > 0 && x + size.width() > mdi_->viewport()->width()) {
      x = 0;
      y -= size.height();
    }
    sub->move(x, y - size.height());
    x += size.width();
  }
}

void TMainForm::UpdateWindowList() {
  QMenu* menu = Menu("WindowMenu");
  for (QAction* action : window_list_actions_) {
    menu->removeAction(action);
    action->deleteLater();
  }
  window_list_actions_.clear();
  const std::vector<editor::TMDIChild*> windows = DocumentWindows();
  if (windows.empty()) return;
  window_list_actions_.push_back(menu->addSeparator());
  editor::TMDIChild* active = ActiveDocument();
  int number = 1;
  for (editor::TMDIChild* child : windows) {
    QString caption = gui::Binder::SuiteTextToQString(child->Caption()).replace('&', "&&");
    if (number < 10) caption = QString("&%1 %2").arg(number).arg(caption);
    ++number;
    QAction* action = menu->addAction(caption);
    action->setCheckable(true);
    action->setChecked(child == active);
    QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    connect(action, &QAction::triggered, this, [this, sub] {
      if (sub) {
        if (sub->isMinimized()) sub->showNormal();
        mdi_->setActiveSubWindow(sub);
      }
    });
    window_list_actions_.push_back(action);
  }
}

void TMainForm::WindowMinimizeItemClick() {
  QList<QMdiSubWindow*> subs = mdi_->subWindowList(QMdiArea::CreationOrder);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) (*it)->showMinimized();
}

void TMainForm::DisableHelpOverview() {
  QAction* overview = Item("HelpOverviewItem");
  overview->setEnabled(false);
  overview->setStatusTip(Text("Not available: the help page \"") +
                         gui::Binder::FileNameToQString(KoraxHelpPage(ProgramDataDirectory())) + Text("\" is not installed"));
}

void TMainForm::HelpOverviewItemClick() {
  // The item goes when its page is missing; a page the desktop cannot show is reported.
  const std::string page = KoraxHelpPage(ProgramDataDirectory());
  if (!FileExists(page)) {
    DisableHelpOverview();
    return;
  }
  ShowWithDesktop(page, "The help page", nullptr);
}

}  // namespace qv::app
