/*
 * Runs the overview as a tool window: the rules object does the coupling and drawing on the
 * embedded chart, while the form supplies menu, caption and stored placement. Menu clicks change
 * the options in the rules, and ShowState then copies the rules' state back into checks, enabled
 * items and caption, so the rules stay the one source. The first show loads the settings before it
 * couples the chart. Closing hides the window, and the settings are stored when the form is
 * destroyed.
 */
#include "chartwin/overview/qt/overview_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "gui/qt/binder.h"
#include "gui/qt/form_placement.h"
#include "model/settings/config.h"

namespace qv::chartwin {

namespace {

constexpr const char* kWindowName = "OverviewChart";

// The options word sits in the first four bytes after the window placement.
uint32_t OptionsWordOf(const tFormPlacement& record) {
  // Lowest byte first: stored bytes 29, 0, 0, 0 give the word 29. Each byte is widened before the
  // shift, so the top one moves by 24 bits as an unsigned value.
  uint32_t word = 0;
  for (size_t i = 0; i < 4; ++i) word |= static_cast<uint32_t>(record.reserved[i]) << (8 * i);
  return word;
}

void PutOptionsWord(tFormPlacement& record, uint32_t word) {
  for (size_t i = 0; i < 4; ++i) record.reserved[i] = static_cast<uint8_t>(word >> (8 * i));
}

QAction* AddItem(QMenu* menu, const char* name, const char* caption, bool checkable) {
  QAction* action = menu->addAction(QString::fromUtf8(caption));
  action->setObjectName(name);
  action->setCheckable(checkable);
  return action;
}

}  // namespace

// The rules are built on the chart widget's chart, so the widget comes first; ShowState reads both
// the rules and the menu items, so it runs last.
TMiniChartForm::TMiniChartForm(QWidget* chart_window, tKoraxChart& document, QAction* check_item)
    : QWidget(chart_window, Qt::Tool), check_item_(check_item) {
  setObjectName("MiniChartForm");
  setWindowTitle("Overview");
  resize(420, 220);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  chart_ = new chart::ChartWidget(this);
  chart_->setObjectName("Chart");
  layout->addWidget(chart_);

  popup_ = new QMenu(this);
  popup_->setObjectName("PopupMenu");
  axes_ = AddItem(popup_, "AxesVisibleMenuItem", "&Axes", true);
  captions_ = AddItem(popup_, "AxesTitleVisibleMenuItem", "Axes &Captions", true);
  grid_ = AddItem(popup_, "GridVisibleMenuItem", "&Grid", true);
  marker_menu_ = popup_->addMenu("&Marker");
  marker_menu_->setObjectName("Marker1");
  marker_menu_->menuAction()->setObjectName("Marker1");
  markers_visible_ = AddItem(marker_menu_, "MarkerVisibleMenuItem", "&Visible Range", true);
  markers_total_ = AddItem(marker_menu_, "AllMarkersVisibleMenuItem", "Total Range", true);
  colours_ = AddItem(popup_, "UseChartColorsMenuItem", "&Take over Colors", true);
  popup_->addSeparator();
  reset_ = AddItem(popup_, "ResetMenuItem", "&Original range", false);
  init_ = AddItem(popup_, "InitMenuItem", "Take over &range", false);

  rules_ = std::make_unique<OverviewChart>(chart_->Chart(), document);
  chart_->Chart().PlotPopupMenu = popup_;
  chart_->Chart().AxisPopupMenu = popup_;
  rules_->StateChanged = [this] { ShowState(); };
  // Qt stacks override cursors, so each busy call with true needs exactly one with false, or the
  // wait cursor stays.
  rules_->Busy = [](bool busy) {
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  };

  // The handlers hang on triggered, which a user's click emits but setChecked does not, so
  // ShowState can set the checks without running them again.
  auto toggle = [this](QAction* item, bool OverviewOptions::*option) {
    connect(item, &QAction::triggered, this, [this, option](bool checked) {
      rules_->Options.*option = checked;
      rules_->ApplyOverviewSettings();
      ShowState();
    });
  };
  toggle(axes_, &OverviewOptions::Axes);
  toggle(captions_, &OverviewOptions::AxesCaptions);
  toggle(grid_, &OverviewOptions::Grid);
  toggle(colours_, &OverviewOptions::ChartColors);
  connect(markers_visible_, &QAction::triggered, this, [this] { rules_->ToggleMarkersVisibleRange(); });
  connect(markers_total_, &QAction::triggered, this, [this] { rules_->ToggleMarkersTotalRange(); });
  connect(reset_, &QAction::triggered, this, [this] {
    if (rules_->Coupled()) rules_->ResetRanges();
  });
  connect(init_, &QAction::triggered, this, [this] { rules_->TakeOverChart(); });
  ShowState();
}

TMiniChartForm::~TMiniChartForm() {
  // A form that was never shown has not read its stored record; storing then would overwrite it
  // with the defaults.
  if (settings_loaded_) StoreSettings();
  // The rules' curves and axes go before the chart they live in.
  rules_.reset();
}

void TMiniChartForm::ApplyOverviewSettings() {
  rules_->ApplyOverviewSettings();
  ShowState();
}

void TMiniChartForm::DetachOverview() { rules_->DetachOverview(); }

void TMiniChartForm::ShowState() {
  const OverviewOptions& o = rules_->Options;
  axes_->setChecked(o.Axes);
  captions_->setChecked(o.AxesCaptions);
  grid_->setChecked(o.Grid);
  markers_visible_->setChecked(o.MarkersVisibleRange);
  markers_total_->setChecked(o.MarkersTotalRange);
  colours_->setChecked(o.ChartColors);
  const bool coupled = rules_->Coupled();
  for (QAction* item : {axes_, captions_, grid_, markers_visible_, markers_total_, colours_, reset_}) {
    item->setEnabled(coupled);
  }
  marker_menu_->menuAction()->setEnabled(coupled);
  // Taking over the range stays possible while uncoupled, as it is the menu's way to couple again.
  init_->setEnabled(true);
  // The caption names the shown signal while coupled and is emptied when the coupling ends.
  if (coupled || was_coupled_) setWindowTitle(gui::Binder::SuiteTextToQString(rules_->Caption()));
  was_coupled_ = coupled;
}

// The record is filled with the present placement and options first, so whatever the load leaves
// untouched keeps its current value.
void TMiniChartForm::LoadSettings() {
  tFormPlacement record;
  gui::GetFormPlacement(record, *this);
  PutOptionsWord(record, rules_->Options.Word());
  LoadFormPlacement(kWindowName, record);
  gui::SetFormPlacement(record, *this);
  rules_->Options = OverviewOptions::FromWord(OptionsWordOf(record));
  settings_loaded_ = true;
  ShowState();
}

void TMiniChartForm::StoreSettings() {
  tFormPlacement record;
  gui::GetFormPlacement(record, *this);
  PutOptionsWord(record, rules_->Options.Word());
  SaveFormPlacement(kWindowName, record);
}

void TMiniChartForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Loading precedes the coupling below, so the chart is taken over with the stored options. Later
  // shows skip both steps while the coupling lasts.
  if (!settings_loaded_) LoadSettings();
  if (check_item_ != nullptr) check_item_->setChecked(true);
  if (!rules_->Coupled()) rules_->TakeOverChart();
}

void TMiniChartForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (check_item_ != nullptr) check_item_->setChecked(false);
}

// Ignoring the event keeps the form and its coupling alive; hide then leads to hideEvent, which
// clears the menu check.
void TMiniChartForm::closeEvent(QCloseEvent* event) {
  event->ignore();
  hide();
}

void TMiniChartForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    popup_->popup(event->globalPosition().toPoint());
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace qv::chartwin
