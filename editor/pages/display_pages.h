// The pages of a device's display: "Display" (node kind 23: the start-up text the logger shows,
// beside the table of the placeholders the text may hold) and "DisplayItem" (node kind 24: what one
// display line shows, its text, its source and its decimal places). Neither page checks anything.
//
// Controls of "Display" (tab "DisplayPar"): the memo "DisplayInfoText" and the read-only grid
// "DisplayPlaceHolder" (two columns, six rows). Controls of "DisplayItem" (tab "DisplayItemPar"):
// the drop-down lists "DisplayItemMode" (the device's display modes), "DisplayItemSource" (sorted
// input names) and "DisplayItemDigits" ("auto", "none", "1" to "5"), the edit "DisplayItemText".
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

class DisplayPage : public PageBase {
 public:
  DisplayPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view) const override { return false; }
};

class DisplayItemPage : public PageBase {
 public:
  DisplayItemPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

}  // namespace qv::editor
