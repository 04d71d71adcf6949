/*
 * Turns key=value files into lists from which menus can be built: converter definitions gathered
 * from a folder, and nested entries read from one menu file. ReadMenuFile loads the file once, and
 * ReadSection then walks it recursively from "Main". All levels of that recursion share the loaded
 * file, the set of sections open above the current one and one allowance of entries. Both exist
 * only for the duration of one call, so each menu file starts afresh.
 */
#include "app/ui/extension_menus.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "model/settings/settings.h"
#include "model/textdata/ini_file.h"
#include "platform/ascii_text.h"
#include "platform/paths.h"

namespace qv::app {

std::vector<ConvertFileItem> LoadConverterList(const std::string& folder) {
  std::vector<ConvertFileItem> list;
  std::error_code error;
  // With the error argument, a folder that cannot be opened gives an empty range instead of an
  // exception, so the list stays empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code status_error;
    if (!entry.is_regular_file(status_error)) continue;
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden files are not found
    if (!EqualsIgnoreCase(ExtensionPart(name), ".cvt")) continue;
    ConvertFileItem item;
    item.path = JoinPath(folder, name);
    list.push_back(std::move(item));
  }
  // Directory iteration has no defined order; sorting keeps the list the same from run to run.
  std::sort(list.begin(), list.end(),
            [](const ConvertFileItem& a, const ConvertFileItem& b) { return a.path < b.path; });
  // A definition that lacks keys stays in the list with empty texts; HasMenuEntry is what keeps it
  // out of the menu.
  for (ConvertFileItem& item : list) {
    IniFile file;
    file.Load(item.path.c_str());
    item.type = file.GetString("module", "type", "");
    item.module = file.GetString("module", "DLL", "");
    item.menu = file.GetString(kConverterLanguageSection, "menu", "");
    item.caption = file.GetString(kConverterLanguageSection, "caption", "");
    item.kind = EqualsIgnoreCase(item.type, "report") ? 1 : 0;
  }
  return list;
}

bool HasMenuEntry(const ConvertFileItem& item) { return item.kind == 1 && !item.module.empty() && !item.menu.empty(); }

std::string CompleteMenuCommand(const std::string& menu_file, const std::string& value) {
  const bool complete = !(value.starts_with('>') || value.starts_with('/') || value.starts_with("\\\\") ||
                          (value.size() >= 2 && value[1] == ':'));
  if (!complete) return value;
  // The separator is kept: "/opt/k/tools.ini" with "a.sx" gives "/opt/k/a.sx". A menu file named
  // without a folder leaves the value as it is.
  const size_t slash = menu_file.find_last_of("/\\");
  return (slash == std::string::npos ? std::string() : menu_file.substr(0, slash + 1)) + value;
}

namespace {

// The entries after which a menu file opens no further sub-menu, and the most one menu shows. A
// section may be named by several sub-menus and is then read for each, so a file of a few lines
// could otherwise ask for millions.
constexpr size_t kMaxMenuEntries = 4096;

std::vector<MenuEntry> ReadSection(IniFile& file, const std::string& menu_file, const std::string& section,
                                   std::set<std::string>& open_sections, size_t& entries_left) {
  std::vector<MenuEntry> entries;
  std::string lower;
  for (char c : section) lower += AsciiLower(c);
  // A failed insert means the section is already being read further up, in whatever case it was
  // written; returning here ends the loop.
  if (!open_sections.insert(lower).second) return entries;
  // Copy the section's lines: the next lookup reuses the answer area.
  std::vector<std::string> lines;
  const char* list = file.GetString(section.c_str(), nullptr, "");
  for (const char* line = list; line && *line; line = GetNextListString(line)) lines.emplace_back(line);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = TrimAsciiSpace(lines[i]);
    if (line.empty()) continue;
    // A menu of more entries than that would not fit any screen, and building it stalls the start.
    if (entries.size() >= kMaxMenuEntries) break;
    // At zero the count must stay put, since an unsigned wrap would reopen the allowance. Sections
    // already being read still finish their own lines, so the total can exceed the limit.
    if (entries_left > 0) --entries_left;
    MenuEntry entry;
    entry.position = static_cast<int>(i);
    std::string value;
    // Only the first '=' splits the line, so a value may contain more of them. A line without one
    // leaves the value empty and becomes a disabled entry.
    if (const size_t equals = line.find('='); equals != std::string_view::npos) {
      entry.caption = std::string(TrimAsciiSpace(line.substr(0, equals)));
      value = std::string(TrimAsciiSpace(line.substr(equals + 1)));
    } else {
      entry.caption = std::string(line);
    }
    if (value.empty()) {
      entry.kind = MenuEntryKind::Disabled;
    } else if (value[0] == '<') {
      entry.kind = MenuEntryKind::Inert;
    } else if (value[0] == '[') {
      entry.kind = MenuEntryKind::SubMenu;
      const size_t close = value.find(']', 1);
      // For "[Tools]" close is 6, so five characters from index 1 give "Tools"; without a closing
      // bracket the rest of the value is the name.
      const std::string name(TrimAsciiSpace(value.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      // Once the file has given its most entries, further sub-menus stay empty.
      if (entries_left > 0) entry.entries = ReadSection(file, menu_file, name, open_sections, entries_left);
    } else {
      entry.kind = MenuEntryKind::Command;
      entry.command = CompleteMenuCommand(menu_file, value);
    }
    entries.push_back(std::move(entry));
  }
  // Only sections on the current path count as open, so two sibling sub-menus may name the same
  // one.
  open_sections.erase(lower);
  return entries;
}

}  // namespace

std::vector<MenuEntry> ReadMenuFile(const std::string& menu_file) {
  IniFile file;
  file.Load(menu_file.c_str());
  std::set<std::string> open_sections;
  size_t entries_left = kMaxMenuEntries;
  return ReadSection(file, menu_file, "Main", open_sections, entries_left);
}

std::string HelpMenuFile() { return JoinPath(GetDirectory("Doc"), "index.ini"); }

std::string ToolsMenuFile() {
  std::string name = ReadSettingString("Options", "ToolsMenu");
  if (!name.empty() && name.find_first_of("\\/.") == std::string::npos) name += "_eng.ini";
  return name;
}

bool IsScriptCommand(const std::string& command) {
  // The last dot decides, so "run.old.SX" is a script.
  const size_t dot = command.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string_view extension = std::string_view(command).substr(dot);
  return EqualsIgnoreCase(extension, ".sx") || EqualsIgnoreCase(extension, ".sxw");
}

}  // namespace qv::app
