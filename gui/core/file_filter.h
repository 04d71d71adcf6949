// The filter text of the file dialogs ("KORAX Files|*.krx|All Files|*.*": a description and its
// patterns by turns, patterns separated by ';') taken apart.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::gui {

struct FileFilterEntry {
  std::string description;
  std::vector<std::string> patterns;
};

// A description without its pattern part is kept with no patterns.
std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter);

// The entries as widget toolkits write name filters: "KORAX Files (*.krx)".
std::vector<std::string> NameFilters(std::string_view filter);

}  // namespace qv::gui
