// The chart window's popup menus (slot headers, plot, axes), Diagram > "&Variables..." and the
// layout handlers of the status bar and the splitter between chart and slot headers.
#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <functional>

#include "chartwin/window/chart_popups.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/window/qt/online_chart.h"

namespace qv::chartwin {

namespace {

// Runs a function whenever the watched widget is resized.
class ResizeWatcher : public QObject {
 public:
  ResizeWatcher(QObject* parent, std::function<void()> resized) : QObject(parent), resized_(std::move(resized)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) resized_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> resized_;
};

}  // namespace

QAction* TKoraxChartForm::AddPopupItem(QMenu* menu, const char* name, const char* main_item,
                                       std::function<bool()> before) {
  QAction* item = menu->addAction("Properties...");
  item->setObjectName(name);
  menu->setDefaultAction(item);
  // The item stands for the main menu's item: enabled exactly when that one is, and running it.
  QPointer<QAction> target = MenuItem(main_item);
  auto sync = [item, target] { item->setEnabled(target != nullptr && target->isEnabled()); };
  sync();
  if (target != nullptr) {
    connect(target, &QAction::changed, item, sync);
    connect(target, &QObject::destroyed, item, [item] { item->setEnabled(false); });
  }
  connect(menu, &QMenu::aboutToShow, item, sync);
  connect(item, &QAction::triggered, this, [target, before = std::move(before)] {
    if (target == nullptr || !target->isEnabled()) return;
    if (before && !before()) return;
    target->trigger();
  });
  return item;
}

void TKoraxChartForm::ConnectPopupMenus() {
  slot_menu_ = new QMenu(this);
  slot_menu_->setObjectName("SlotMenu");
  AddPopupItem(slot_menu_, "Eigenschaften1", "SignalPropertyMenuItem");
  chart_menu_ = new QMenu(this);
  chart_menu_->setObjectName("ChartMenu");
  AddPopupItem(chart_menu_, "ChartPropertyPopupMenuItem", "Eigenschaften2");
  axis_menu_ = new QMenu(this);
  axis_menu_->setObjectName("AxisMenu");
  AddPopupItem(axis_menu_, "AxisPopupMenuItem", "AxisPropertyMenuItem", [this] { return SelectPopupAxisSlot(); });
  // The chart control and the slot headers decide where a right click opens which menu.
  slots_->Control().PopupMenu = slot_menu_;
  chart_->Chart().PlotPopupMenu = chart_menu_;
  chart_->Chart().AxisPopupMenu = axis_menu_;

  if (QAction* variables = MenuItem("Variablen1")) {
    variables->setEnabled(true);
    connect(variables, &QAction::triggered, this, [this] { Variablen1Click(); });
  }

  // The readout panel takes the width the other two leave, down to nothing.
  status_labels_[0]->setMinimumWidth(0);
  status_bar_->installEventFilter(new ResizeWatcher(this, [this] { StatusBarResize(); }));

  // Once the user dragged the splitter, the slot headers keep that height.
  if (auto* client = findChild<QSplitter*>("ClientPanel")) {
    if (QWidget* panel = client->widget(1); panel != nullptr && panel->layout() != nullptr) {
      panel->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    }
    connect(client, &QSplitter::splitterMoved, this, [this] { SplitterMoved(); });
  }
}

bool TKoraxChartForm::SelectPopupAxisSlot() {
  tKoraxChartSignal* signal = AxisPopupSignal(*document_, chart_->Chart().PopupAxis);
  if (signal == nullptr || signal->Slot == nullptr) return false;
  signal->Slot->SetSelected(true);
  return signal->Slot->IsSelected();
}

void TKoraxChartForm::Variablen1Click() {
  // The chart window steps aside while the editor is open.
  const bool shown = isVisible();
  if (shown) hide();
  services_.EditVariables(document_model_, document_caption_);
  if (shown) show();
}

void TKoraxChartForm::StatusBarResize() {
  const int width = FirstStatusPanelWidth(
      status_bar_->contentsRect().width(), {status_labels_[1]->width(), status_labels_[2]->width()});
  status_labels_[0]->setMaximumWidth(width);
}

void TKoraxChartForm::SplitterMoved() {
  chart::TQvChartSlotControl& control = slots_->Control();
  if (!control.AutoHeight) return;
  control.AutoHeight = false;
  // The header fills the height the user gave its panel from now on.
  slots_->setMinimumHeight(0);
  slots_->setMaximumHeight(QWIDGETSIZE_MAX);
}

void TKoraxChartForm::FillCloseQuery(ChartCloseQuery& query) {
  query.has_samples = [this] { return online_ != nullptr && online_->Measurement().SampleCount > 0; };
  query.file_name = [this] { return file_name_; };
  query.save_or_discard = [this] {
    closing_ = true;
    SaveMenuItemClick();
    closing_ = false;
  };
}

}  // namespace qv::chartwin
