// What extends KORAX's menus without changing the program:
// - converter definitions: every "*.cvt" file in the program's folder names a converter module (a
//   plug-in with the entry "Report") and the texts of its menu entry; report converters appear under
//   Tools > Convert Files;
// - menu files: key=value files whose section "Main" lists menu entries, with sections of their own
//   for sub-menus; an entry is disabled, inert, a sub-menu or a command (a script to run, or a file
//   to open with the desktop's associated program).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace qv::app {

// The section of a converter definition that holds the texts of this language edition.
inline constexpr char kConverterLanguageSection[] = "english";

struct ConvertFileItem {
  std::string path;     // the ".cvt" file
  std::string type;     // [module] type
  std::string module;   // [module] DLL: the converter module, handed to the loader unchanged
  std::string menu;     // [english] menu: the menu entry's caption
  std::string caption;  // [english] caption: the file dialog's title
  int32_t kind = 0;     // 1 for type "report" (any case)
};

// The definitions of the folder's ".cvt" files (regular files only), sorted by path byte by byte.
std::vector<ConvertFileItem> LoadConverterList(const std::string& folder);
// A definition that gets a menu entry: a report converter with a module and a menu caption.
bool HasMenuEntry(const ConvertFileItem& item);

enum class MenuEntryKind { Disabled, Inert, SubMenu, Command };

struct MenuEntry {
  int position = 0;  // the line's index in its section (empty lines counted)
  std::string caption;
  MenuEntryKind kind = MenuEntryKind::Disabled;
  std::string command;             // Command: the completed command
  std::vector<MenuEntry> entries;  // SubMenu: its entries
};

// One extra entry with an action; the menu item's tag is its index in the list of all of them.
struct MainMenuExtraItem {
  std::string command;
  std::string menu_file;
  const void* owner = nullptr;  // null for the main window's menus
};

// The command of a value: relative values are completed with the menu file's folder; a value
// beginning with '>' (a chart evaluation), '/' or "\\", or with ':' as its second character, stays.
std::string CompleteMenuCommand(const std::string& menu_file, const std::string& value);

// The entries of the file's section "Main"; none when the file cannot be read. A sub-menu that
// names a section already open above it (a loop) is left empty. Once the file has given 4096 entries,
// sub-menus included, further sub-menus are left empty.
std::vector<MenuEntry> ReadMenuFile(const std::string& menu_file);

// The help menu file: the "Doc" folder's "index.ini".
std::string HelpMenuFile();
// The tools menu file: the setting "ToolsMenu" of "Options"; a bare name (no folder separator, no
// '.') becomes name + "_eng.ini". Empty when not set.
std::string ToolsMenuFile();

// What an extra entry's command does: run a script file (extension ".sx" or ".sxw", any case), or
// open the file with the desktop's associated program.
bool IsScriptCommand(const std::string& command);

}  // namespace qv::app
