// The fuzz entry point of the extra menus' files: the input is written to a file and read as a menu
// file and as a converter definition (".cvt") in a folder of its own. A menu must stay bounded (its
// entries, sub-menus included, a little above the file's limit of entries before sub-menus stop) and
// only sub-menus may hold entries; the folder must list its one definition. Shared by the libFuzzer
// program (app/ui/fuzz) and the replay test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/extension_menus.h"
#include "platform/safe_file.h"

namespace qv::fuzz {

inline size_t CheckMenuEntries(const std::vector<app::MenuEntry>& entries) {
  size_t count = entries.size();
  for (const app::MenuEntry& e : entries) {
    if (e.kind != app::MenuEntryKind::SubMenu && !e.entries.empty()) std::abort();
    if (e.kind == app::MenuEntryKind::Command && e.command.empty()) std::abort();
    count += CheckMenuEntries(e.entries);
  }
  return count;
}

inline void RunExtensionMenusInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv_menu_fuzz_" + std::to_string(::getpid());
    std::filesystem::create_directories(path);
    return path;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string menu = folder + "/tools_eng.ini";
  const std::string definition = folder + "/input.cvt";
  if (!ReplaceFileContents(menu, bytes) || !ReplaceFileContents(definition, bytes)) return;
  // At most one line more than the limit per open section: the lines of the sections being read
  // when the limit is reached are still listed, without sub-menus.
  if (CheckMenuEntries(app::ReadMenuFile(menu)) > 4096 + size) std::abort();
  ::unlink(menu.c_str());
  const std::vector<app::ConvertFileItem> list = app::LoadConverterList(folder);
  if (list.size() != 1 || list[0].path != definition) std::abort();
  if (app::HasMenuEntry(list[0]) && (list[0].kind != 1 || list[0].module.empty())) std::abort();
  ::unlink(definition.c_str());
}

}  // namespace qv::fuzz
