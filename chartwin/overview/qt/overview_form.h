// The overview window of a chart window: a small tool window with a chart of its own over the rules
// of OverviewChart. Controls by object name: the chart "Chart" and the popup menu "PopupMenu" with
// "AxesVisibleMenuItem", "AxesTitleVisibleMenuItem", "GridVisibleMenuItem", the submenu "Marker1"
// ("MarkerVisibleMenuItem", "AllMarkersVisibleMenuItem"), "UseChartColorsMenuItem", "ResetMenuItem"
// and "InitMenuItem". Closing only hides it; its placement and options word are kept under the
// window name "OverviewChart".
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>

#include "chart/qt/chart_widget.h"
#include "chartwin/overview/overview_chart.h"

class QAction;
class QMenu;

namespace qv::chartwin {

class TMiniChartForm : public QWidget {
 public:
  // chart_window: the chart window it belongs to (its owner); document: that window's chart document.
  // check_item: the chart window's overview menu item, checked while the overview shows (or null).
  TMiniChartForm(QWidget* chart_window, tKoraxChart& document, QAction* check_item);
  ~TMiniChartForm() override;

  // The display settings again from the options and the chart window's chart (after its properties
  // dialog).
  void ApplyOverviewSettings();
  // The chart window lets go of its data.
  void DetachOverview();
  OverviewChart& Rules() { return *rules_; }
  chart::ChartWidget& ChartControl() { return *chart_; }
  QMenu* PopupMenu() const { return popup_; }
  bool SettingsLoaded() const { return settings_loaded_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void LoadSettings();
  void StoreSettings();
  // Menu checks, enabled items and caption from the rules.
  void ShowState();

  chart::ChartWidget* chart_ = nullptr;
  std::unique_ptr<OverviewChart> rules_;
  QPointer<QAction> check_item_;
  QMenu* popup_ = nullptr;
  QAction* axes_ = nullptr;
  QAction* captions_ = nullptr;
  QAction* grid_ = nullptr;
  QAction* markers_visible_ = nullptr;
  QAction* markers_total_ = nullptr;
  QAction* colours_ = nullptr;
  QAction* reset_ = nullptr;
  QAction* init_ = nullptr;
  QMenu* marker_menu_ = nullptr;
  bool settings_loaded_ = false;
  bool was_coupled_ = false;
};

}  // namespace qv::chartwin
