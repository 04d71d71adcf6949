// The chart window: a document's measurements in a chart control with its slot header, a hidden
// legend for reports, an info line for scripts and a status bar of three panels (the cursor readout's
// value and position panels and the online state). It is a top-level window of its own, which the
// main window shows modally in its place; the document it edits comes with its constructor and is
// marked modified by the window's edits. Its rules sit in the rooms below: the chart
// document, the views, the settings and the close query (document/).
//
// Controls by object name: "MainMenu" with the menus "Ansicht1" (Diagram), "Bearbeiten1" (Edit, with
// the submenus "Signal1", "CurveMenuItem" and "Achse1"), "Darstellung2" (View: the view entries,
// "ViewMenuBreak", "StartViewMenuItem", "SaveViewMenuItem"), "Cursor2", "RecordMenu", "ScriptMenuItem"
// (hidden), "HelpItem1"; every item carries its own object name (MenuItem finds it). Items whose
// command is connected elsewhere start disabled and are enabled where it is connected. "InfoPanel";
// "ClientPanel" with the chart
// "Chart", the "Splitter" and "SlotPanel" with the slot header "Slots"; the hidden "Legend";
// "StatusBar" with the panels "StatusPanel0" .. "StatusPanel2".
#pragma once

#include <QWidget>
#include <functional>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chart/qt/chart_widget.h"
#include "chart/qt/slot_header_widget.h"
#include "chartwin/window/chart_commands.h"
#include "chartwin/document/chart_document.h"
#include "chartwin/document/chart_views.h"
#include "chartwin/document/chart_window_core.h"
#include "chartwin/report/report_jobs.h"
#include "chartwin/window/qt/chart_services.h"
#include "chartwin/report/qt/report_kit_qt.h"
#include "model/device/device.h"
#include "model/document/document.h"

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTimer;

namespace qv::chartwin {

class ChartWindowTools;
class ChartSound;
class OnlineChart;
class OnlineLogger;
class TMiniChartForm;

class TKoraxChartForm : public QWidget, public ChartCommandHost {
 public:
  // document: the document window's document, whose measurements and views the window shows.
  TKoraxChartForm(Document& document, std::string document_caption, ChartWindowServices& services,
                  QWidget* parent = nullptr);
  ~TKoraxChartForm() override;

  tKoraxChart& ChartDocument() { return *document_; }
  ChartViews& Views() { return *views_; }
  chart::ChartWidget& ChartControl() { return *chart_; }
  chart::SlotHeaderWidget& SlotControl() { return *slots_; }
  chart::LegendWidget& Legend() { return *legend_; }
  tKoraxChartTimeLine* TimeLine() const { return time_line_; }
  Document& document() { return document_model_; }

  // Makes the window an online chart of the measurement (the document's) for the device (null, or
  // offline_source, for a chart without a logger), streaming through the logger.
  OnlineChart& SetOnlineSource(tMeasurement& measurement, tDevice* device, bool offline_source,
                               std::unique_ptr<OnlineLogger> logger);
  OnlineChart* Online() const { return online_.get(); }
  ChartWindowServices& Services() { return services_; }
  // Status panels 0 to 2 (1: the recording buffer while online, 2: the online state).
  void SetStatusText(int panel, const std::string& text);
  std::string StatusText(int panel) const;

  void HideRecordMenu();
  void RemoveMainMenu();
  void UpdateCaption();
  void SetFileName(const std::string& name) { file_name_ = name; }
  const std::string& FileName() const { return file_name_; }
  int32_t State() const { return commands_->State; }
  // The view entries of the View menu, from the document's views.
  void BuildViewMenu();
  QMenu* ViewMenu() const { return view_menu_; }
  // A main-menu item by its object name; null without a main menu or when there is no such item.
  QAction* MenuItem(const char* name) const;
  const std::string& ScriptMenuFile() const { return script_menu_file_; }

  // The command entry: values[0] is the command code; the result starts as the number 0.
  void ScriptCommand(const pcVariable* values, uint32_t count, pcVariable* result);
  ChartCommands& Commands() { return *commands_; }
  void ShowInfoPanel() const;
  // The script's event function, called with one array; set by the script module.
  std::function<double(const pcVariable* array)> ScriptEvent;
  // Calls another function of that script (the per-state sample functions) with one argument.
  std::function<double(uint32_t function, const pcVariable* argument)> ScriptCall;

  // ChartCommandHost
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  std::string InfoText() const override;
  void SetInfoText(const std::string& text) override;
  void Close() override;
  void SetScriptMenu(const std::string& caption, const std::vector<std::string>& items) override;
  // Marks the document the window edits modified.
  void SetDocumentModified() override;
  // Drops the recording taken over (after it was saved or discarded): its data go, cursor mode ends,
  // the overview lets go of it and the window is online again.
  void DetachData() override;
  bool SaveDocument(const std::string& file_name) override;
  double CallScriptEvent(const pcVariable* array) override;
  void Redraw() override;
  double Connect() override;
  bool SetOnlineState(int32_t state) override;
  bool StartPick(int64_t signal_index) override;
  std::vector<double> SampleValues() const override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  class PanelLabel;
  void BuildMenus();
  void ApplySettings(const ChartSettings& settings);
  void BuildRecordMenu();
  void RecSettingsItemClick();
  void HelpItemClick();
 public:
  // F9: cursor mode on or off; switched on, the selected signal's curve gets cursor 0 in the middle.
  void CursorMenuItemClick();
  // The marker menu of the selected slot's signal at the single cursor (key M).
  void ShowMarkerMenu();
  QMenu* MarkerMenu() const { return marker_menu_; }
  // Ctrl+F4: closes this window and then the main window's active document window, or neither.
  void CloseFileItemClick();
  // The window's own keys (virtual key code and shift bits); true when consumed.
  bool FormKeyDown(int& key, unsigned shift);
  // The save-or-discard dialog of the recording shown.
  void SaveMenuItemClick();
  // Statistics between the two cursors (Cursor > Statistics, key S): a message with the figures, or
  // for a GPS track the fitted circle drawn into the chart and its radius in the status bar. The menu
  // item (tell_why) says what is missing when the cursors do not mark a range; the key stays silent.
  void StatisticMenuItemClick(bool tell_why = false);
  // A chart menu entry: ">TractionPower " and a section of the definition file named by the argument
  // evaluates driving tests; a script file runs; anything else is opened by the desktop.
  void RunEvaluation(const std::string& command, const std::string& argument);
  // The signal slot services and Diagram > "Export visible range" (chart_tools.cpp).
  void WireTools();
  void Messwerteexportieren1Click();
  ChartWindowTools* Tools() const { return tools_; }
  // The property dialogs (property_commands.cpp). The slot properties of the selected slot, opened
  // on a page (Default: the dialog's first); the diagram properties. The axis popup selects its
  // signal's slot and runs the Axis page's item (chart_popups.cpp).
  enum class SlotPage { Default, Signal, Curve, Axis, Marker };
  void ConnectPropertyDialogs();
  void SlotPropertyMenuItemClick(SlotPage page);
  void ChartPropertyMenuItemClick();
  // The sound commands of the Curve menu (made on first use).
  ChartSound& Sound();
  // View > Save... (the saved views dialog) and Diagram > Overview Window, and the overview itself.
  void WireViewsAndOverview();
  void SaveViewItemClick();
  // After the dialog changed the views: the current layout goes into the view of that name (none
  // when empty), the View menu is built anew and the document is marked modified.
  void ViewsChanged(const std::string& stored_name);
  void OverviewMenuItemClick();
  TMiniChartForm* Overview() const { return overview_; }

  // The popup menus of the slot headers, the plot and the axes ("Properties..." each, standing for
  // the main menu's properties items), Diagram > "&Variables..." and the layout handlers.
  void ConnectPopupMenus();
  QMenu* SlotMenu() const { return slot_menu_; }
  QMenu* ChartMenu() const { return chart_menu_; }
  QMenu* AxisMenu() const { return axis_menu_; }
  // The variables editor on the document's variables, this window hidden meanwhile.
  void Variablen1Click();
  void StatusBarResize();
  void SplitterMoved();
  // While the window closes and offers to save its recording.
  bool Closing() const { return closing_; }
  // Shows in the status bar how far the chart's worker has read the measurements' data, until it is
  // all in memory, and tells the user of data files that could not be read whole (chart_data_read.cpp).
  void WatchDataRead();
  // A command that draws pages (a printout, the preview, the layout designer's picture) on the layout
  // file: runs at once when all of the data are read, no menu being open. Otherwise it returns at once
  // and the command runs later from the event loop: the rest of the data is read on a thread of its
  // own while the window goes on taking input (keys, clicks, paints, menus), shown or minimised, the
  // status bar saying how far the read is. The command is dropped when the window closes meanwhile,
  // or when another one waits already. It draws its pages' curves later: a printout has them drawn
  // while its dialog is open (DrawPagesAhead, then WaitForPages once it is confirmed), a preview or
  // the designer shows its pages before them (DrawShownPagesLater).
  void RunWhenPageReady(const std::string& layout_file, std::function<void(const std::string&)> command);
  // A command waits for the read (RunWhenPageReady), or its pages for their curves.
  bool WaitingForPage() const { return page_wait_ != nullptr; }
  // Has the chart's worker draw the curves of the layout file's pages ahead, the status bar following.
  void DrawPagesAhead(const std::string& layout_file);
  // Waits until the curves DrawPagesAhead has drawn are ready for the chart as it stands, beside the
  // window's thread (its wait window takes the keys); false when the window closes first, the user
  // stops the wait or it reaches its bound.
  bool WaitForPages();
  // Pages shown now leave out the curves not drawn ahead for their areas; the chart's worker then
  // draws those, input or not, and the pages are shown again with them, the status bar following.
  // Ends with EndShownPages.
  void DrawShownPagesLater();
  void EndShownPages();
  // All of the data are read and no menu is open.
  bool PageDataReady() const;

  // Reports: Diagram > "Preview..." and "Print...", Edit > "Layout..." and the script's design and
  // print commands, on the layout file PreparePrintData names ("default.lbl" in the "Data" directory,
  // or the text the script's event 1219 answers).
  void WireReportItems();
  std::string PreparePrintData();
  void DesignLayout(const std::string& file) override;
  void PrintChart(const std::string& file) override;
  void PreviewChart(const std::string& file);
  ReportJobs& Reports();
  QtReportKit& ReportLayer();
  // The event function for events whose answer may be a text: true, with the text, when it is one.
  std::function<bool(const pcVariable* array, std::string* text)> ScriptTextEvent;

 private:
  void AddViewEntries(QMenu* menu, QAction* before, const std::vector<ViewMenuEntry>& entries);
  QAction* AddPopupItem(QMenu* menu, const char* name, const char* main_item, std::function<bool()> before = {});
  // Selects the slot of the signal behind the axis the axis menu was opened on.
  bool SelectPopupAxisSlot();
  void FillCloseQuery(ChartCloseQuery& query);
  void WireStatistics();

  Document& document_model_;
  std::string document_caption_;
  std::string caption_;  // the title's text
  ChartWindowServices& services_;
  QMenuBar* main_menu_ = nullptr;
  QMenu* record_menu_ = nullptr;
  QMenu* view_menu_ = nullptr;
  QAction* view_menu_break_ = nullptr;
  QLabel* info_panel_ = nullptr;
  // A drawing object's area on a page, in the report layer's units (0.1 mm, 254 to the inch).
  static constexpr int kPageDpi = 254;
  struct PageArea {
    chart::ChartWidget* chart;
    QSize size;
  };
  std::vector<PageArea> PageAreasOf(const std::string& layout_file);
  // Has the chart's worker draw the areas' curves ahead, one after the other; true once all are drawn.
  // share: how far the area being drawn is.
  bool PageAreasDrawn(const std::vector<PageArea>& areas, double* share);
  // The areas drawn ahead are still what the chart draws there; those that are not are forgotten
  // (share 0). Lays the areas out, which ends the screen's curve layer.
  bool PageAreasCurrent(const std::vector<PageArea>& areas, double* share);

  chart::ChartWidget* chart_ = nullptr;
  chart::SlotHeaderWidget* slots_ = nullptr;
  chart::LegendWidget* legend_ = nullptr;
  QStatusBar* status_bar_ = nullptr;
  std::unique_ptr<PanelLabel> panels_[2];
  QLabel* status_labels_[3] = {};
  std::unique_ptr<tKoraxChart> document_;
  std::unique_ptr<ChartViews> views_;
  std::unique_ptr<ChartCommands> commands_;
  std::unique_ptr<OnlineChart> online_;
  QMenu* script_menu_ = nullptr;
  QMenu* marker_menu_ = nullptr;
  tKoraxChartTimeLine* time_line_ = nullptr;
  std::string file_name_;
  std::string script_menu_file_;
  ChartWindowTools* tools_ = nullptr;
  void ConnectSoundCommands();
  std::shared_ptr<ChartSound> sound_;
  QMenu* slot_menu_ = nullptr;
  QMenu* chart_menu_ = nullptr;
  QMenu* axis_menu_ = nullptr;
  bool closing_ = false;
  TMiniChartForm* overview_ = nullptr;
  class ReportLink;
  std::shared_ptr<ReportLink> report_;
  // tick: from the timer that follows the read during a paint.
  void ShowDataRead(bool tick);
  // The status bar's first panel shows the data read; the cursor readout waits behind it.
  bool data_read_shown_ = false;
  QTimer* data_read_timer_ = nullptr;
  chart::TQvMessageClient data_read_started_, data_read_finished_;
  // After a screen paint: tells the user once of each measurement whose data file could not be read
  // whole (its curves end where the reads failed).
  void TellReadFailures();
  chart::TQvMessageClient read_failures_;
  // The command waiting for its page, with the read on its own thread; the timer follows both.
  struct PageWait {
    std::string file;
    std::function<void(const std::string&)> command;
    std::vector<PageArea> areas;
    std::atomic<bool> stop{false};
    std::thread reader;
    double share = 0;
    int ticks = 0;
    // Pages shown before their curves (DrawShownPagesLater); redraw: areas were left without curves
    // since they were last shown again.
    bool shown = false;
    bool redraw = false;
    // WaitForPages waits for the areas, which are then ready.
    bool waited_for = false;
    bool ready = false;
  };
  std::unique_ptr<PageWait> page_wait_;
  QTimer* page_wait_timer_ = nullptr;
  // The status bar says what is waited for, and the timer follows the wait from now on.
  void StartPageWaitTicks();
  void PageWaitTick();
  void ShowPageWait();
  // dropped: the command does not run, and what was drawn ahead for it goes.
  void EndPageWait(bool dropped);
  // The areas the pages shown (DrawShownPagesLater) left without curves since the last call, and
  // those pages shown again.
  std::vector<PageArea> TakeAreasShownWithoutCurves();
  void RedrawShownPages();
  // The pages' curves drawn for a report command go with it, and the screen's curve layers, held
  // back for the page, go on.
  void ForgetPageCurves();
};

// Opens the online chart of an online measurement of the document (made by CreateOnlineMeasurement
// from the device's chosen signals), a window of its own that the caller shows: the measurement
// records the window, which connects to the logger (logger; null: the device manager's, checked
// through the services) and goes online. When no sample request can hold all of the signals, the
// measurement is made again from those it can hold and the window tries once more. offline_source:
// the device could not be programmed; the window opens without a connection. Null when the window
// did not go online and is no offline-source window; the online measurement has then left the
// document again, whose modified flag stays as it was. error receives why when the device cannot
// be shown online at all (no counter to number its samples); unreachable receives why when the
// logger could not be opened or could not start streaming (what ended, and View > Diagram (F4) as
// the way back).
std::unique_ptr<TKoraxChartForm> OpenOnlineChart(Document& document, const std::string& document_caption,
                                                 tMeasurementNode& measurement, tDevice& device, bool offline_source,
                                                 ChartWindowServices& services,
                                                 std::unique_ptr<OnlineLogger> logger = nullptr,
                                                 std::string* error = nullptr, std::string* unreachable = nullptr);

// Opens the offline chart of a document's measurement (index), or of all its measurements together
// (index < 0), a window of its own that the caller shows. Null when the document has no such
// measurement. A large measurement's data is read by the chart's worker once the window shows.
std::unique_ptr<TKoraxChartForm> OpenOfflineChart(Document& document, const std::string& document_caption, int index,
                                                  ChartWindowServices& services);

}  // namespace qv::chartwin
