// The chart window's property commands: Edit > Signal/Curve/Axis "&Properties...", Edit >
// "&Diagram...", the marker menu's "Edit marker..." and the axis popup's properties.
#include "chart/core/chart_axis.h"
#include "chartwin/window/qt/chart_form.h"
#include "chartwin/overview/qt/overview_form.h"
#include "chartwin/properties/qt/property_dialogs.h"
#include "gui/qt/modal_display.h"

#include <QAction>

namespace qv::chartwin {

namespace {

// SlotPage values without a case of their own, SlotPage::Default among them, end up on the
// presenter's Default page.
SlotPropertiesPresenter::Page PresenterPage(TKoraxChartForm::SlotPage page) {
  switch (page) {
    case TKoraxChartForm::SlotPage::Signal:
      return SlotPropertiesPresenter::Page::Signal;
    case TKoraxChartForm::SlotPage::Curve:
      return SlotPropertiesPresenter::Page::Curve;
    case TKoraxChartForm::SlotPage::Axis:
      return SlotPropertiesPresenter::Page::Axis;
    case TKoraxChartForm::SlotPage::Marker:
      return SlotPropertiesPresenter::Page::Marker;
    default:
      return SlotPropertiesPresenter::Page::Default;
  }
}

// Null when the visible slot at the selected index is missing or is not a tKoraxChartSlot, so
// callers must test the result.
tKoraxChartSlot* SelectedChartSlot(chart::TQvChartSlotControl& control) {
  return dynamic_cast<tKoraxChartSlot*>(control.VisibleSlotAt(control.SelectedIndex()));
}

}  // namespace

void TKoraxChartForm::ConnectPropertyDialogs() {
  auto connect_item = [this](const char* name, auto command) {
    QAction* item = MenuItem(name);
    // A menu without this item is accepted: its command is simply left unconnected.
    if (item == nullptr) return;
    item->setEnabled(true);
    // With the form as context object, Qt drops the connection when the form is destroyed, so the
    // captured this cannot dangle.
    connect(item, &QAction::triggered, this, command);
  };
  // The signal item asks for Default, not Signal, which leaves the choice of page to the
  // presenter.
  connect_item("SignalPropertyMenuItem", [this] { SlotPropertyMenuItemClick(SlotPage::Default); });
  connect_item("CurvePropertyMenuItem", [this] { SlotPropertyMenuItemClick(SlotPage::Curve); });
  connect_item("AxisPropertyMenuItem", [this] { SlotPropertyMenuItemClick(SlotPage::Axis); });
  connect_item("Eigenschaften2", [this] { ChartPropertyMenuItemClick(); });
}

void TKoraxChartForm::SlotPropertyMenuItemClick(SlotPage page) {
  tKoraxChartSlot* slot = SelectedChartSlot(slots_->Control());
  if (slot == nullptr || slot->Signal == nullptr) return;
  TSlotEditForm dialog(*slot, this);
  SlotPropertiesPresenter& rules = dialog.Presenter();
  // The callbacks are set before SelectPage and the modal loop run. This one holds the local
  // dialog by reference, so it must not be kept beyond this call.
  rules.ShowError = [this, &dialog](const std::string& text, const std::string& caption) {
    dialog.Refresh();
    services_.ShowError(text, caption);
  };
  rules.DocumentModified = [this] { SetDocumentModified(); };
  rules.Redraw = [this] { Redraw(); };
  // If the page cannot be selected, the dialog is never shown.
  if (!dialog.SelectPage(PresenterPage(page))) return;
  if (gui::ExecModal(dialog) != QDialog::Accepted) return;
  // Reached only on acceptance; a cancelled dialog skips the rebinding and this redraw.
  document_->BindXMapping();
  document_->AssignSignals();
  Redraw();
}

void TKoraxChartForm::ChartPropertyMenuItemClick() {
  // The dialog edits the whole chart, yet it opens only while a chart slot is selected.
  if (SelectedChartSlot(slots_->Control()) == nullptr) return;
  TChartEditForm dialog(chart_->Chart(), this);
  if (gui::ExecModal(dialog) != QDialog::Accepted) return;
  chart_->Chart().Redraw();
  Redraw();
  // The overview is optional; when present, it takes over the settings after the chart has been
  // redrawn.
  if (overview_ != nullptr) overview_->ApplyOverviewSettings();
}

}  // namespace qv::chartwin
