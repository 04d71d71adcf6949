// The pages "Trigger" (node kind 30: how recording is started and stopped, the stop delay, the
// controls the logger offers) and "TriggerItem" (node kind 31: one start or stop event comparing a
// source signal S with a threshold T).
//
// Controls of "Trigger": the radio buttons "TriggerModeDynamic", "TriggerModeExt",
// "TriggerModeInvExt", the edit "TriggerStopTimer" (seconds), the check boxes
// "TriggerEnableExtTrigger", "TriggerEnableStartStop", "TriggerEnableClear",
// "StartTriggerCheckBox". Controls of "TriggerItem" (tab "TriggerItemPar"): the drop-down lists
// "TriggerItemCond" and "TriggerItemSource", the edit "TriggerItemThreshold" and the unit label
// "TriggerItemUnit".
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

class TriggerPage : public PageBase {
 public:
  TriggerPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

class TriggerItemPage : public PageBase {
 public:
  TriggerItemPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view control) const override { return control == "TriggerItemThreshold"; }

  // The unit of the chosen source beside the threshold.
  void TriggerItemSourceChange();

 private:
  Document* document_ = nullptr;
};

}  // namespace qv::editor
