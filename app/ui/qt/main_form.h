// KORAX's main window: the frame of the document windows (TMDIChild in a QMdiArea), the main menu,
// the hidden tool bar and the status bar. Its rules live in MainWindowPresenter; this form builds
// the menu tree (every item a QAction named like the item), shows the presenter's enabling and runs
// the commands. The device manager's notification (event 0x9000 from the client library) refreshes
// the device lists.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/exchange/document_export.h"
#include "app/ui/device_calibration.h"
#include "deviceops/paramfile/program_device.h"
#include "app/ui/extension_menus.h"
#include "app/ui/main_window_presenter.h"
#include "chartwin/window/qt/chart_services.h"
#include "editor/window/qt/document_window.h"

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;

namespace qv {
class DeviceSettingsImport;
class DriverDirectory;
class TreeNode;
}

namespace qv::app {

// The message number of the device manager's change notification, and of the chart request.
inline constexpr int kDeviceManagerNotification = 0x9000;
inline constexpr int kChartRequest = 0x9001;

class TMainForm : public QMainWindow, public editor::MainWindowServices, public chartwin::ChartWindowServices {
  Q_OBJECT

 public:
  // drivers: the add-device dialog's driver and device lists (may be null, as in batch mode).
  TMainForm(std::function<bool()> script_mode, DriverDirectory* drivers = nullptr, QWidget* parent = nullptr);
  ~TMainForm() override;

  MainWindowPresenter& presenter() { return presenter_; }
  QMdiArea* MdiArea() const { return mdi_; }
  // The menu item (or tool button action) of that name; null for an unknown name.
  QAction* Item(const std::string& name) const;
  QMenu* Menu(const std::string& name) const;

  // Opens or creates a document window; null when the file cannot be read (after the message box).
  editor::TMDIChild* OpenDocument(const std::string& name, bool reuse);
  // OpenDocument with reuse; a new document (empty name) also gets the add-device command.
  void CreateDocument(const std::string& name);
  // The first document window whose file name equals the name exactly: on Linux, names that differ
  // in letter case are different files, so they are different documents.
  editor::TMDIChild* FindDocumentWindow(const std::string& name) const;
  bool CloseDocumentWindow(const std::string& name);
  editor::TMDIChild* ActiveDocument() const;
  std::vector<editor::TMDIChild*> DocumentWindows() const;

  void UpdateMenuItems();
  void UpdateClosedFilesMenu();

  // Reads the converter definitions of the folder and appends the report converters to Tools >
  // Convert Files (the program's own folder at creation).
  void LoadConverters(const std::string& folder);
  const std::vector<ConvertFileItem>& Converters() const { return converters_; }
  // Adds the entries of the menu file's section "Main" to the menu from the position on.
  void AddIniMenuItems(const std::string& menu_file, QMenu* parent, int position);
  const std::deque<MainMenuExtraItem>& ExtraItems() const { return extra_items_; }

  // The add-device dialog that documents open for an insert on "Devices" (none in batch mode).
  void SetAddDeviceDialog(AddDeviceDialog* dialog) { add_device_dialog_ = dialog; }
  // Programs the device of the node (or the document's first device); true when it was programmed,
  // or was unchanged since its last programming and allow_skip let it be skipped. activate_unused:
  // every named input is recorded, whatever the device's "Activate unused input signals" says.
  bool ProgramDevice(editor::TMDIChild& child, TreeNode* node, bool allow_skip, bool activate_unused = false,
                     ProgrammingCommand command = ProgrammingCommand::kProgramDevice);
  // The document whose device's search before programming runs beside the window, or null.
  editor::TMDIChild* DeviceSearchDocument() const { return device_search_document_; }
  // Calibrates the device of the node (or the document's first device) after programming it (an
  // unchanged device is skipped); true when the calibration dialog closed with OK. interactive: the
  // dialog offers to program the device again with the new values.
  bool CalibrateDevice(editor::TMDIChild& child, TreeNode* node, bool interactive);
  // Creates the calibration dialog: the "Calibrate Signals" window over the device manager when the
  // window has the add-device lists. While it is empty calibration ends after the programming with
  // false.
  std::function<std::unique_ptr<CalibrationDialog>()> CreateCalibrationDialog;

  // Imports measurement blocks into the active document (from a ".krx" document).
  void MeasurementImportItemClick();

  // Run when New has opened a document: the add-device dialog (installed by the program).
  std::function<void()> AddDeviceCommand;
  // The device lists of the active document follow the device manager's table; the notification
  // names the configuration handle it reports.
  std::function<void(editor::TMDIChild&, uint32_t reported_config)> UpdateDevicePortList;

  // MainWindowServices
  void HelpOverview() override;
  void ShowChart() override;
  void AddClosedFile(const std::string& file_name) override;
  bool InScriptMode() const override { return presenter_.InScriptMode(); }
  int DocumentWindowCount() const override;

  // ChartWindowServices
  bool ScriptMode() const override { return InScriptMode(); }
  void AddChartMenuItems(const std::string& menu_file, QMenu* menu, const void* owner) override;
  void RemoveChartMenuItems(const void* owner) override;
  bool FileOpenElsewhere(const std::string& file) override;
  std::string OtherDocumentWindowOn(const std::string& file_name, const Document& document) const override;
  bool PortListedFor(const std::string& port, const std::string& device_id) override;
  bool LoggerNameCompatible(const std::string& logger_name, const std::string& device_id) override;
  void CloseActiveDocument() override;
  void ParseChannelTable(const std::string& block, std::vector<chartwin::ChannelCalibration>& records) override;
  void EditVariables(Document& document, const std::string& document_caption) override;
  void RunMenuScript(const std::string& file) override;

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  QAction* AddItem(QMenu* menu, const char* name, const char* caption, const char* shortcut = nullptr,
                   const char* hint = nullptr);
  void Connect(const char* name, void (TMainForm::*handler)());
  // Disables the item that starts the program beside KORAX while that program is missing; its
  // status tip then gives the reason.
  void DisableWithoutProgram(const char* item, const char* program);
  void ShowView();
  // Runs the windows until ended() holds while Program Device searches the logger id of the document:
  // keys and clicks are answered, Esc stops the search (false), and the document stays open and
  // unchanged (its window disabled, what would close it disabled or refused with the reason).
  bool WaitForDeviceSearch(editor::TMDIChild& child, const std::string& id, const std::function<bool()>& ended);

  // Commands.
  void FileNewItemClick();
  void FileOpenItemClick();
  void FileSaveItemClick();
  void FileSaveAsItemClick();
  void FileCloseItemClick();
  void FileOpenMeasurementItemClick();
  void FileImportItemClick();
  void FileExportItemClick();
  void GerteManager1Click();
  void ProgramDeviceItemClick();
  void CalibrateDeviceItemClick();
  void CopyToCFCardItemClick();
  void ReadFromCFCardItemClick();
  void Gertesuchen1Click();
  void Messungauslesen1Click();
  void Dateiarchivierung1Click();
  void FirstConvertMenuItemClick();
  void FileExitItemClick();
  void LorbicItemClick();
  void LanguageMenuItemClick();
  void Antwortenlschen1Click();
  void FileExecuteClick();
  void EditVariablesMenuItemClick();
  void UpdateAutoCalcSignals1Click();
  void WindowCascadeItemClick();
  void WindowTileItemClick();
  void WindowArrangeItemClick();
  void WindowMinimizeItemClick();
  // The active document window; while KORAX is not the active program (Qt then makes no subwindow
  // active), the one active last.
  editor::TMDIChild* DocumentWorkedIn() const;
  void HelpOverviewItemClick();
  void DisableHelpOverview();
  // Hands the file to the desktop's program for it; when the desktop has none, at once or once its
  // opener has ended, the error box names the file (what: its kind, "The file") and the item, when
  // given and still there, is disabled.
  void ShowWithDesktop(const std::string& file, const char* what, QAction* item);
  // The Window menu ends with one checkable entry per document window, the active one checked.
  void UpdateWindowList();
  void ConverterItemClick(size_t index);
  void ExtraMenuItemClick(QAction* item, size_t index);
  void AddIniMenuSection(const std::string& menu_file, const std::vector<MenuEntry>& entries, QMenu* parent,
                         int position);

  MainWindowPresenter presenter_;
  DriverDirectory* drivers_;
  QMdiArea* mdi_ = nullptr;
  // The document window active last, which stays the user's document while KORAX is not the active
  // program (Qt then makes no subwindow active).
  QPointer<QMdiSubWindow> last_active_;
  const void* menu_owner_ = nullptr;  // the chart window whose menu entries are being added
  std::map<std::string, QAction*> items_;
  std::map<std::string, QMenu*> menus_;
  std::vector<QAction*> closed_file_actions_;
  std::vector<QAction*> window_list_actions_;
  std::vector<ConvertFileItem> converters_;
  std::deque<MainMenuExtraItem> extra_items_;
  AddDeviceDialog* add_device_dialog_ = nullptr;
  // The import of stored device settings while its selection dialog is open: the device manager's
  // notification refills its "Import as" list.
  DeviceSettingsImport* running_import_ = nullptr;
  QPointer<editor::TMDIChild> device_search_document_;
  // What inserting on a document's "Measurement Blocks" runs.
  struct BlockImport : MeasurementImportCommand {
    TMainForm* form;
    explicit BlockImport(TMainForm* f) : form(f) {}
    void Execute(Document&) override { form->MeasurementImportItemClick(); }
  } block_import_{this};
  // Each document window's export command keeps its dialogs' state between uses.
  std::map<const QObject*, std::unique_ptr<DocumentExport>> exports_;
};

}  // namespace qv::app
