#include "gui/core/file_filter.h"

namespace qv::gui {
namespace {

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = text.find(separator, start);
    parts.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The description ends with its own patterns in parentheses, separated by blanks or ';' ("CAN Data
// Bases (*.dbc)", "Texts (*.txt *.csv)", "ASCII Files (*.txt;*.asc;*.csv)"). open receives where
// the parentheses open.
bool ShowsItsPatterns(const FileFilterEntry& entry, size_t& open) {
  const std::string& text = entry.description;
  open = text.rfind('(');
  if (entry.patterns.empty() || text.empty() || text.back() != ')' || open == std::string::npos) return false;
  std::vector<std::string> shown;
  std::string pattern;
  for (char c : std::string_view(text).substr(open + 1, text.size() - open - 2)) {
    if (c == ' ' || c == ';') {
      if (!pattern.empty()) shown.push_back(std::move(pattern));
      pattern.clear();
    } else {
      pattern += c;
    }
  }
  if (!pattern.empty()) shown.push_back(std::move(pattern));
  return shown == entry.patterns;
}

// The patterns as the toolkit reads them from the last parentheses: separated by blanks; a
// description without patterns matches everything.
std::string ToolkitPatterns(const std::vector<std::string>& patterns) {
  std::string text;
  for (const std::string& pattern : patterns) text += (text.empty() ? "" : " ") + pattern;
  return "(" + (text.empty() ? std::string("*") : text) + ")";
}

}  // namespace

std::vector<FileFilterEntry> ParseFileFilter(std::string_view filter) {
  std::vector<FileFilterEntry> entries;
  if (filter.empty()) return entries;
  std::vector<std::string> parts = Split(filter, '|');
  for (size_t i = 0; i < parts.size(); i += 2) {
    FileFilterEntry entry{parts[i], {}};
    if (i + 1 < parts.size())
      for (std::string& pattern : Split(parts[i + 1], ';'))
        if (!pattern.empty()) entry.patterns.push_back(std::move(pattern));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::vector<std::string> NameFilters(std::string_view filter) {
  std::vector<std::string> filters;
  for (const FileFilterEntry& entry : ParseFileFilter(filter)) {
    // A description that shows its patterns already is not given them a second time; shown with
    // ';' they are written with blanks, which is how the toolkit separates them.
    size_t open = 0;
    if (ShowsItsPatterns(entry, open)) {
      filters.push_back(entry.description.substr(0, open) + ToolkitPatterns(entry.patterns));
      continue;
    }
    filters.push_back(entry.description + " " + ToolkitPatterns(entry.patterns));
  }
  return filters;
}

}  // namespace qv::gui
