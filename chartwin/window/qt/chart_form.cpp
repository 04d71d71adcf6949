/*
 * Builds the window around a chart, with its menus, status bar, slot header and live recording,
 * and opens such a window on a device's logger or on stored measurements. The constructor makes
 * the widgets first and then the chart document, views and commands that work on them; the
 * destructor takes these down before the widgets they use. Clicks, keys and script commands end up
 * in the commands, the views or the online source, and changes of the recording state pass through
 * SetOnlineState. A window over stored data has no online source, and a window can lose its main
 * menu, so much of the code tests for null first. The two functions at the end create the window,
 * connect it to its data and give it to the caller.
 */
#include "chartwin/window/qt/chart_form.h"

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <algorithm>
#include <cmath>
#include <utility>
#include <QDateTime>
#include <QLocale>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include "chart/qt/qt_input.h"
#include "chartwin/window/chart_window_keys.h"
#include "chartwin/document/marker_menu.h"
#include "chartwin/online/online_live.h"
#include "chartwin/window/qt/chart_tools.h"
#include "chartwin/window/qt/online_chart.h"
#include "chartwin/overview/qt/overview_form.h"
#include "chartwin/online/qt/qdm_online_logger.h"
#include "chartwin/online/qt/recording_settings_form.h"
#include "chartwin/online/qt/save_measurement_form.h"
#include "model/ui/ui_services.h"
#include "gui/qt/binder.h"
#include "gui/qt/modal_display.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "platform/day_count_date.h"
#include "platform/paths.h"
#include "script/owned_variable.h"

namespace qv::chartwin {

void ChartWindowServices::ShowError(const std::string& text, const std::string& caption) {
  CurrentUserInterface().MessageBox(text, caption, MB_OK | MB_ICONERROR);
}

// A status-bar panel the chart document writes to.
class TKoraxChartForm::PanelLabel : public tStatusPanel {
 public:
  // hold: while set, the text is kept and shown later.
  PanelLabel(QLabel* label, const bool* hold) : label_(label), hold_(hold) {}
  // The base class gets the text whether it is held or not; while *hold_ is true just the label is
  // left alone. The flag is read anew at each call, and clearing it does not refresh the label by
  // itself.
  void SetText(const std::string& text) override {
    tStatusPanel::SetText(text);
    if (!*hold_) label_->setText(gui::Binder::SuiteTextToQString(text));
  }

 private:
  // Belongs to the status bar, its Qt parent, not to the panel.
  QLabel* label_;
  // Must outlive the panel: the window's data_read_shown_ for panel 0, a static false for panel 1.
  const bool* hold_;
};

namespace {

// The user's date and time of a day count, as the window shows it.
std::string LocaleDateTimeText(double days) {
  const CalendarDateTime when = FromDayCount(days);
  // Fractions of a second are not passed on. The user's short locale format decides the order of
  // the fields and how much of the time is shown.
  const QDateTime moment(QDate(when.year, when.month, when.day), QTime(when.hour, when.minute, when.second));
  return gui::Binder::SuiteTextFromQString(QLocale().toString(moment, QLocale::ShortFormat));
}

}  // namespace

// The menus have to be built before setMenuBar takes main_menu_, and the chart and slot header
// before the document that is given their addresses. The window goes on using the document and the
// services up to its destructor, so both must outlive it.
TKoraxChartForm::TKoraxChartForm(Document& document, std::string document_caption, ChartWindowServices& services,
                                 QWidget* parent)
    : QWidget(parent), document_model_(document), document_caption_(std::move(document_caption)), services_(services) {
  setObjectName("TKoraxChartForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenus();
  WireStatistics();
  ConnectPropertyDialogs();
  ConnectSoundCommands();
  WireReportItems();
  layout->setMenuBar(main_menu_);

  info_panel_ = new QLabel(this);
  info_panel_->setObjectName("InfoPanel");
  QFont bold = info_panel_->font();
  bold.setBold(true);
  bold.setPixelSize(15);
  info_panel_->setFont(bold);
  info_panel_->setMinimumHeight(33);
  info_panel_->setVisible(false);
  layout->addWidget(info_panel_);

  auto* client = new QSplitter(Qt::Vertical, this);
  client->setObjectName("ClientPanel");
  client->setHandleWidth(4);
  chart_ = new chart::ChartWidget(client);
  chart_->setObjectName("Chart");
  chart_->setMinimumHeight(120);  // the slot header never takes the chart's place
  auto* slot_panel = new QWidget(client);
  slot_panel->setObjectName("SlotPanel");
  auto* slot_layout = new QVBoxLayout(slot_panel);
  slot_layout->setContentsMargins(0, 0, 0, 0);
  slots_ = new chart::SlotHeaderWidget(slot_panel);
  slots_->setObjectName("Slots");
  slot_layout->addWidget(slots_);
  // Index 0 is the chart and index 1 the slot panel, in the order they became children of the
  // splitter. Extra height therefore goes to the chart. Handle 1 below is the bar between the two;
  // QSplitter keeps handle 0 hidden.
  client->setStretchFactor(0, 1);
  client->setStretchFactor(1, 0);
  client->handle(1)->setObjectName("Splitter");
  layout->addWidget(client, 1);
  // A child of the window but in no layout, so the layout neither places nor sizes it.
  legend_ = new chart::LegendWidget(this);
  legend_->setObjectName("Legend");
  legend_->SetChart(&chart_->Chart());

  status_bar_ = new QStatusBar(this);
  status_bar_->setObjectName("StatusBar");
  status_bar_->setSizeGripEnabled(false);
  // Minimum widths. Panel 0 is added with stretch 1 and takes the space left over, while the other
  // two get stretch 0.
  const int widths[3] = {200, 100, 100};
  QLabel* labels[3];
  for (int k = 0; k < 3; ++k) {
    labels[k] = new QLabel(status_bar_);
    labels[k]->setObjectName(QString("StatusPanel%1").arg(k));
    labels[k]->setMinimumWidth(widths[k]);
    if (k > 0) labels[k]->setAlignment(Qt::AlignCenter);
    status_bar_->addWidget(labels[k], k == 0 ? 1 : 0);
    status_labels_[k] = labels[k];
  }
  layout->addWidget(status_bar_);

  chart::TQvChart& chart = chart_->Chart();
  for (chart::TQvChartAxes* region : {chart.LeftAxes, chart.RightAxes, chart.TopAxes, chart.BottomAxes}) {
    region->MinSize = 400;
  }
  slots_->Control().Chart = &chart;
  // Both widgets can have the focus, so the window listens on both; eventFilter tells them apart
  // from other watched objects by these pointers.
  slots_->installEventFilter(this);
  chart_->installEventFilter(this);

  // The document is given the addresses of the chart and the slot control, and the views and
  // commands are built on the document. This order is reversed in the destructor.
  document_ = std::make_unique<tKoraxChart>(&chart, &slots_->Control());
  document_->Owner = this;
  views_ = std::make_unique<ChartViews>(*document_, document_model_.Views);
  commands_ = std::make_unique<ChartCommands>(*document_, *views_, *this);
  panels_[0] = std::make_unique<PanelLabel>(labels[0], &data_read_shown_);
  // Static because the panel keeps its address after the constructor has returned.
  static constexpr bool kNeverHeld = false;
  panels_[1] = std::make_unique<PanelLabel>(labels[1], &kNeverHeld);
  // Plain pointers into panels_. The destructor's body drops the document while panels_ still
  // exists, so they stay valid for as long as the document does.
  document_->ValuePanel = panels_[0].get();
  document_->PositionPanel = panels_[1].get();
  document_->DateTimeText = &LocaleDateTimeText;
  time_line_ = new tKoraxChartTimeLine(&chart);

  ApplySettings(ReadChartSettings());
  // The default menu file is a data file: in share/quorvik of the install.
  script_menu_file_ = ChartMenuFileName(ReadSettingString("Options", "ChartMenu"), ProgramDataDirectory());
  if (FileExists(script_menu_file_) && main_menu_ != nullptr) {
    // The file's entries follow the window's own menus in the menu bar; the holder keeps them alive.
    auto* added = new QMenu(this);
    added->setObjectName("ChartMenuFileEntries");
    // The window passes itself as the owner. The destructor hands the same pointer to
    // RemoveChartMenuItems, and RunChartMenuEntry turns it back into a form when an entry is
    // chosen.
    services_.AddChartMenuItems(script_menu_file_, added, this);
    for (QAction* action : added->actions()) main_menu_->addAction(action);
  }
  BuildViewMenu();
  UpdateCaption();
  WireTools();
  ConnectPopupMenus();
  WireViewsAndOverview();
}

TKoraxChartForm::~TKoraxChartForm() {
  // A command working on the window's worker ends before the measurements it reads go.
  if (tools_ != nullptr) tools_->StopCommand();
  // So does the read of a command waiting for its page.
  if (page_wait_ != nullptr) EndPageWait(true);
  // Has to run while the views, the document and the chart still exist, so it stands before the
  // resets below.
  views_->StoreStartView();
  // From here on no entry of the menu file may lead back to this window, since the owner pointer
  // is about to become invalid.
  services_.RemoveChartMenuItems(this);
  delete overview_;  // it follows the chart document: it goes first
  // The logger is closed and the poll stopped before the chart it draws into goes.
  online_.reset();
  // The chart document goes before the chart and the slot header it lives in.
  commands_.reset();
  // Like the commands, the views were built on *document_, so they go before it.
  views_.reset();
  document_.reset();
}

namespace {

// One menu item: object name, caption and shortcut; starts enabled and visible.
QAction* AddItem(QMenu* menu, const char* name, const char* caption, QKeySequence key = {}) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  // The object name is the key by which MenuItem() and findChild() find the item later. Changing a
  // name here makes those lookups return null without any error from the compiler.
  action->setObjectName(name);
  if (!key.isEmpty()) action->setShortcut(key);
  return action;
}

QAction* AddSeparator(QMenu* menu, const char* name) {
  QAction* separator = menu->addSeparator();
  separator->setObjectName(name);
  return separator;
}

QMenu* AddSubmenu(QMenu* menu, const char* name, const char* caption) {
  QMenu* sub = menu->addMenu(QString::fromUtf8(caption));
  sub->setObjectName(name);
  // The submenu and its action are two objects. Both carry the name, so a search for a QMenu finds
  // the one and a search for a QAction the other.
  sub->menuAction()->setObjectName(name);
  return sub;
}

}  // namespace

// Leaves its results in main_menu_, view_menu_, view_menu_break_, record_menu_ and script_menu_.
// RemoveMainMenu sets all five back to null, so a pointer added here has to be cleared there too.
void TKoraxChartForm::BuildMenus() {
  main_menu_ = new QMenuBar(this);
  main_menu_->setObjectName("MainMenu");
  auto menu = [this](const char* name, const char* caption) {
    QMenu* m = main_menu_->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
    return m;
  };
  // Items whose command is not wired below stay disabled until their command is connected.
  auto pending = [](QAction* action) { action->setEnabled(false); };

  QMenu* diagram = menu("Ansicht1", "&Diagram");
  pending(AddItem(diagram, "PreviewMenuItem", "Previe&w..."));
  pending(AddItem(diagram, "PrintMenuItem", "&Print...", QKeySequence(Qt::CTRL | Qt::Key_P)));
  pending(AddItem(diagram, "Variablen1", "&Variables..."));
  QAction* overview = AddItem(diagram, "OverviewMenuItem", "&Overview Window", QKeySequence(Qt::ALT | Qt::Key_F2));
  overview->setCheckable(true);
  pending(overview);
  AddSeparator(diagram, "N4");
  pending(AddItem(diagram, "Messwerteexportieren1", "&Export visible range..."));
  AddSeparator(diagram, "N2");
  QAction* close_file = AddItem(diagram, "CloseFileItem", "C&lose File", QKeySequence(Qt::CTRL | Qt::Key_F4));
  connect(close_file, &QAction::triggered, this, [this] { CloseFileItemClick(); });
  QAction* close_window = AddItem(diagram, "CloseMenuItem", "&Close", QKeySequence(Qt::ALT | Qt::Key_F4));
  connect(close_window, &QAction::triggered, this, [this] { Close(); });

  QMenu* edit = menu("Bearbeiten1", "&Edit");
  QMenu* signal = AddSubmenu(edit, "Signal1", "&Signal");
  // The elements of a braced list are evaluated from left to right, so the items enter the menu in
  // the order written. They can be found by name but start invisible.
  for (QAction* hidden : {AddItem(signal, "MoveZeroMenuItem", "Set to zero"), AddSeparator(signal, "N13"),
                          AddItem(signal, "HideSlotMenuItem", "&Hide slot"),
                          AddItem(signal, "ShowSlotsMenuItem", "&Show all slots"),
                          AddItem(signal, "MoveSlotLeftMenuItem", "Move slot &left"),
                          AddItem(signal, "MoveSlotRightMenuItem", "Move slot &right"), AddSeparator(signal, "N7")})
    hidden->setVisible(false);
  pending(AddItem(signal, "SignalPropertyMenuItem", "&Properties...", QKeySequence(Qt::ALT | Qt::Key_Return)));
  QMenu* curve = AddSubmenu(edit, "CurveMenuItem", "&Curve");
  QAction* curve_visible = AddItem(curve, "CurveVisibleMenuItem", "&Visible");
  curve_visible->setVisible(false);
  curve_visible->setEnabled(false);
  AddSeparator(curve, "N11")->setVisible(false);
  pending(AddItem(curve, "PlaySoundMenuItem", "Play Sound", QKeySequence(Qt::SHIFT | Qt::Key_F5)));
  pending(AddItem(curve, "PlaySoundAgainMenuItem", "Play Sound again", QKeySequence(Qt::SHIFT | Qt::Key_F6)));
  pending(AddItem(curve, "StopSoundMenuItem", "Stop playing Sound", QKeySequence(Qt::SHIFT | Qt::Key_F7)));
  pending(AddItem(curve, "ExportSoundMenuItem", "Save Sound..."));
  QAction* repeat = AddItem(curve, "RepeatSoundMenuItem", "Repeat Sound");
  repeat->setCheckable(true);
  repeat->setChecked(true);
  pending(repeat);
  AddSeparator(curve, "N6");
  pending(AddItem(curve, "CurvePropertyMenuItem", "&Properties..."));
  QMenu* axis = AddSubmenu(edit, "Achse1", "&Axis");
  for (QAction* hidden : {AddItem(axis, "AxisVisibleMenuItem", "&Visible"), AddSeparator(axis, "N15"),
                          AddItem(axis, "MoveAxisLeftMenuItem", "Move &left"),
                          AddItem(axis, "MoveAxisRightMenuItem", "Move &right"), AddSeparator(axis, "N10")})
    hidden->setVisible(false);
  pending(AddItem(axis, "AxisPropertyMenuItem", "&Properties..."));
  AddSeparator(edit, "N9");
  pending(AddItem(edit, "Eigenschaften2", "&Diagram..."));
  pending(AddItem(edit, "LayoutMenuItem", "&Layout...", QKeySequence(Qt::CTRL | Qt::Key_L)));

  view_menu_ = menu("Darstellung2", "&View");
  // The border between the document's views and the fixed items: BuildViewMenu replaces what
  // stands above this separator and leaves the rest alone.
  view_menu_break_ = AddSeparator(view_menu_, "ViewMenuBreak");
  QAction* start = AddItem(view_menu_, "StartViewMenuItem", "&Default View");
  connect(start, &QAction::triggered, this, [this] {
    views_->ApplyStartView();
    chart_->update();
  });
  pending(AddItem(view_menu_, "SaveViewMenuItem", "&Save...", QKeySequence(Qt::Key_F2)));

  QMenu* cursor = menu("Cursor2", "&Cursor");
  QAction* cursor_mode = AddItem(cursor, "CursorMenuItem", "&Cursor mode", QKeySequence(Qt::Key_F9));
  cursor_mode->setCheckable(true);
  connect(cursor_mode, &QAction::triggered, this, [this] { CursorMenuItemClick(); });
  pending(AddItem(cursor, "StatisticMenuItem", "&Statistics"));

  record_menu_ = menu("RecordMenu", "&Recording");
  BuildRecordMenu();
  script_menu_ = menu("ScriptMenuItem", "Script-Menu");
  // Stays hidden until SetScriptMenu gives it a caption.
  script_menu_->menuAction()->setVisible(false);
  QAction* help = AddItem(menu("HelpItem1", "&Help"), "HelpItem", "&Keyboard layout");
  connect(help, &QAction::triggered, this, [this] { HelpItemClick(); });
}

// Gives null when the menu bar was removed as well as when no item has the name, so callers have
// to test the result. The search goes down through the submenus.
QAction* TKoraxChartForm::MenuItem(const char* name) const {
  if (main_menu_ == nullptr) return nullptr;
  return main_menu_->findChild<QAction*>(name);
}

// Start, Break, Stop and Save begin disabled, Online and Settings enabled. The Start handler swaps
// itself for Stop once recording has begun; the other switches are not made in these handlers.
void TKoraxChartForm::BuildRecordMenu() {
  auto item = [this](const char* name, const char* caption, QKeySequence key, bool enabled) {
    QAction* action = record_menu_->addAction(QString::fromUtf8(caption));
    action->setObjectName(name);
    if (!key.isEmpty()) action->setShortcut(key);
    action->setEnabled(enabled);
    return action;
  };
  QAction* online = item("OnlineMenuItem", "&Online", {}, true);
  online->setCheckable(true);
  // A failed attempt shows the error box just when the click meant to go online, an online source
  // exists and no event function is attached to it. Without a source, SetOnlineState returns false
  // and nothing is shown.
  connect(online, &QAction::triggered, this, [this, online] {
    // The check mark follows the state, not the click.
    const bool was_online = State() != OnlineState::Offline;
    // Qt has already flipped the mark of a checkable item when triggered arrives. Example:
    // offline, the click has set the mark, was_online is false, so the mark is cleared again
    // before the attempt to go online.
    online->setChecked(was_online);
    // Going online that fails says why (what ended) and what brings the logger back.
    if (!SetOnlineState(was_online ? OnlineState::Offline : OnlineState::Online) && !was_online && online_ != nullptr &&
        !online_->HasEventFunction())
      Services().ShowError(online_->Session().OnlineFailureText(OnlineWayBack::kRecordingOnline), "Online");
  });
  QAction* record = item("RecMenuItem", "&Start", QKeySequence(Qt::Key_F5), false);
  connect(record, &QAction::triggered, this, [this, record] {
    if (SetOnlineState(OnlineState::Recording)) {
      record->setEnabled(false);
      if (QAction* stop = findChild<QAction*>("StopMenuItem")) stop->setEnabled(true);
    }
    // The window's key handling hangs on the event filter of slots_ and chart_, so the focus goes
    // back to one of them after a menu click.
    slots_->setFocus();
  });
  QAction* pause = item("PauseMenuItem", "&Break", QKeySequence(Qt::Key_F6), false);
  connect(pause, &QAction::triggered, this, [this] {
    // With InterruptCurves off the click has no effect, even when the item is enabled. The option
    // is read at the click, so a change in the settings counts at once.
    if (document_model_.RecordingOptions.InterruptCurves) SetOnlineState(OnlineState::Break);
  });
  QAction* stop = item("StopMenuItem", "S&top", QKeySequence(Qt::Key_F7), false);
  connect(stop, &QAction::triggered, this, [this] {
    // The result is not read from the return value but from State() afterwards: Online means the
    // window stays as it is, and any other state is taken to Offline.
    SetOnlineState(OnlineState::Stopped);
    // Nothing recorded: the window stays online, saying "Stopped", ready for the next Start.
    if (State() != OnlineState::Online) SetOnlineState(OnlineState::Offline);
    slots_->setFocus();
    // The save dialog follows Stop by itself if the Save item is enabled at this point. The
    // handler reads that state but does not set it, so the test has to come after the state
    // changes above.
    if (QAction* save_item = findChild<QAction*>("SaveMenuItem"); save_item != nullptr && save_item->isEnabled()) {
      SaveMenuItemClick();
    }
  });
  record_menu_->addSeparator();
  QAction* save = item("SaveMenuItem", "S&ave/Discard...", QKeySequence(Qt::CTRL | Qt::Key_S), false);
  connect(save, &QAction::triggered, this, [this] { SaveMenuItemClick(); });
  QAction* settings = item("RecSettingsItem", "S&ettings...", {}, true);
  connect(settings, &QAction::triggered, this, [this] { RecSettingsItemClick(); });
}

namespace {

// The save dialog's link to the chart window and the program's file dialogs and message boxes.
class ChartSaveHost : public SaveRecordingHost {
 public:
  // Keeps references only, and lives on the stack of SaveMenuItemClick for as long as the dialog
  // runs.
  ChartSaveHost(TKoraxChartForm& form, ChartWindowServices& services) : form_(form), services_(services) {}
  // Returns nothing when the user cancels. The file dialog itself asks before an existing file is
  // chosen, because overwrite_prompt is set.
  std::optional<std::string> AskFile(const std::string& folder) override {
    tFileDialog dialog;
    dialog.title = "Save Measurement";
    dialog.filter = "KORAX Files (*.krx)|*.krx";
    dialog.default_ext = "krx";
    dialog.file_name = "*.krx";
    dialog.initial_dir = folder;
    dialog.overwrite_prompt = true;
    if (!CurrentUserInterface().SaveFileDialog(dialog)) return std::nullopt;
    return dialog.file_name;
  }
  void Error(const std::string& text, const std::string& caption) override {
    CurrentUserInterface().MessageBox(text, caption, MB_OK | MB_ICONERROR);
  }
  bool Confirm(const std::string& text, const std::string& caption) override {
    return CurrentUserInterface().MessageBox(text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  bool OpenElsewhere(const std::string& file) override {
    return services_.FileOpenElsewhere(file);
  }
  bool SaveDocument(const std::string& file) override { return form_.SaveDocument(file); }
  void SetFileName(const std::string& file) override {
    // UpdateCaption builds the title from the file name, so the name has to be set first.
    form_.SetFileName(file);
    form_.UpdateCaption();
  }
  void DetachData() override { form_.DetachData(); }

 private:
  TKoraxChartForm& form_;
  ChartWindowServices& services_;
};

}  // namespace

// Does nothing without an online source, as there is no recorded measurement to offer. ExecModal
// returns when the dialog has ended, which is why the host and the dialog can be local objects.
// closing_ tells the dialog that it was opened while the window is being closed.
void TKoraxChartForm::SaveMenuItemClick() {
  if (online_ == nullptr) return;
  ChartSaveHost host(*this, services_);
  TSaveMeasurementForm dialog(host, online_->Measurement(), this);
  if (closing_) dialog.SetClosing();
  gui::ExecModal(dialog);
  slots_->setFocus();
}

void TKoraxChartForm::RecSettingsItemClick() {
  tOnlineRecordingOptions& s = document_model_.RecordingOptions;
  // The order of the tests matters: the dialog comes first, so the options can be edited without
  // an online source too. There is then no link to prepare and the method ends.
  if (!TOnlineDataForm::Edit(s, this) || online_ == nullptr) return;
  const bool was_online = State() == OnlineState::Online;
  // The link is prepared anew while offline; the window returns to Online at the end if it was
  // there before. Other states are left as they are.
  if (was_online) SetOnlineState(OnlineState::Offline);
  online_->PrepareOnline();
  // An empty request means that PrepareOnline found no way to ask the logger for samples with the
  // options just chosen.
  if (online_->Session().Link().request.empty()) {
    services_.ShowError("Switching to asynchrone mode not possible at the moment!", "Recording Settings");
    // The two options are switched off just for the second PrepareOnline and then put back. The
    // link thus runs without them, while the document keeps what the user chose, and the next
    // PrepareOnline tries them again.
    const bool force_async = s.ForceAsync, different_rate = s.UseDifferentSamplingRate;
    s.ForceAsync = s.UseDifferentSamplingRate = false;
    online_->PrepareOnline();
    s.ForceAsync = force_async;
    s.UseDifferentSamplingRate = different_rate;
  }
  if (was_online) SetOnlineState(OnlineState::Online);
}

// Settings that are absent leave the widget's own value in place. Font changes are collected in a
// copy and set once at the end. Needs slots_ and chart_, so the constructor calls it after
// building them.
void TKoraxChartForm::ApplySettings(const ChartSettings& s) {
  if (s.FontChanged()) {
    chart::tFontData font = slots_->SlotFont();
    if (s.slot_font_name) font.SetFaceName(*s.slot_font_name);
    // The font counts in hundredths of the setting's unit: a setting of 9 becomes 900.
    if (s.slot_font_size) font.Size = *s.slot_font_size * 100;
    // 700 is the bold weight on the LOGFONT scale. Without the setting the font keeps the weight
    // it has.
    if (s.slot_font_bold) font.LogFont.Weight = 700;
    slots_->SetSlotFont(font);
  }
  if (s.slot_width) slots_->Control().CellWidth = *s.slot_width;
  chart::TQvChart& chart = chart_->Chart();
  if (s.cursor_width) chart.CursorWidth = *s.cursor_width;
  if (s.cursor_style) chart.CursorStyle = *s.cursor_style;
}

// Puts the entries in front of the given action, or at the end of the menu when it is null, as
// Qt's insertAction and insertMenu do. An entry with entries of its own becomes a submenu, filled
// by a recursive call with null. The new actions and submenus belong to the menu they are put in.
void TKoraxChartForm::AddViewEntries(QMenu* menu, QAction* before, const std::vector<ViewMenuEntry>& entries) {
  for (const ViewMenuEntry& entry : entries) {
    const QString caption = gui::Binder::SuiteTextToQString(entry.caption);
    if (!entry.entries.empty()) {
      auto* sub = new QMenu(caption, menu);
      AddViewEntries(sub, nullptr, entry.entries);
      menu->insertMenu(before, sub);
      continue;
    }
    auto* action = new QAction(caption, menu);
    action->setData(entry.tag);
    // Copied, because the handler runs long after the list of entries is gone.
    const int tag = entry.tag;
    connect(action, &QAction::triggered, this, [this, tag] {
      // The tag is an index into Views and is tested at the click, since the list may have changed
      // after the menu was built. With three views tag 2 applies Views[2], while tag 3 does
      // nothing; tag 0 has no effect either.
      if (tag != 0 && tag < static_cast<int>(document_model_.Views.size())) {
        views_->ApplyView(document_model_.Views[static_cast<size_t>(tag)]);
        chart_->update();
      }
    });
    menu->insertAction(before, action);
  }
}

// Can be called again whenever the views change: it first deletes what stands above the separator,
// then inserts the current views there. actions() returns a copy of the list, so removing actions
// does not disturb the loop.
void TKoraxChartForm::BuildViewMenu() {
  for (QAction* action : view_menu_->actions()) {
    if (action == view_menu_break_) break;
    view_menu_->removeAction(action);
    delete action;
  }
  // The namespace has to be written out, because inside the class the method of the same name
  // hides the free function.
  AddViewEntries(view_menu_, view_menu_break_, chartwin::BuildViewMenu(document_model_.Views));
  // The separator is shown only when something stands above it. With two view entries its index is
  // 2 and it is visible; with none the index is 0 and it is hidden.
  view_menu_break_->setVisible(view_menu_->actions().indexOf(view_menu_break_) > 0);
}

// Takes over the logger and replaces an online source set before. The measurement and the device
// stay with the caller and have to outlive the source. The returned reference is valid until the
// next call or until the window goes.
OnlineChart& TKoraxChartForm::SetOnlineSource(tMeasurement& measurement, tDevice* device, bool offline_source,
                                              std::unique_ptr<OnlineLogger> logger) {
  online_ = std::make_unique<OnlineChart>(*this, measurement, device, offline_source, std::move(logger),
                                          document_model_.RecordingOptions);
  return *online_;
}

// Writes to the label directly, past PanelLabel. The text therefore appears even while panel 0 is
// held, and it is not the text the panel keeps for later. A panel number outside 0 to 2 is
// ignored.
void TKoraxChartForm::SetStatusText(int panel, const std::string& text) {
  if (panel >= 0 && panel < 3) status_labels_[panel]->setText(gui::Binder::SuiteTextToQString(text));
}

std::string TKoraxChartForm::StatusText(int panel) const {
  return panel >= 0 && panel < 3 ? gui::Binder::SuiteTextFromQString(status_labels_[panel]->text()) : std::string();
}

// Event 1 is sent only after the connection was made, so a handler can rely on it. Without an
// online source the result is 0, as for a failed connection.
double TKoraxChartForm::Connect() {
  if (online_ == nullptr || !online_->Connect()) return 0;
  commands_->SendEvent({1});
  return 1;
}

bool TKoraxChartForm::StartPick(int64_t signal_index) {
  return online_ != nullptr && online_->StartPick(signal_index);
}

std::vector<double> TKoraxChartForm::SampleValues() const {
  if (online_ == nullptr) return {};
  // The const view of the session makes sure that just reading the values cannot pick a Current()
  // that allows changes.
  const tDoubleSample& current = std::as_const(online_->Session()).Current();
  // A copy of the first ChannelCount values, so later samples do not alter what the caller holds.
  return std::vector<double>(current.Values.get(), current.Values.get() + current.ChannelCount);
}

// A window without an online source counts as offline: asking for Offline succeeds, asking for any
// other state fails.
bool TKoraxChartForm::SetOnlineState(int32_t state) {
  if (online_ == nullptr) return state == OnlineState::Offline;
  return online_->SetOnlineState(state);
}

// Needs the main menu, so it has to be called before RemoveMainMenu, which clears record_menu_.
void TKoraxChartForm::HideRecordMenu() { record_menu_->menuAction()->setVisible(false); }

// Deleting the bar deletes its menus and their actions with it. The pointers are cleared together
// because MenuItem, SetScriptMenu and DetachData tell by null that the menu is gone.
void TKoraxChartForm::RemoveMainMenu() {
  delete main_menu_;
  main_menu_ = nullptr;
  record_menu_ = nullptr;
  script_menu_ = nullptr;
  view_menu_ = nullptr;
  view_menu_break_ = nullptr;
}

void TKoraxChartForm::UpdateCaption() {
  SetCaption(ChartCaption(file_name_, document_caption_));
}

void TKoraxChartForm::ScriptCommand(const pcVariable* values, uint32_t count, pcVariable* result) {
  commands_->Execute(values, count, result);
}

void TKoraxChartForm::ShowInfoPanel() const { info_panel_->setVisible(true); }

std::string TKoraxChartForm::Caption() const { return caption_; }

void TKoraxChartForm::SetCaption(const std::string& caption) {
  // Kept as given: the title shows a file name as the system spells it, which the code page could not
  // give back.
  caption_ = caption;
  setWindowTitle(gui::Binder::SuiteTextToQString(caption));
}

std::string TKoraxChartForm::InfoText() const { return gui::Binder::SuiteTextFromQString(info_panel_->text()); }
void TKoraxChartForm::SetInfoText(const std::string& text) { info_panel_->setText(gui::Binder::SuiteTextToQString(text)); }

// Goes through closeEvent, so the window may refuse and stay open.
void TKoraxChartForm::Close() { close(); }

// An empty caption hides the menu without clearing its items. Otherwise the items are replaced as
// a whole, and the old actions go with clear().
void TKoraxChartForm::SetScriptMenu(const std::string& caption, const std::vector<std::string>& items) {
  if (script_menu_ == nullptr) return;
  if (caption.empty()) {
    script_menu_->menuAction()->setVisible(false);
    return;
  }
  script_menu_->setTitle(gui::Binder::SuiteTextToQString(caption));
  script_menu_->clear();
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* action = script_menu_->addAction(gui::Binder::SuiteTextToQString(items[i]));
    // The stored data counts from 1, the event from 0: the third item carries 3 but sends {1224,
    // 2}.
    action->setData(static_cast<int>(i + 1));
    connect(action, &QAction::triggered, this, [this, i] { commands_->SendEvent({1224, static_cast<double>(i)}); });
  }
  script_menu_->menuAction()->setVisible(true);
}

void TKoraxChartForm::SetDocumentModified() { document_model_.MarkModified(); }

// Lets go of the data from the outside in: first the overview that follows the chart, then cursor
// mode, then the online source. Cursor mode is ended only while the main menu exists, together
// with its check mark. The save dialog comes here through ChartSaveHost.
void TKoraxChartForm::DetachData() {
  if (overview_ != nullptr) overview_->DetachOverview();
  chart::TQvChart& chart = chart_->Chart();
  if (main_menu_ != nullptr && chart.CursorMode) {
    chart.SetCursorMode(false);
    if (QAction* item = MenuItem("CursorMenuItem")) item->setChecked(false);
  }
  if (online_ != nullptr) online_->DetachData();
}

bool TKoraxChartForm::SaveDocument(const std::string& file_name) {
  // Through a temporary file and a rename: a failed save leaves an existing file as it was.
  return SaveToFile(document_model_, file_name, true);
}

// With no script attached the answer is 0.
double TKoraxChartForm::CallScriptEvent(const pcVariable* array) { return ScriptEvent ? ScriptEvent(array) : 0; }

void TKoraxChartForm::Redraw() {
  chart_->Invalidate();
  slots_->update();
}

// Collects the facts and leaves the decision to ChartCloseQuery: script mode, the state of the
// commands, what FillCloseQuery adds and, with a script attached, the script's own answer. On a
// refusal the window stays open, and panel 0 gives the reason if the recording was it.
void TKoraxChartForm::closeEvent(QCloseEvent* event) {
  ChartCloseQuery query;
  query.script_mode = services_.ScriptMode();
  query.state = commands_->State;
  FillCloseQuery(query);
  if (ScriptEvent) {
    // Set only when a script handler exists. The script receives an array of two numbers, 5 for
    // this event and the state. The lambda uses the window and is kept by a query that ends with
    // this method.
    query.script_event = [this](int32_t state) {
      OwnedVariables items(2);
      pcbVariableAssignDouble(&items[0], 5);
      pcbVariableAssignDouble(&items[1], state);
      OwnedVariable array = OwnedVariable::ArrayOf(items.data(), items.size());
      return ScriptEvent(array.get());
    };
  }
  if (query.CanClose()) {
    event->accept();
    // A command waiting for its page goes with the window.
    if (page_wait_ != nullptr) EndPageWait(true);
  } else {
    event->ignore();
    if (query.RefusedByTheRecording()) SetStatusText(0, kCloseRefusedWhileRecording);
  }
}

namespace {

// The window's keys against the window.
class FormKeys : public ChartKeyHost {
 public:
  FormKeys(TKoraxChartForm& form, chart::TQvChart& chart) : form_(form), chart_(chart) {}
  bool HasEventFunction() const override { return static_cast<bool>(form_.ScriptEvent); }
  // To be called only when HasEventFunction() is true, because ScriptEvent is called here without
  // a test. The script receives five numbers: 6 for the key event, the key, the shift state, the
  // online state and the current sample index.
  double KeyEvent(int key, chart::ShiftState shift) override {
    const double values[5] = {6, double(key), double(shift), double(form_.State()),
                              double(form_.Commands().SampleIndex)};
    OwnedVariables items(5);
    for (int k = 0; k < 5; ++k) pcbVariableAssignDouble(&items[k], values[k]);
    OwnedVariable array = OwnedVariable::ArrayOf(items.data(), items.size());
    return form_.ScriptEvent(array.get());
  }
  int32_t OnlineState() const override { return form_.State(); }
  void ScalingFromLiveValue(int digit) override {
    if (form_.Online() == nullptr) return;
    form_.Online()->SetScalingFromLiveValue(digit);
    // Polls at once, so the new scaling does not have to wait for the next regular poll.
    form_.Online()->PollNow();
  }
  int CursorCount() const override {
    // Cursor states: 1 none placed yet, 2 one cursor, 3 both.
    if (!chart_.CursorMode) return 0;
    return chart_.CursorState == 3 ? 2 : chart_.CursorState == 2 ? 1 : 0;
  }
  void MarkerMenu() override { form_.ShowMarkerMenu(); }
  void Statistics() override { form_.StatisticMenuItemClick(); }
  // Goes through the menu item instead of calling the command, so the key obeys the item's state:
  // nothing happens once the item was disabled for a missing page, or after the main menu was
  // removed.
  void Help() override {
    if (QAction* help = form_.findChild<QAction*>("HelpItem"); help != nullptr && help->isEnabled()) help->trigger();
  }

 private:
  TKoraxChartForm& form_;
  chart::TQvChart& chart_;
};

}  // namespace

// The virtual key code of a Qt key: letters and digits as their characters, function keys from
// 0x70, the rest as the chart control maps them (negative: none).
int FormVirtualKey(int key) {
  // Qt's codes for the digits are their character codes, 0x30 to 0x39, and the virtual key codes
  // are the same numbers.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  switch (key) {
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Less:
    case Qt::Key_Greater: return 0xE2;  // the extra key of 102-key keyboards
    default: break;
  }
  // F1 gives 0x70, F5 gives 0x74 and F24 gives 0x87. Qt numbers these keys without gaps, so the
  // difference is enough.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 0x70 + (key - Qt::Key_F1);
  return chart::VirtualKeyOf(key);
}

// True means the key is used up. The key is passed by reference, so its value may be different
// after a return of false. The host object holds two references and is made anew for each key.
bool TKoraxChartForm::FormKeyDown(int& key, unsigned shift) {
  FormKeys keys(*this, chart_->Chart());
  return RouteChartKey(key, shift, keys);
}

// Sees key presses of the slot header and the chart before those widgets do. A key that has a
// virtual code is offered to the form first and then to the slot control, and does not reach the
// widget itself. Keys without a code and all other events take Qt's normal way.
bool TKoraxChartForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && (watched == slots_ || watched == chart_)) {
    auto* key_event = static_cast<QKeyEvent*>(event);
    int key = FormVirtualKey(key_event->key());
    // FormKeyDown may change the key even when it returns false, which is why key > 0 is tested
    // again before the slot control gets it.
    if (key > 0 && FormKeyDown(key, chart::ShiftOf(key_event->modifiers()))) return true;
    // Keys the form leaves go to the slot headers: the selected slot, the bar, then the chart.
    if (key > 0) {
      Qt::KeyboardModifiers modifiers = key_event->modifiers();
      // Qt reports Shift+Tab as a key of its own. Shift is added so that the slot control sees the
      // backward step whatever modifiers came with the event.
      if (key_event->key() == Qt::Key_Backtab) modifiers |= Qt::ShiftModifier;
      slots_->Control().KeyDown(key, chart::ShiftOf(modifiers));
      // Used up even if the slot control did nothing with it; otherwise the widget would handle
      // the same key a second time.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// Does nothing unless the selected slot belongs to a signal. The menu is shown with popup(), which
// returns at once, so the handlers run later on captured values: the cursor position and the
// signal number are those of the moment the menu opened, and meas has to exist still when an entry
// is chosen.
void TKoraxChartForm::ShowMarkerMenu() {
  chart::TQvChart& chart = chart_->Chart();
  chart::TQvChartSlotControl& slot_control = slots_->Control();
  auto* slot = dynamic_cast<tKoraxChartSlot*>(slot_control.VisibleSlotAt(slot_control.SelectedIndex()));
  if (slot == nullptr || slot->Signal == nullptr) return;
  tKoraxChartSignal* signal = slot->Signal;
  tKoraxChartMeas* meas = signal->MeasurementNode();
  tMeasurement& measurement = *meas->Measurement;
  const double p = chart.GetCursorPosition(0);
  const uint32_t number = signal->Signal->Number;
  const std::vector<MarkerMenuEntry> entries =
      BuildMarkerMenu(measurement, number, p, [meas](const tSignalMarker& record) {
        // A marker record without a marker in the chart gets an empty label.
        const tKoraxChartMarker* marker = meas->FindMarker(record);
        return marker != nullptr ? marker->Label : std::string();
      });
  // Made at the first use and then reused. clear() deletes the old actions and with them the
  // handlers that hold an earlier position.
  if (marker_menu_ == nullptr) {
    marker_menu_ = new QMenu(this);
    marker_menu_->setObjectName("MarkerMenu");
  }
  marker_menu_->clear();
  for (const MarkerMenuEntry& entry : entries) {
    if (entry.kind == MarkerMenuEntry::Kind::Separator) {
      marker_menu_->addSeparator();
      continue;
    }
    QAction* action = marker_menu_->addAction(gui::Binder::SuiteTextToQString(entry.caption));
    action->setData(entry.tag);
    const int32_t tag = entry.tag;
    if (entry.kind == MarkerMenuEntry::Kind::Marker) {
      connect(action, &QAction::triggered, this, [this, meas, p, tag] {
        // The tag is an index into Markers and is tested again at the click, because the list may
        // have become shorter while the menu was open.
        if (tag < 0 || static_cast<size_t>(tag) >= meas->Measurement->Markers.size()) return;
        tSignalMarker& marker = meas->Measurement->Markers[static_cast<size_t>(tag)];
        // A marker that already stands at the cursor is left alone, so the document is not marked
        // as modified and no event is sent.
        if (marker.Position == p) return;
        marker.Position = p;
        // The record was changed in the measurement; this brings the chart's own markers in line
        // with it before the redraw.
        meas->SyncMarkers();
        Redraw();
        SetDocumentModified();
        // Copied, so the event does not point into Markers, which a script could change while it
        // handles the event.
        const std::string id = marker.Id;
        commands_->SendEvent({1212, static_cast<double>(marker.Signal)}, &id);
      });
    } else if (tag == 0) {
      connect(action, &QAction::triggered, this, [this, meas, number, p] {
        // Tested at the click, not when the menu opens: a new marker needs a curve that the cursor
        // is on and a position that is not negative.
        if (chart_->Chart().CursorCurve == nullptr || p < 0) return;
        meas->SetMarker(number, "", p, "<y>", 2, -1.0);
        Redraw();
        SetDocumentModified();
      });
    } else {
      connect(action, &QAction::triggered, this, [this] { SlotPropertyMenuItemClick(SlotPage::Marker); });
    }
  }
  // At the cursor, not at the mouse: the menu is about the place the cursor marks.
  const chart::TQvChartCursor& cursor = chart.Cursors[0];
  marker_menu_->popup(chart_->mapToGlobal(QPoint(cursor.Pixel.x, cursor.Pixel.y)));
}

namespace {

// The sample of the curve whose x value lies under the pixel (x, y), found at once where the curve's x
// values never fall (by halving, no walk over the samples); else its first sample.
double SampleUnderColumn(chart::TQvChartCurve& curve, int x, int y) {
  // Without a usable mapping, or where the x values fall somewhere, an index cannot be worked out
  // from the x value, and the cursor starts at 0.
  if (!curve.PrepareMapping() || !curve.Data->HasAscendingX()) return 0;
  chart::TQvChartData& data = *curve.Data;
  // An empty range ends here; it also keeps the lower bound of the clamp below from passing the
  // upper one.
  if (data.EndIndex <= data.FirstIndex) return 0;
  // A curve with an upright x axis runs along y, so the row is converted instead of the column.
  const double value = curve.XAxis->PixelToValue(curve.XAxis->IsHorizontal() ? x : y);
  const double index = std::round(data.EstimateIndexOfX(value));
  if (!std::isfinite(index)) return data.FirstIndex;
  // EndIndex is one past the last sample. With FirstIndex 0 and EndIndex 100 an estimate of 104.6
  // is rounded to 105 and limited to 99, and one of -2.3 ends at 0.
  return std::clamp(index, static_cast<double>(data.FirstIndex), static_cast<double>(data.EndIndex - 1));
}

}  // namespace

// Switches cursor mode on or off. On the first switch it also looks for a curve: the selected
// slot's, if it is visible and not that of the x signal. Without such a curve, cursor mode is on
// but no cursor is placed.
void TKoraxChartForm::CursorMenuItemClick() {
  chart::TQvChart& chart = chart_->Chart();
  chart.SetCursorMode(!chart.CursorMode);
  // Taken from the chart after the switch, so the mark agrees with the mode even when the call did
  // not come from a click on the item.
  if (QAction* item = findChild<QAction*>("CursorMenuItem")) item->setChecked(chart.CursorMode);
  if (!chart.CursorMode) {
    SetStatusText(2, "");
    return;
  }
  SetStatusText(2, "Cursor");
  // A curve chosen earlier is kept, and the cursors stay where they were.
  if (chart.CursorCurve != nullptr) return;
  chart::TQvChartSlotControl& slot_control = slots_->Control();
  auto* slot = dynamic_cast<tKoraxChartSlot*>(slot_control.VisibleSlotAt(slot_control.SelectedIndex()));
  if (slot == nullptr || slot->Signal == nullptr || slot->Signal == document_->XSignal) return;
  chart::TQvChartCurve* curve = slot->Signal->Curve;
  if (curve == nullptr || !curve->Visible) return;
  // Must come before the two positions below, which refer to samples of this curve.
  chart.SetCursorCurve(curve);
  // Cursor 0 on the sample nearest the middle of the plot. That search runs on the chart's worker and
  // may end later; meanwhile the cursor stands on the sample under the middle column.
  const chart::DrawRect plot = chart.PlotRegion->Rect();
  // The middle is taken from the left and top edges, as the plot does not begin at 0: left 100 and
  // right 700 give x = 400.
  const int x = plot.left + (plot.right - plot.left) / 2, y = plot.top + (plot.bottom - plot.top) / 2;
  chart.SetCursorPosition(0, SampleUnderColumn(*curve, x, y));
  chart.SetCursorAtPixel(0, 2, x, y);
}

// close() runs closeEvent and returns false when that ignores the event; the document then stays
// open.
void TKoraxChartForm::CloseFileItemClick() {
  // The document goes only when the chart window agreed to close.
  if (close()) services_.CloseActiveDocument();
}

void TKoraxChartForm::HelpItemClick() {
  QAction* help = findChild<QAction*>("HelpItem");
  // The keyboard layout is a help page in the data folder, shown in the desktop's browser.
  const std::string file = HelpPagePath(ProgramDataDirectory(), "krxonl.html");
  if (!FileExists(file)) {
    // Without the page the item stays disabled.
    if (help != nullptr) help->setEnabled(false);
    return;
  }
  // The desktop's handler for the file (its browser), never a shell command line.
  Tools()->ShowFile(file, "The help page",
                    [this](const std::string& sentence) { services_.ShowError(sentence, "Error"); });
}

void TKoraxChartForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Keys work from the start this way, without a first click into the chart.
  slots_->setFocus();
}

namespace {

// The device manager's link to the device's logger, checked against the device list the services hold.
std::unique_ptr<OnlineLogger> DeviceLogger(ChartWindowServices& services, const tDevice& device) {
  // Built from text and length, so the strings do not depend on a terminating zero, and they are
  // copies that the checks below can keep after the device entry changes.
  const std::string port(device.Port.text(), device.Port.length());
  const std::string id(device.Id.text(), device.Id.length());
  QdmOnlineLogger::Checks checks;
  // The checks run when the logger asks, not now. They hold the port and id by value but the
  // services by reference, so the services have to outlive the logger.
  checks.port_listed = [&services, port, id] { return services.PortListedFor(port, id); };
  checks.name_compatible = [&services, id](const std::string& name) { return services.LoggerNameCompatible(name, id); };
  return std::make_unique<QdmOnlineLogger>(port, std::move(checks));
}

// The chart window's command 1: connect to the logger and build the online display. False when it
// failed.
bool Connect(TKoraxChartForm& form) {
  // Takes the same way as a script that sends command 1; any result other than 0 counts as
  // success.
  OwnedVariable command(1), result;
  form.ScriptCommand(command.get(), 1, result.get());
  return pcbVariableGetDouble(result.get()) != 0;
}

}  // namespace

// Makes at most two attempts, the second with just the signals that can be streamed. On success
// the window is returned and the measurement points to it. On null the measurement has been
// dropped from the document, so the caller must not use online_measurement again. The two text
// pointers may be null; they are filled only for some of the failures.
std::unique_ptr<TKoraxChartForm> OpenOnlineChart(Document& document, const std::string& document_caption,
                                                 tMeasurementNode& online_measurement, tDevice& device,
                                                 bool offline_source, ChartWindowServices& services,
                                                 std::unique_ptr<OnlineLogger> logger, std::string* error,
                                                 std::string* unreachable) {
  tMeasurementNode* measurement = &online_measurement;
  for (int attempt = 0;; ++attempt) {
    // One entry of Signals is left out of the count, so that it can be compared with the number of
    // recordable signals. It is taken now because the measurement may be dropped before the
    // comparison.
    const size_t signal_count = measurement->Signals.size() - 1;
    auto form = std::make_unique<TKoraxChartForm>(document, document_caption, services);
    // Set before connecting, and cleared on each path below that destroys the form, so the
    // measurement does not keep a pointer to a window that is gone.
    measurement->ChartWindow = form.get();
    // Made only if the caller gave none. On the second attempt this is the logger taken back from
    // the first window.
    if (logger == nullptr) logger = DeviceLogger(services, device);
    form->SetOnlineSource(*measurement, &device, offline_source, std::move(logger));
    form->UpdateCaption();
    const bool opened = Connect(*form);
    // Judged by the prepared request, not by the result of the command: without a request no
    // samples can be asked for.
    const bool connected = !form->Online()->Session().Link().request.empty();
    // Without a counter for the time signal no sample can be requested, whichever signals go.
    const bool no_time_channel = form->Online()->Session().Link().no_time_channel;
    // A logger that could not be opened (or whose device manager ended meanwhile) is not reached with
    // fewer signals either.
    const bool reached = opened || offline_source || !form->Online()->LoggerUnreachable();
    if (!connected && attempt == 0 && !offline_source && !no_time_channel && reached) {
      // Some signals cannot be streamed: once more without them.
      const std::vector<std::string> recordable = RecordableOnlineSignals(*measurement);
      // Taken back before the form is destroyed; otherwise the logger would go with it and the
      // second attempt would need a new one.
      logger = form->Online()->ReleaseLogger();
      measurement->ChartWindow = nullptr;
      form.reset();
      DropOnlineMeasurement(document, measurement->Node);
      // With 4 signals of which all 4 are recordable there is nothing to leave out, and a second
      // attempt would end the same way. Neither text is filled in this case.
      if (recordable.size() == signal_count) return nullptr;
      // From here on measurement is the reduced one; online_measurement no longer exists.
      measurement = CreateOnlineMeasurement(document, recordable);
      if (measurement == nullptr) return nullptr;
      continue;
    }
    // A window that went online stays, also when its first polls lost the link again: it said so
    // and offers Recording > Online.
    if (offline_source || (connected && form->SetOnlineState(OnlineState::Online))) return form;
    if (unreachable != nullptr && !no_time_channel && (connected || !reached))
      *unreachable = form->Online()->Session().OnlineFailureText(OnlineWayBack::kDiagramAgain);
    measurement->ChartWindow = nullptr;
    form.reset();
    DropOnlineMeasurement(document, measurement->Node);
    if (no_time_channel && error != nullptr) *error = kNoSampleCounterText;
    return nullptr;
  }
}

// A negative index shows all measurements of the document together, any other just the one at that
// place. Returns null when there is no such measurement.
std::unique_ptr<TKoraxChartForm> OpenOfflineChart(Document& document, const std::string& document_caption, int index,
                                                  ChartWindowServices& services) {
  const bool all = index < 0;
  if (all) index = 0;
  // For all measurements index 0 is looked up, which tells whether the document has any, before a
  // window is made.
  tMeasurementNode* measurement = document.GetMeasurementByIndex(index);
  if (measurement == nullptr) return nullptr;
  auto form = std::make_unique<TKoraxChartForm>(document, document_caption, services);
  // Stored data has no online source, so the recording commands would have nothing to act on.
  form->HideRecordMenu();
  form->SetFileName(document.FileName);
  form->UpdateCaption();
  tKoraxChart& chart = form->ChartDocument();
  if (all) {
    std::vector<tMeasurement*> list;
    // The list ends at the first index that has no measurement, so no count is needed.
    for (int i = 0; tMeasurementNode* m = document.GetMeasurementByIndex(i); ++i) list.push_back(m);
    chart.AddMeasurements(std::move(list));
  } else {
    chart.AddMeasurement(measurement);
  }
  // The time line shows the time stamps of the first measurement that has some.
  for (tTreeNode* node = chart.FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    auto* m = static_cast<tKoraxChartMeas*>(node);
    if (m->TimeBase != nullptr && m->Measurement->TimeStamps.size() >= 2) {
      // A measurement with fewer than two time stamps is passed over: one with a single stamp
      // leaves the search to go on with the next. If none qualifies, the time line keeps the node
      // it had.
      form->TimeLine()->SignalNode = m->TimeBase;
      break;
    }
  }
  if (document.Views.empty()) {
    // With no stored views the chart as just built becomes the start view. This has to come after
    // the measurements were added, or the view would describe an empty chart.
    form->Views().StoreStartView();
  } else {
    form->Views().ApplyStartView();
  }
  form->WatchDataRead();
  return form;
}

}  // namespace qv::chartwin
