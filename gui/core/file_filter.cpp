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
    std::string patterns;
    for (const std::string& pattern : entry.patterns) patterns += (patterns.empty() ? "" : " ") + pattern;
    // The toolkit reads the patterns from the last parentheses; a description without patterns
    // matches everything.
    filters.push_back(entry.description + " (" + (patterns.empty() ? "*" : patterns) + ")");
  }
  return filters;
}

}  // namespace qv::gui
