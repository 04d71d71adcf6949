/*
 * Turns the choice into a name for Document::LoadAnalogInTable, which accepts an empty one, so
 * only a named table can fail.
 */
#include "model/document/analog_in_table_choice.h"

#include "model/document/document.h"

namespace qv {

bool AnalogInItemTableNameChange(const Document& document, AnalogInTableChoice& choice) {
  const std::string name = choice.Selected < choice.Entries.size() ? choice.Entries[choice.Selected] : std::string();
  if (document.LoadAnalogInTable(name, choice.Table)) return true;
  choice.Selected = 0;
  return false;
}

}  // namespace qv
