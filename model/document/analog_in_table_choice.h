// The analog input page's working state for its characteristic-curve table: the entries of its
// table box, the chosen entry and the working copy of the table data the page edits. The page's
// presenter owns it; the document only looks tables up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "model/device/device_items.h"

namespace qv {

class Document;

struct AnalogInTableChoice {
  // An empty entry first, then the ".tab" names without extension; the window fills them.
  std::vector<std::string> Entries;
  size_t Selected = 0;
  tTableData Table;
};

// Attaches the chosen table to the working copy (Document::LoadAnalogInTable); a choice beyond the
// entries counts as no table. False, with the choice set back to the first entry and nothing else
// changed, when the table cannot be loaded.
bool AnalogInItemTableNameChange(const Document& document, AnalogInTableChoice& choice);

}  // namespace qv
