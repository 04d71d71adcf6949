/*
 * Builds the chart window from Qt widgets and connects it to the chart document, its views and its
 * commands. The widgets come first, because the document, views and commands are created on top of
 * them; the destructor releases those three in reverse before Qt deletes the child widgets. Menu
 * actions and script commands pass through ChartViews and ChartCommands, while services and
 * callbacks link the window to the program. OpenOfflineChart fills a new window from the
 * measurements of a document and puts it in an MDI area if one is given.
 */
#include "chartwin/qt/chart_form.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QLocale>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "model/document/document_file.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "platform/day_count_date.h"
#include "platform/paths.h"

namespace qv::chartwin {

// A status-bar panel the chart document writes to.
class TKoraxChartForm::PanelLabel : public tStatusPanel {
 public:
  explicit PanelLabel(QLabel* label) : label_(label) {}
  void SetText(const std::string& text) override {
    tStatusPanel::SetText(text);
    label_->setText(gui::Binder::ToQString(text));
  }

 private:
  // Not owned: the label is a child of the status bar and Qt deletes it.
  QLabel* label_;
};

namespace {

// The user's date and time of a day count, as the window shows it.
std::string LocaleDateTimeText(double days) {
  const CalendarDateTime when = FromDayCount(days);
  const QDateTime moment(QDate(when.year, when.month, when.day), QTime(when.hour, when.minute, when.second));
  return gui::Binder::FromQString(QLocale().toString(moment, QLocale::ShortFormat));
}

}  // namespace

TKoraxChartForm::TKoraxChartForm(Document& document, std::string document_caption, ChartWindowServices& services,
                                 QWidget* parent)
    : QWidget(parent), document_model_(document), document_caption_(std::move(document_caption)), services_(services) {
  setObjectName("TKoraxChartForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildMenus();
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
  // A QSplitter takes its child widgets in the order they are created: the chart becomes index 0,
  // the slot panel index 1. The stretch factors and handle(1) below depend on that.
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
  client->setStretchFactor(0, 1);
  client->setStretchFactor(1, 0);
  client->handle(1)->setObjectName("Splitter");
  layout->addWidget(client, 1);
  legend_ = new chart::LegendWidget(this);
  legend_->setObjectName("Legend");
  legend_->SetChart(&chart_->Chart());

  status_bar_ = new QStatusBar(this);
  status_bar_->setObjectName("StatusBar");
  status_bar_->setSizeGripEnabled(false);
  const int widths[3] = {200, 100, 100};
  QLabel* labels[3];
  for (int k = 0; k < 3; ++k) {
    labels[k] = new QLabel(status_bar_);
    labels[k]->setObjectName(QString("StatusPanel%1").arg(k));
    labels[k]->setMinimumWidth(widths[k]);
    if (k > 0) labels[k]->setAlignment(Qt::AlignCenter);
    status_bar_->addWidget(labels[k], k == 0 ? 1 : 0);
  }
  layout->addWidget(status_bar_);

  chart::TQvChart& chart = chart_->Chart();
  for (chart::TQvChartAxes* region : {chart.LeftAxes, chart.RightAxes, chart.TopAxes, chart.BottomAxes}) {
    region->MinSize = 400;
  }
  slots_->Control().Chart = &chart;

  document_ = std::make_unique<tKoraxChart>(&chart, &slots_->Control());
  document_->Owner = this;
  views_ = std::make_unique<ChartViews>(*document_, document_model_.Views);
  commands_ = std::make_unique<ChartCommands>(*document_, *views_, *this);
  panels_[0] = std::make_unique<PanelLabel>(labels[0]);
  panels_[1] = std::make_unique<PanelLabel>(labels[1]);
  // The document gets raw pointers; panels_ owns the panels and must outlive it.
  document_->ValuePanel = panels_[0].get();
  document_->PositionPanel = panels_[1].get();
  document_->DateTimeText = &LocaleDateTimeText;
  time_line_ = new tKoraxChartTimeLine(&chart);

  ApplySettings(ReadChartSettings());
  script_menu_file_ = ChartMenuFileName(ReadSettingString("Options", "ChartMenu"), ProgramDirectory());
  // The last argument marks the items as belonging to this window; the destructor passes it again
  // to have them removed.
  if (FileExists(script_menu_file_)) services_.AddChartMenuItems(script_menu_file_, script_menu_, this);
  BuildViewMenu();
  UpdateCaption();
}

TKoraxChartForm::~TKoraxChartForm() {
  // Must come first: it needs the views and the document, which are released below.
  views_->StoreStartView();
  services_.RemoveChartMenuItems(this);
  // The chart document goes before the chart and the slot header it lives in.
  commands_.reset();
  views_.reset();
  document_.reset();
}

void TKoraxChartForm::BuildMenus() {
  main_menu_ = new QMenuBar(this);
  main_menu_->setObjectName("MainMenu");
  auto menu = [this](const char* name, const char* caption) {
    QMenu* m = main_menu_->addMenu(QString::fromUtf8(caption));
    m->setObjectName(name);
    return m;
  };
  menu("DiagramMenu", "&Diagram");
  menu("EditMenu", "&Edit");
  view_menu_ = menu("Darstellung2", "&View");
  // Saved views go above this separator and the fixed items stay below it; BuildViewMenu clears
  // and refills the upper part.
  view_menu_break_ = view_menu_->addSeparator();
  view_menu_break_->setObjectName("ViewMenuBreak");
  QAction* start = view_menu_->addAction("&Default View");
  start->setObjectName("StartViewMenuItem");
  // views_ does not exist yet while the menus are built; the lambda reads it when the item is
  // chosen.
  connect(start, &QAction::triggered, this, [this] {
    views_->ApplyStartView();
    chart_->update();
  });
  // The saved views dialog is not built yet: the item stays disabled.
  QAction* save = view_menu_->addAction("&Save...");
  save->setObjectName("SaveViewMenuItem");
  save->setShortcut(QKeySequence(Qt::Key_F2));
  save->setEnabled(false);
  menu("CursorMenu", "&Cursor");
  record_menu_ = menu("RecordMenu", "&Recording");
  script_menu_ = menu("ScriptMenuItem", "Script-Menu");
  // A menu in a menu bar is hidden through its action. SetScriptMenu shows it once there is a
  // caption.
  script_menu_->menuAction()->setVisible(false);
  menu("HelpMenu", "&Help");
}

// Applies the settings that are present and leaves the rest as they are. The font starts from the
// current slot font, so a size alone keeps the face; size 9 is stored as 900.
void TKoraxChartForm::ApplySettings(const ChartSettings& s) {
  if (s.FontChanged()) {
    chart::tFontData font = slots_->SlotFont();
    if (s.slot_font_name) font.SetFaceName(*s.slot_font_name);
    if (s.slot_font_size) font.Size = *s.slot_font_size * 100;
    if (s.slot_font_bold) font.LogFont.Weight = 700;
    slots_->SetSlotFont(font);
  }
  if (s.slot_width) slots_->Control().CellWidth = *s.slot_width;
  chart::TQvChart& chart = chart_->Chart();
  if (s.cursor_width) chart.CursorWidth = *s.cursor_width;
  if (s.cursor_style) chart.CursorStyle = *s.cursor_style;
}

// Adds the entries before the given action. A nested list becomes a submenu, filled by recursion
// with a null before, which makes Qt append.
void TKoraxChartForm::AddViewEntries(QMenu* menu, QAction* before, const std::vector<ViewMenuEntry>& entries) {
  for (const ViewMenuEntry& entry : entries) {
    const QString caption = gui::Binder::ToQString(entry.caption);
    if (!entry.entries.empty()) {
      auto* sub = new QMenu(caption, menu);
      AddViewEntries(sub, nullptr, entry.entries);
      menu->insertMenu(before, sub);
      continue;
    }
    auto* action = new QAction(caption, menu);
    action->setData(entry.tag);
    const int tag = entry.tag;
    connect(action, &QAction::triggered, this, [this, tag] {
      // The index is checked when the item is chosen, as the number of views may have changed by
      // then. Tag 0 applies nothing; with three views, tags 1 and 2 do.
      if (tag != 0 && tag < static_cast<int>(document_model_.Views.size())) {
        views_->ApplyView(document_model_.Views[static_cast<size_t>(tag)]);
        chart_->update();
      }
    });
    menu->insertAction(before, action);
  }
}

void TKoraxChartForm::BuildViewMenu() {
  // actions() returns a copy of the list, so removing entries does not disturb the loop. It stops
  // at the separator to keep the fixed items.
  for (QAction* action : view_menu_->actions()) {
    if (action == view_menu_break_) break;
    view_menu_->removeAction(action);
    delete action;
  }
  // The namespace is needed: inside the member function the plain name would find the member
  // itself.
  AddViewEntries(view_menu_, view_menu_break_, chartwin::BuildViewMenu(document_model_.Views));
  view_menu_break_->setVisible(view_menu_->actions().indexOf(view_menu_break_) > 0);
}

void TKoraxChartForm::HideRecordMenu() { record_menu_->menuAction()->setVisible(false); }

// The menus are children of the bar and are deleted with it, so the pointers are cleared too;
// SetScriptMenu tests for this. HideRecordMenu and BuildViewMenu use the menus directly and belong
// before this call.
void TKoraxChartForm::RemoveMainMenu() {
  delete main_menu_;
  main_menu_ = nullptr;
  record_menu_ = nullptr;
  script_menu_ = nullptr;
  view_menu_ = nullptr;
  view_menu_break_ = nullptr;
}

void TKoraxChartForm::UpdateCaption() {
  const QString caption = gui::Binder::ToQString(ChartCaption(file_name_, document_caption_));
  setWindowTitle(caption);
  // In an MDI area the sub window around the form carries the visible title. It becomes the parent
  // in addSubWindow, so a caption set earlier has to be set again.
  if (parentWidget() != nullptr && qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr) {
    parentWidget()->setWindowTitle(caption);
  }
}

void TKoraxChartForm::ScriptCommand(const pcVariable* values, uint32_t count, pcVariable* result) {
  commands_->Execute(values, count, result);
}

void TKoraxChartForm::ShowInfoPanel() const { info_panel_->setVisible(true); }

std::string TKoraxChartForm::Caption() const { return gui::Binder::FromQString(windowTitle()); }

void TKoraxChartForm::SetCaption(const std::string& caption) {
  const QString text = gui::Binder::ToQString(caption);
  setWindowTitle(text);
  if (parentWidget() != nullptr && qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr) {
    parentWidget()->setWindowTitle(text);
  }
}

std::string TKoraxChartForm::InfoText() const { return gui::Binder::FromQString(info_panel_->text()); }
void TKoraxChartForm::SetInfoText(const std::string& text) { info_panel_->setText(gui::Binder::ToQString(text)); }

void TKoraxChartForm::Close() {
  if (parentWidget() != nullptr && qobject_cast<QMdiSubWindow*>(parentWidget()) != nullptr) {
    // Closing the sub window also asks the form inside to close, so closeEvent still decides.
    parentWidget()->close();
  } else {
    close();
  }
}

// An empty caption hides the menu and leaves its items alone; without a menu bar nothing happens.
// The event carries the position from 0 while the action's data counts from 1: the first item has
// data 1 and sends 0.
void TKoraxChartForm::SetScriptMenu(const std::string& caption, const std::vector<std::string>& items) {
  if (script_menu_ == nullptr) return;
  if (caption.empty()) {
    script_menu_->menuAction()->setVisible(false);
    return;
  }
  script_menu_->setTitle(gui::Binder::ToQString(caption));
  script_menu_->clear();
  for (size_t i = 0; i < items.size(); ++i) {
    QAction* action = script_menu_->addAction(gui::Binder::ToQString(items[i]));
    action->setData(static_cast<int>(i + 1));
    connect(action, &QAction::triggered, this, [this, i] { commands_->SendEvent({1224, static_cast<double>(i)}); });
  }
  script_menu_->menuAction()->setVisible(true);
}

void TKoraxChartForm::SetDocumentModified() {
  if (DocumentModified) DocumentModified();
}

bool TKoraxChartForm::SaveDocument(const std::string& file_name) {
  // Through a temporary file and a rename: a failed save leaves an existing file as it was.
  return SaveToFile(document_model_, file_name, true);
}

double TKoraxChartForm::CallScriptEvent(const pcVariable* array) { return ScriptEvent ? ScriptEvent(array) : 0; }

void TKoraxChartForm::Redraw() {
  chart_->Invalidate();
  slots_->update();
}

void TKoraxChartForm::closeEvent(QCloseEvent* event) {
  ChartCloseQuery query;
  query.script_mode = services_.ScriptMode();
  query.state = commands_->State;
  if (ScriptEvent) {
    query.script_event = [this](int32_t state) {
      // The script gets an array of two numbers, 5 and the state, so state 2 arrives as 5, 2. The
      // answer is taken before the variables are released, the array ahead of its items.
      pcVariable items[2], array;
      pcbVariableInitFromDouble(&items[0], 5);
      pcbVariableInitFromDouble(&items[1], state);
      pcbVariableInit(&array);
      pcbVariableAssignVariableArray(&array, items, 2);
      const double answer = ScriptEvent(&array);
      pcbVariableDestroyData(&array);
      pcbVariableDestroyData(&items[0]);
      pcbVariableDestroyData(&items[1]);
      return answer;
    };
  }
  if (query.CanClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TKoraxChartForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  slots_->setFocus();
}

// Returns null if there is no measurement at the index. A negative index means all of them,
// checked with index 0 so that a document without measurements opens no window.
TKoraxChartForm* OpenOfflineChart(QMdiArea* area, Document& document, const std::string& document_caption,
                                  int index, ChartWindowServices& services) {
  const bool all = index < 0;
  if (all) index = 0;
  tMeasurementNode* measurement = document.GetMeasurementByIndex(index);
  if (measurement == nullptr) return nullptr;
  auto* form = new TKoraxChartForm(document, document_caption, services);
  form->HideRecordMenu();
  form->SetFileName(document_caption);
  form->UpdateCaption();
  tKoraxChart& chart = form->ChartDocument();
  if (all) {
    std::vector<tMeasurement*> list;
    for (int i = 0; tMeasurementNode* m = document.GetMeasurementByIndex(i); ++i) list.push_back(m);
    chart.AddMeasurements(std::move(list));
  } else {
    chart.AddMeasurement(measurement);
  }
  // The time line shows the time stamps of the first measurement that has some.
  for (tTreeNode* node = chart.FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    auto* m = static_cast<tKoraxChartMeas*>(node);
    if (m->TimeBase != nullptr && m->Measurement->TimeStamps.size() >= 2) {
      form->TimeLine()->SignalNode = m->TimeBase;
      break;
    }
  }
  // A document without views gets its start view from the chart as just opened; otherwise the
  // stored one is applied. Either way the measurements must be in the chart first.
  if (document.Views.empty()) {
    form->Views().StoreStartView();
  } else {
    form->Views().ApplyStartView();
  }
  if (area != nullptr) {
    QMdiSubWindow* sub = area->addSubWindow(form);
    // Closing then deletes the sub window and the form inside it. Without an area the form has no
    // parent and belongs to the caller.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    form->UpdateCaption();
    sub->showMaximized();
  }
  return form;
}

}  // namespace qv::chartwin

namespace qv::chartwin {

// Returns the outermost widget: the sub window in an MDI area, the form itself without one, null
// if nothing was opened.
QWidget* OpenOfflineChartWindow(QMdiArea* area, Document& document, const std::string& document_caption, int index,
                                ChartWindowServices& services) {
  TKoraxChartForm* form = OpenOfflineChart(area, document, document_caption, index, services);
  if (form == nullptr || form->parentWidget() == nullptr) return form;
  return form->parentWidget();
}

}  // namespace qv::chartwin
