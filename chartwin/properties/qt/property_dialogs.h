// The chart window's property dialogs, thin forms over their presenters in chartwin/properties.
//
// TChartEditForm ("Diagram Properties"): "PageControl" with the sheet "ChartSheet"; the group
// "GroupBox1" (axes) with "FramePenWidth", "FramePenStyle", "FramePenColor", "FramePenColorButton",
// "FontButton"; the group "Gitter" (grid) with "GridPenWidth", "GridPenStyle", "GridPenColor",
// "GridPenColorButton"; "Button1" (OK) and "Button2" (Cancel).
//
// TSlotEditForm ("Properties"): "PageControl" with the sheets "SignalSheet" ("Name", "Unit",
// "SignalFactor", "SignalOffset", "SignalOffsetButton", "SignalRefOffset", "SignalRefUnit"),
// "CurveSheet" ("CurveWidth", "CurveStyle", "CurveColor", "CurveColorButton", "IndexBegin",
// "IndexEnd", "VisibleIndexRangeButton", "ResetIndexRangeButton", "CursorIndexRangeButton"),
// "AxisSheet" ("AxisName", "AxisTitle", "AxisPosition", "AxisVisibleRangeFrom", "AxisVisibleRangeTo",
// "AxisDefRangeFrom", "AxisDefRangeTo") and "MarkerSheet" ("MarkerListBox", "MarkerId", "MarkerText",
// "MarkerType", "MarkerDegree", "MarkerDistance", "MarkerIndexValid", "MarkerPosition",
// "MarkerModifyButton", "MarkerRemoveButton"); "OK" and "Cancel".
#pragma once

#include <QDialog>
#include <functional>

#include "chartwin/properties/chart_properties_presenter.h"
#include "chartwin/properties/slot_properties_presenter.h"
#include "gui/qt/binder.h"

namespace qv::chartwin {

// The colour dialog: true with the chosen colour (0x00BBGGRR) when the user confirmed it.
using ColorDialogFunction = std::function<bool(uint32_t initial, uint32_t& chosen)>;
// The font dialog over a chart font: true when the user confirmed a changed font.
using FontDialogFunction = std::function<bool(chart::tFontData& font)>;

class TChartEditForm : public QDialog {
 public:
  explicit TChartEditForm(chart::TQvChart& chart, QWidget* parent = nullptr);
  ChartPropertiesPresenter& Presenter() { return presenter_; }
  ColorDialogFunction ColorDialog;
  FontDialogFunction FontDialog;

 private:
  void ColorButtonClick(const char* edit);

  gui::ViewModel view_;
  ChartPropertiesPresenter presenter_;
  gui::Binder binder_;
};

class TSlotEditForm : public QDialog {
 public:
  TSlotEditForm(tKoraxChartSlot& slot, QWidget* parent = nullptr);
  SlotPropertiesPresenter& Presenter() { return presenter_; }
  // Brings a page forward; false when the page is hidden in this dialog.
  bool SelectPage(SlotPropertiesPresenter::Page page);
  // Shows the rules' state now (before a message box opens over the dialog).
  void Refresh() { binder_.Push(); }
  ColorDialogFunction ColorDialog;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PageChange();

  gui::ViewModel view_;
  SlotPropertiesPresenter presenter_;
  gui::Binder binder_;
  std::string page_;
};

// How the chart window shows its property dialogs (empty: exec). Tests answer in the user's place.
void SetPropertyDialogRunner(std::function<int(QDialog&)> runner);
int RunPropertyDialog(QDialog& dialog);

}  // namespace qv::chartwin
