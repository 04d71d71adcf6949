// The languages Wexla offers, read from its INI file: one section per language with the dialog texts
// in that language, its name as written in every language (under each section's name as the key), and
// the registry values that choosing it writes ("RegCount", "Reg0", "Reg1", ...) or that show it is in
// effect ("Check").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/textdata/ini_file.h"
#include "platform/registry.h"

namespace qv::language {

// One registry value: where it lives and the string it holds. An entry with root 0 is invalid: it is
// never written and never matches.
struct TRegEntry {
  HKEY root = 0;
  std::string subkey;
  std::string value_name;
  std::string value_text;

  bool valid() const { return root != 0; }
};

// One section of the INI file.
struct TWexla {
  std::string name;  // the section name
  uint16_t lang_id = 0;
  std::string title;
  std::string ok_text;
  std::string cancel_text;
  std::string message;
  TRegEntry check;
  // The "Reg" entries present below "RegCount", in the order of their numbers.
  std::vector<TRegEntry> reg_entries;
  // The name of this language as written in every language, indexed like the sections.
  std::vector<std::string> language_names;
};

// The INI file beside a program: its file name with the extension replaced by ".INI". When no file of
// exactly that name exists, a file in the same folder whose name differs only in case is taken.
std::string LanguageFilePath(std::string_view program_path);

// Reads the registry entry under key in section: "HKCU" or "HKLM", one separator character and the
// subkey path; the value name, where a leading "<ExeDir>" becomes exe_dir (the program's folder
// with its trailing separator); the value text (missing: empty). Items are separated by commas and
// may be quoted. False (entry invalid) when the text is empty, the root is neither of the two or the
// value name is empty.
bool ParseRegEntry(IniFile& ini, const std::string& section, const std::string& key, std::string_view exe_dir,
                   TRegEntry& entry);

// The language file's bytes as the Windows-1252 text the dialog shows: a file saved as UTF-8 (with
// or without its byte order mark) or as UTF-16 with its mark is converted; any other file is taken
// as Windows-1252 already.
std::string LanguageFileText(std::string_view bytes);

// Every language of the INI file (read through LanguageFileText), in file order; empty when the file
// is missing, empty or has no section; error then says which (the file name included).
std::vector<TWexla> LoadLanguages(const std::string& ini_path, std::string_view exe_dir, std::string* error = nullptr);

// True when the check entry is valid and the registry holds its value as a string of at most 255
// characters equal to the entry's value text without regard to case.
bool CheckEntryMatches(const TRegEntry& check);

// The language to preselect: the first with the user's language identifier, else the first with the
// same primary language (the low 10 bits); the first whose check entry matches overrides both; else 0.
// Needs at least one language.
int PreselectLanguage(const std::vector<TWexla>& languages, uint16_t user_lang_id);

// Writes the language's valid registry entries in order as string values, creating their keys; a
// value that cannot be written is skipped.
void WriteRegEntries(const TWexla& language);

}  // namespace qv::language
