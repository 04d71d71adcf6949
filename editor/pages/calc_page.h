// The page "CalcItem" (node kind 26): one calculated signal of a device, computed by one of the
// fixed operations from up to three sources S1 to S3 and three constants C1 to C3, with its name,
// unit, two-point scaling, working range and a comment. The node's item is the signal's position
// in the device's calculation list.
//
// Controls, on "CalcItemPageControl": tab "CalcItemPar" with "CalcItemName", "CalcItemUnit"
// (repeated by the labels "CalcItemUnit2" to "4"), "CalcItemPhys0"/"1", "CalcItemBit0"/"1",
// "CalcItemRange0"/"100"; tab "CalcItemCalc" with the drop-down lists "CalcItemOperation", the
// disabled "CalcItemLabel1", "CalcItemSource1" to "3" (the input names, unsorted) and the edits
// "CalcItemConst1" to "3"; tab "CalcItemCommentPage" with the memo "CalcItemComment".
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

class CalcItemPage : public PageBase {
 public:
  CalcItemPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  // The refused sources are drop-down lists.
  bool IsSingleLineEdit(std::string_view control) const override { return !control.starts_with("CalcItemSource"); }

  void CalcItemUnitChange() { CopyText("CalcItemUnit", {"CalcItemUnit2", "CalcItemUnit3", "CalcItemUnit4"}); }
};

}  // namespace qv::editor
