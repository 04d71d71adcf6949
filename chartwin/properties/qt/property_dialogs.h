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
//
// The dialogs and the colour and font dialogs they open are shown through gui::ExecModal.
#pragma once

#include <QDialog>

#include "chartwin/properties/chart_properties_presenter.h"
#include "chartwin/properties/slot_properties_presenter.h"
#include "gui/qt/binder.h"

namespace qv::chartwin {

class TChartEditForm : public QDialog {
 public:
  explicit TChartEditForm(chart::TQvChart& chart, QWidget* parent = nullptr);
  ChartPropertiesPresenter& Presenter() { return presenter_; }

 private:
  void ColorButtonClick(const char* edit);
  void FontButtonClick();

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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PageChange();

  gui::ViewModel view_;
  SlotPropertiesPresenter presenter_;
  gui::Binder binder_;
  std::string page_;
};

}  // namespace qv::chartwin
