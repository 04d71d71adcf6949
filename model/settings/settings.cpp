/*
 * Reads and writes settings as registry values below one root and turns named directories into
 * usable paths. Single values are looked up in the user's hive first and then in the machine's;
 * the writers touch the user's hive alone. GetDirectory hands its work to ResolveDirectory, which
 * expands a special-folder placeholder or a link at the start of the stored text and calls itself
 * for link targets and for the fallback to "Data". Nothing is cached, so a changed setting counts
 * at the next call.
 */
#include "model/settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/ascii_text.h"
#include "platform/environment.h"
#include "platform/paths.h"
#include "platform/special_folders.h"

namespace qv {
namespace {

std::string SettingsPath(std::string_view key) {
  std::string path = std::string("\\") + kSettingsRoot;
  if (!key.empty()) {
    path.push_back('\\');
    path += key;
  }
  return path;
}

// The system's temporary folder; "" when unusable (a path of 260 bytes or more).
std::string TemporaryPath() {
  std::string path = SpecialFolderPath(SpecialFolder::kTemp);
  return path.size() < 260 ? path : std::string();
}

// Puts one slash between the parts: "/a/" and "//b" give "/a/b". An empty rest leaves "/a/", whose
// closing slash ResolveDirectory strips at its end.
std::string JoinDirectory(std::string_view left, std::string_view rest) {
  return StripTrailingBackslash(left) + "/" + StripLeadingSlashes(rest);
}

std::string ReadRawDirectory(std::string_view name) {
  std::string value = ReadDirectoryValue(HKEY_CURRENT_USER, name);
  if (value.empty()) value = ReadDirectoryValue(HKEY_LOCAL_MACHINE, name);
  return value;
}

// A stored directory may name another through "<link:NAME>", and every unset name falls back to
// "Data". "Data" linking to an unset name would thus come back to itself: an unset name reached
// while "Data" is being resolved takes its built-in default instead. The depth limit guards against
// any other cycle.
constexpr size_t kMaxLinkDepth = 8;

// The vector is the stack of names now being resolved: pushed here, popped before the normal
// return, and left alone by the depth check. With "Data" stored as "<link:Calc>/x" and "Calc"
// unset, the stack is Data, Calc when the empty value is found, so "Calc" takes its own default
// and "Data" becomes that folder plus "/x".
std::string ResolveDirectory(std::string_view name, std::vector<std::string>& resolving) {
  if (resolving.size() >= kMaxLinkDepth) return GetDefaultDirectory("Data");
  resolving.emplace_back(name);
  std::string value = ReadRawDirectory(name);

  SpecialFolder folder{};
  size_t placeholder_length = 0;
  if (StartsWithSpecialFolder(value, folder, placeholder_length)) {
    const std::string base = folder == SpecialFolder::kTemp ? TemporaryPath() : SpecialFolderPath(folder);
    if (base.empty()) {
      // Without a temporary folder the data directory stands in; the other folders fall back to the
      // name's own default.
      value = GetDefaultDirectory(folder == SpecialFolder::kTemp ? "Data" : name);
    } else {
      value = JoinDirectory(base, std::string_view(value).substr(placeholder_length));
    }
  } else if (StartsWithIgnoreCase(value, "<link:")) {
    // 6 is the length of "<link:". In "<link:Data>/sub" the closing '>' is at 10, so the target is
    // the 4 characters from 6, and the rest starts at 11.
    size_t close = value.find('>', 6);
    if (close == std::string::npos) {
      value = GetDefaultDirectory(name);
    } else {
      std::string target = value.substr(6, close - 6);
      if (StartsWithIgnoreCase(ReadRawDirectory(target), "<link:")) {
        value = GetDefaultDirectory(name);  // a link to a link is not followed
      } else {
        // The target may still be unset or start with a special-folder placeholder, so it goes
        // through the whole resolution and not just a plain read.
        value = JoinDirectory(ResolveDirectory(target, resolving), std::string_view(value).substr(close + 1));
      }
    }
  } else if (EqualsIgnoreCase(name, "TEMP") && (value.empty() || value.front() == '<')) {
    // Reached when the value is unset or starts with a '<' that neither branch above took. If
    // there is no usable temporary folder, the value stays empty and falls back to "Data" below.
    value = TemporaryPath();
  }

  if (value.empty()) {
    if (name == "Data") {
      value = GetDefaultDirectory("Data");
    } else {
      bool data_in_progress = false;
      // The stack includes the name itself. "DATA" in capitals fails the exact comparison above
      // but is found here, so it gets the default at once and does not call itself again.
      for (const std::string& outer : resolving)
        if (EqualsIgnoreCase(outer, "Data")) data_in_progress = true;
      value = data_in_progress ? GetDefaultDirectory(name) : ResolveDirectory("Data", resolving);
    }
  }
  resolving.pop_back();
  return StripTrailingBackslash(NormalizeSeparators(value));
}

}  // namespace

bool OpenSettingKey(Registry& registry, std::string_view path, bool create) { return registry.OpenKey(path, create); }

bool DeleteSettingKeyTree(Registry& registry, std::string_view path) {
  // The object must not keep a key open that is about to be deleted; callers have to open one
  // again before they write.
  registry.CloseKey();
  return registry.DeleteKey(path);
}

std::string ReadRegistryString(HKEY root, std::string_view key, std::string_view name) {
  Registry registry(root);
  if (!OpenSettingKey(registry, SettingsPath(key), false)) return {};
  std::string text;
  if (registry.ReadString(name, text)) return text;
  int32_t number;
  if (registry.ReadInteger(name, number)) return std::to_string(number);
  return {};
}

bool ReadRegistryInteger(HKEY root, std::string_view key, std::string_view name, int32_t& value) {
  Registry registry(root);
  // The separator is written even for an empty key: the same key as the root.
  if (!OpenSettingKey(registry, std::string("\\") + kSettingsRoot + "\\" + std::string(key), false)) return false;
  return registry.ReadInteger(name, value);
}

std::string ReadSettingString(std::string_view key, std::string_view name) {
  std::string value = ReadRegistryString(HKEY_CURRENT_USER, key, name);
  if (value.empty()) value = ReadRegistryString(HKEY_LOCAL_MACHINE, key, name);
  return value;
}

bool WriteSettingString(std::string_view key, std::string_view name, std::string_view value) {
  Registry registry(HKEY_CURRENT_USER);
  return OpenSettingKey(registry, SettingsPath(key), true) && registry.WriteString(name, value);
}

int32_t ReadSettingInteger(std::string_view key, std::string_view subkey, std::string_view name,
                           int32_t default_value) {
  if (!subkey.empty()) return ReadSettingInteger(std::string(key) + "\\" + std::string(subkey), {}, name, default_value);
  int32_t value;
  if (ReadRegistryInteger(HKEY_CURRENT_USER, key, name, value)) return value;
  if (ReadRegistryInteger(HKEY_LOCAL_MACHINE, key, name, value)) return value;
  return default_value;
}

bool WriteSettingInteger(std::string_view key, std::string_view name, int32_t value) {
  Registry registry(HKEY_CURRENT_USER);
  return OpenSettingKey(registry, SettingsPath(key), true) && registry.WriteInteger(name, value);
}

std::vector<std::string> ReadSettingSection(std::string_view section) {
  std::vector<std::string> list;
  Registry registry(HKEY_CURRENT_USER);
  if (!OpenSettingKey(registry, SettingsPath(section), false)) return list;
  for (const std::string& name : registry.GetValueNames()) {
    std::string text;
    int32_t number;
    if (registry.ReadString(name, text)) {
      list.push_back(text);
    } else if (registry.ReadInteger(name, number)) {
      list.push_back(std::to_string(number));
    } else {
      // A value that is neither text nor integer still takes a place, so the list has one entry
      // for each value name.
      list.emplace_back();
    }
  }
  return list;
}

void WriteSettingFileList(const std::vector<std::string>* list, std::string_view section) {
  if (!list) return;
  Registry registry(HKEY_CURRENT_USER);
  // Without this a shorter list would leave old names behind: after five entries, saving three
  // would keep "File_3" and "File_4". Other values and keys below the section go too.
  DeleteSettingKeyTree(registry, SettingsPath(section));
  if (!OpenSettingKey(registry, SettingsPath(section), true)) return;
  for (size_t i = 0; i < list->size(); ++i) registry.WriteString("File_" + std::to_string(i), (*list)[i]);
}

void AddHistoryEntry(std::vector<std::string>* list, std::string_view entry, int limit) {
  if (!list) return;
  // A negative limit would never be reached by deleting: it empties the list like 0.
  if (limit <= 0) {
    list->clear();
    return;
  }
  auto same = std::find(list->begin(), list->end(), entry);
  // Removed before the list is trimmed, so a repeated entry costs no other one: with limit 3,
  // adding b to a, b, c gives a, c, b and keeps a. The entry must not be a view of a string in
  // this list, since erasing moves or destroys those before it is copied.
  if (same != list->end()) list->erase(same);
  while (list->size() >= static_cast<size_t>(limit)) list->erase(list->begin());
  list->emplace_back(entry);
}

std::string GetDirectory(std::string_view name) {
  std::vector<std::string> resolving;
  return ResolveDirectory(name, resolving);
}

bool SetDirectory(std::string_view name, std::string_view path) {
  std::string stored(path);
  // An empty path is stored as it is and reads as unset, which brings the fallbacks back. Others
  // get one closing separator if they lack it.
  if (!stored.empty() && !IsPathSeparator(stored.back())) stored.push_back('/');
  return WriteSettingString("Directories", name, stored);
}

std::string ReadDirectoryValue(HKEY root, std::string_view name) {
  return ReadRegistryString(root, "Directories", name);
}

std::string GetDefaultDirectory(std::string_view name) {
  std::string home = EnvironmentValue("HOME");
  // Without HOME the "/" is stripped to nothing, so the folder lies directly below the root and
  // not behind two slashes.
  std::string result = StripTrailingBackslash(home.empty() ? "/" : home) + "/KORAX";
  if (EqualsIgnoreCase(name, "CAN")) result += "/CAN";
  if (EqualsIgnoreCase(name, "Calc")) result += "/Calc";
  return result;
}

std::string GetSpecialFolder(int folder) {
  if (folder == kFolderMyDocuments) return SpecialFolderPath(SpecialFolder::kMyDocuments);
  if (folder == kFolderAppData) return SpecialFolderPath(SpecialFolder::kAppData);
  return {};
}

std::string StripTrailingBackslash(std::string_view path) {
  if (!path.empty() && IsPathSeparator(path.back())) path.remove_suffix(1);
  return std::string(path);
}

std::string StripLeadingSlashes(std::string_view path) {
  while (!path.empty() && IsPathSeparator(path.front())) path.remove_prefix(1);
  return std::string(path);
}

// The "default" folder is a data file of the program: in share/quorvik of the install or the build.
void CopyDefaultFiles() { CopyDefaultFilesFrom(JoinPath(ProgramDataDirectory(), "default")); }

void CopyDefaultFilesFrom(const std::string& source_folder) {
  namespace fs = std::filesystem;
  std::string destination = GetDirectory("DATA");
  std::error_code error;
  // The error_code forms do not throw for a file system error: a source folder that cannot be
  // opened simply ends the loop. Failures of single files go into the other variable, so the next
  // file still gets its turn.
  for (fs::directory_iterator it(source_folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_directory(ignored)) continue;
    fs::path target = fs::path(destination) / it->path().filename();
    if (fs::exists(target, ignored)) continue;
    // Does not create the data directory, which must exist for a copy to succeed. With the option
    // none, a target that appeared since the check is not overwritten.
    fs::copy_file(it->path(), target, fs::copy_options::none, ignored);
  }
}

}  // namespace qv
