#include "language/core/language_file.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/windows_1252.h"

namespace qv::language {
namespace {

constexpr std::string_view kExeDir = "<ExeDir>";
// The registry is read into a buffer of 256 characters with its terminating zero.
constexpr size_t kMaxCheckValueLength = 255;

// The zero-separated list GetString answers, copied out before the next lookup overwrites it.
std::vector<std::string> ListOf(const char* list) {
  std::vector<std::string> items;
  for (const char* item = list; item && *item; item = GetNextListString(item)) items.emplace_back(item);
  return items;
}

// A decimal number of the INI file as a 64-bit integer; fractions are cut off, and values beyond the
// range (or not numbers) give the nearest end or 0.
int64_t WholeNumber(IniFile& ini, const std::string& section, const char* key) {
  const double value = ini.GetNumber(section.c_str(), key, 0);
  if (std::isnan(value)) return 0;
  if (value >= 9.0e18) return INT64_MAX;
  if (value <= -9.0e18) return INT64_MIN;
  return static_cast<int64_t>(value);
}

// The number n of a key "Reg" + n (n in decimal as the program writes it: no sign, no leading zero),
// or -1 for any other key.
int64_t RegKeyNumber(std::string_view key) {
  if (key.size() < 4 || key.size() > 22 || !EqualsIgnoreCase(key.substr(0, 3), "Reg")) return -1;
  const std::string_view digits = key.substr(3);
  if (digits.size() > 1 && digits[0] == '0') return -1;
  int64_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9' || number > (INT64_MAX - 9) / 10) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The numbers below count of the "Reg" keys that the section holds, in ascending order. Looking the
// keys up one number after the other would take as long as the count says, which a damaged file
// could make any size.
std::set<int64_t> RegKeyNumbers(IniFile& ini, const std::string& section, int64_t count) {
  std::set<int64_t> numbers;
  for (const std::string& line : ListOf(ini.GetString(section.c_str(), nullptr, ""))) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string_view key(line.data(), equals);
    while (!key.empty() && (key.back() == ' ' || (key.back() >= '\t' && key.back() <= '\r'))) key.remove_suffix(1);
    const int64_t number = RegKeyNumber(key);
    if (number >= 0 && number < count) numbers.insert(number);
  }
  return numbers;
}

void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// UTF-16 text after its byte order mark as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(big_endian ? (a << 8) | b : (b << 8) | a);
  };
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    AppendUtf8(out, code);
  }
  return out;
}

}  // namespace

std::string LanguageFileText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE") return Windows1252FromUtf8(Utf8FromUtf16(bytes.substr(2), false));
  if (bytes.substr(0, 2) == "\xFE\xFF") return Windows1252FromUtf8(Utf8FromUtf16(bytes.substr(2), true));
  const TextFileBytes file = DecodeTextFile(bytes);
  return file.utf8 ? Windows1252FromUtf8(file.content) : std::string(bytes);
}

std::string LanguageFilePath(std::string_view program_path) {
  const std::string path = ChangeExtension(program_path, ".INI");
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  const std::string wanted = FileNamePart(path);
  std::string directory = DirectoryPart(path);
  if (directory.empty()) directory = ".";
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (EqualsIgnoreCase(name, wanted)) return JoinPath(DirectoryPart(path), name);
  }
  return path;
}

bool ParseRegEntry(IniFile& ini, const std::string& section, const std::string& key, std::string_view exe_dir,
                   TRegEntry& entry) {
  entry = TRegEntry{};
  std::string text = ini.GetString(section.c_str(), key.c_str(), "");
  if (text.empty()) return false;
  // The split list may end one byte beyond the text's own zero.
  text.push_back('\0');
  SplitCommaList(text.data());

  const char* place = text.c_str();
  const std::string_view place_text(place);
  HKEY root = 0;
  if (place_text.substr(0, 4) == "HKCU") {
    root = HKEY_CURRENT_USER;
  } else if (place_text.substr(0, 4) == "HKLM") {
    root = HKEY_LOCAL_MACHINE;
  } else {
    return false;
  }
  const char* name = GetNextListString(place);
  if (!*name) return false;
  const char* value = GetNextListString(name);

  entry.root = root;
  entry.subkey = place_text.size() > 5 ? std::string(place_text.substr(5)) : std::string();
  std::string_view name_text(name);
  if (name_text.substr(0, kExeDir.size()) == kExeDir) {
    entry.value_name = std::string(exe_dir) + std::string(name_text.substr(kExeDir.size()));
  } else {
    entry.value_name = name_text;
  }
  entry.value_text = value;
  return true;
}

std::vector<TWexla> LoadLanguages(const std::string& ini_path, std::string_view exe_dir, std::string* error) {
  std::string ignored;
  std::string& failure = error ? *error : ignored;
  failure.clear();
  IniFile ini;
  std::string bytes, why;
  const bool read = ReadWholeFile(ini_path, bytes, &why);
  if (read) ini.LoadText(LanguageFileText(bytes));
  const std::vector<std::string> sections = ini.empty() ? std::vector<std::string>{} : ListOf(ini.GetString(nullptr, nullptr, ""));
  if (sections.empty()) {
    if (!read) {
      failure = "The language file of this program cannot be read: " + why + ".";
    } else {
      failure = "The language file \"" + TextFromDesktopName(DesktopName(ini_path)) + "\" holds no languages.";
    }
    return {};
  }

  std::vector<TWexla> languages;
  languages.reserve(sections.size());
  for (const std::string& section : sections) {
    TWexla& language = languages.emplace_back();
    language.name = section;
    language.lang_id = static_cast<uint16_t>(WholeNumber(ini, section, "LangID"));
    language.title = ini.GetString(section.c_str(), "Title", "");
    language.ok_text = ini.GetString(section.c_str(), "Ok", "Ok");
    language.cancel_text = ini.GetString(section.c_str(), "Cancel", "Cancel");
    language.message = ini.GetString(section.c_str(), "Msg", "");
    // The key of each section names this language as written in that section's language; without
    // it the language goes by its own section name.
    for (const std::string& other : sections)
      language.language_names.emplace_back(ini.GetString(section.c_str(), other.c_str(), section.c_str()));
    const int64_t count = WholeNumber(ini, section, "RegCount");
    for (int64_t number : RegKeyNumbers(ini, section, count)) {
      TRegEntry entry;
      ParseRegEntry(ini, section, "Reg" + std::to_string(number), exe_dir, entry);
      language.reg_entries.push_back(std::move(entry));
    }
    ParseRegEntry(ini, section, "Check", exe_dir, language.check);
  }
  return languages;
}

bool CheckEntryMatches(const TRegEntry& check) {
  if (!check.valid()) return false;
  Registry registry(check.root);
  if (!registry.OpenKeyReadOnly(check.subkey)) return false;
  uint32_t type = REG_NONE;
  std::string data;
  if (!registry.ReadValue(check.value_name, type, data) || type != REG_SZ) return false;
  // A string value's text ends at its first zero byte, as a reader of the terminated string sees it.
  const std::string_view text(data.data(), std::min(data.size(), data.find('\0')));
  return text.size() <= kMaxCheckValueLength && EqualsIgnoreCase(text, check.value_text);
}

int PreselectLanguage(const std::vector<TWexla>& languages, uint16_t user_lang_id) {
  const int count = static_cast<int>(languages.size());
  int chosen = -1;
  for (int i = 0; i < count && chosen < 0; ++i) {
    if (languages[i].lang_id == user_lang_id) chosen = i;
  }
  for (int i = 0; i < count && chosen < 0; ++i) {
    if ((languages[i].lang_id & 0x3FF) == (user_lang_id & 0x3FF)) chosen = i;
  }
  for (int i = 0; i < count; ++i) {
    if (CheckEntryMatches(languages[i].check)) {
      chosen = i;
      break;
    }
  }
  return chosen < 0 ? 0 : chosen;
}

void WriteRegEntries(const TWexla& language) {
  for (const TRegEntry& entry : language.reg_entries) {
    if (!entry.valid()) continue;
    Registry registry(entry.root);
    if (!registry.OpenKey(entry.subkey, true)) continue;
    registry.WriteString(entry.value_name, entry.value_text);
    registry.CloseKey();
  }
}

}  // namespace qv::language
