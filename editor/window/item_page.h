// What the document window's item page frame needs of every item page: a fill step that copies the
// node's item into the page's controls, and a read-back step that reads the controls, checks them,
// colours the validated editors and stores the values only when no check refused. A page is a
// presenter: its controls live in the window's view-model under their control names.
#pragma once

#include <string>
#include <string_view>

#include "model/document/document.h"

namespace qv::editor {

// What a read-back step reports. An empty invalid control means the page's values were accepted
// (and stored); otherwise nothing was stored, the invalid control is the editor to be focused, and
// the tab sheet (with its page control) is the tab that holds it, when the page states one.
struct ReadBackOutcome {
  std::string invalid_control;
  std::string page_control;
  std::string tab_sheet;
  // What the invalid control takes ("a whole number from 1 to 60000"), said with the refusal; empty
  // where its check has no such words (a name that is taken).
  std::string takes;

  bool Accepted() const { return invalid_control.empty(); }
};

class ItemPage {
 public:
  virtual ~ItemPage() = default;

  // Sets every control of the page from the node's item.
  virtual void Fill(Document& document, TreeNode& node) = 0;
  // Reads the controls back into the item, as described above.
  virtual ReadBackOutcome ReadBack(Document& document, TreeNode& node) = 0;
  // Whether the control is a single-line edit, whose text is selected when it gets the focus after
  // a refused entry.
  virtual bool IsSingleLineEdit(std::string_view control) const {
    (void)control;
    return true;
  }
};

}  // namespace qv::editor
