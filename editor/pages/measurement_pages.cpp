/*
 * Shows the times and the comment of a measurement and runs calculation rules over it. Fill keeps
 * the document for the button, which has no node of its own and works on whatever is selected when
 * it is clicked. Only the comment travels back to the document, and only while its memo can be
 * edited.
 */
#include "editor/pages/measurement_pages.h"

#include "model/calc/calc_run.h"
#include "model/measurement/measurement.h"
#include "model/settings/settings.h"
#include "model/ui/ui_services.h"
#include "platform/c_numbers.h"
#include "platform/day_count_date.h"
#include "platform/desktop_text.h"

namespace qv::editor {

MeasurementPage::MeasurementPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"MeasurementCalcButton", "Execute &Calculation..."}});
}

// A day count of 0 stands for a time that is not set and gives an empty text. The formatter from
// the services goes first; without one the result has the fixed form 2024-01-31 08:05:00.
std::string MeasurementPage::DateTimeText(double days) const {
  if (days == 0.0) return {};
  if (services_.date_time_text) return services_.date_time_text(days);
  const CalendarDateTime when = FromDayCount(days);
  return FormatC("%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day, when.hour, when.minute, when.second);
}

void MeasurementPage::Fill(Document& document, TreeNode& node) {
  document_ = &document;
  const tMeasurementNode& measurement = *document.GetMeasurement(&node);
  Control("MeasurementComment").text = measurement.Comment;
  Control("MeasurementStart").text = DateTimeText(measurement.SetupTime);
  Control("MeasurementSync").text = DateTimeText(measurement.StartTime);
  Control("MeasurementStop").text = DateTimeText(measurement.SavedTime);
  // Read on each Fill, so a changed setting takes effect the next time the page is filled.
  Control("MeasurementComment").read_only = ReadSettingInteger("Options", "", "MeasurementCommentReadOnly", 0) != 0;
}

ReadBackOutcome MeasurementPage::ReadBack(Document& document, TreeNode& node) {
  const gui::ControlState& comment = Control("MeasurementComment");
  // The state set by Fill decides here, not the setting itself, which may have changed since.
  if (comment.read_only) return {};
  tMeasurementNode& measurement = *document.GetMeasurement(&node);
  StoreNote(document, measurement.Comment, comment.text);
  return {};
}

void MeasurementPage::MeasurementCalcButtonClick() {
  if (!document_) return;
  // The selection can be a node without a measurement; the click then does nothing.
  tMeasurementNode* measurement = document_->GetMeasurement(document_->Selected());
  if (!measurement) return;
  tFileDialog dialog;
  dialog.title = kCalcDefinitionTitle;
  dialog.filter = kCalcDefinitionFilter;
  dialog.initial_dir = GetDirectory("Calc");
  // Cancelling the dialog ends the click without a message.
  if (!CurrentUserInterface().OpenFileDialog(dialog)) return;
  const int32_t error = CalculateMeasurement(*document_, dialog.file_name, measurement);
  if (error != 0) {
    // Only a result other than 0 is reported; success stays silent here.
    CurrentUserInterface().MessageBox(
        FormatC("Error #%d during execution of %s!", error, TextFromDesktopName(DesktopName(dialog.file_name)).c_str()),
        "Calculation", MB_OK | MB_ICONERROR);
  }
}

}  // namespace qv::editor
