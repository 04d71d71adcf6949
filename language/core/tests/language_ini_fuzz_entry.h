// The fuzz entry point of the language selection's INI file: the input is written to a file and read
// as the program's language list. Every language must name all languages, every registry entry it
// keeps as valid must have one of the two roots and a value name, and the preselection must pick one
// of the languages. Shared by the libFuzzer program (language/fuzz) and the replay test.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "language/core/language_file.h"
#include "platform/safe_file.h"

namespace qv::fuzz {

inline void CheckRegEntry(const language::TRegEntry& entry) {
  if (!entry.valid()) return;
  if ((entry.root != HKEY_CURRENT_USER && entry.root != HKEY_LOCAL_MACHINE) || entry.value_name.empty()) std::abort();
}

inline void RunLanguageIniInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/qv_language_fuzz_" + std::to_string(::getpid()) +
           ".INI";
  }();
  if (!ReplaceFileContents(path, std::string_view(reinterpret_cast<const char*>(data), size))) return;
  std::string error;
  const std::vector<language::TWexla> languages = language::LoadLanguages(path, "/opt/korax/", &error);
  if (languages.empty() == error.empty()) std::abort();  // a failure says why, a success says nothing
  for (const language::TWexla& l : languages) {
    if (l.language_names.size() != languages.size()) std::abort();
    for (const language::TRegEntry& entry : l.reg_entries) CheckRegEntry(entry);
    CheckRegEntry(l.check);
  }
  if (!languages.empty()) {
    const int chosen = language::PreselectLanguage(languages, 0x0407);
    if (chosen < 0 || chosen >= static_cast<int>(languages.size())) std::abort();
  }
  ::unlink(path.c_str());
}

}  // namespace qv::fuzz
