// The page "Measurement" (node kind 33): when a measurement was set up, started and saved, its
// comment (read-only when the setting "MeasurementCommentReadOnly" of "Options" is not 0), and the
// button that runs a calculation rule file over the measurement. The pages "SignalGroup" and
// "SignalGroupItem" (kinds 38 and 39, which no operation creates) show their controls without
// content.
//
// Controls of "Measurement" (tab "TabSheet1"): the labels "MeasurementStart" (setup time),
// "MeasurementSync" (start time) and "MeasurementStop" (saved time), the memo "MeasurementComment"
// and the button "MeasurementCalcButton".
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

// Texts of the calculation's file dialog.
inline constexpr const char* kCalcDefinitionTitle = "Select Calculation Rules";
inline constexpr const char* kCalcDefinitionFilter = "Calculation Rule Files (*.cdf)|*.cdf|All Files|*.*";

class MeasurementPage : public PageBase {
 public:
  MeasurementPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  // Stores a changed comment (the document is modified, no device); never refuses.
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view) const override { return false; }

  // Runs a rule file that the user picks over the selected node's measurement; the engine adds
  // the result as a new measurement. The page is not applied first.
  void MeasurementCalcButtonClick();

 private:
  std::string DateTimeText(double days) const;

  Document* document_ = nullptr;
};

// The pages of kinds 38 and 39: shown, never filled or read.
class EmptyPage : public ItemPage {
 public:
  void Fill(Document&, TreeNode&) override {}
  ReadBackOutcome ReadBack(Document&, TreeNode&) override { return {}; }
};

}  // namespace qv::editor
