// The program's settings: registry access below the settings root with the fall-back from the user's
// to the machine-wide values, lists kept as registry keys, the list of recent entries, and the named
// directories ("Data", "Temp", "Calc", ...) with their placeholders and built-in defaults.
//
// Writers always write to the user's hive. Strings and directories fall back to the machine hive when
// the user's value is absent or empty, integers when it is absent or not an integer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace qv {

// Every setting lives below this key.
inline constexpr const char* kSettingsRoot = "Software\\Quorvik\\KORAX\\1.0";

// Opens a key of a registry object as its current key (creating it when asked).
bool OpenSettingKey(Registry& registry, std::string_view path, bool create);
// Deletes the key and everything below it; false when it did not exist or could not be deleted.
bool DeleteSettingKeyTree(Registry& registry, std::string_view path);

// One string value below the settings root of a root key. An integer value reads as its decimal
// text; anything else missing or unreadable reads as "".
std::string ReadRegistryString(HKEY root, std::string_view key, std::string_view name);
// One integer value below the settings root; false when missing or of another type.
bool ReadRegistryInteger(HKEY root, std::string_view key, std::string_view name, int32_t& value);

std::string ReadSettingString(std::string_view key, std::string_view name);
bool WriteSettingString(std::string_view key, std::string_view name, std::string_view value);
// A non-empty subkey is appended to the key with '\' between them.
int32_t ReadSettingInteger(std::string_view key, std::string_view subkey, std::string_view name, int32_t default_value);
bool WriteSettingInteger(std::string_view key, std::string_view name, int32_t value);

// The string values of a key below the settings root (the user's only), in stored order.
std::vector<std::string> ReadSettingSection(std::string_view section);
// Replaces the key by the list under the names "File_0", "File_1", ...; a null list does nothing.
void WriteSettingFileList(const std::vector<std::string>* list, std::string_view section);
// Keeps at most limit recent entries, the newest last; an entry equal to one in the list moves to
// the end. The entries are file names, so names differing only in case are two entries, as they are
// two files. A null list does nothing.
void AddHistoryEntry(std::vector<std::string>* list, std::string_view entry, int limit);

// Named directories. A resolved directory never ends in a separator; a stored one always does.
std::string GetDirectory(std::string_view name);
bool SetDirectory(std::string_view name, std::string_view path);
// The raw value of "Directories" under a root key; "" when absent.
std::string ReadDirectoryValue(HKEY root, std::string_view name);
// The built-in default: the folder "KORAX" in the home folder, with "CAN" and "Calc" below it for
// those names.
std::string GetDefaultDirectory(std::string_view name);

// Folder numbers of GetSpecialFolder.
inline constexpr int kFolderMyDocuments = 5;
inline constexpr int kFolderAppData = 26;
// The user's documents folder or application data folder; "" when it cannot be told.
std::string GetSpecialFolder(int folder);

// The path without one closing separator ('\' or '/').
std::string StripTrailingBackslash(std::string_view path);
// The path without all leading separators.
std::string StripLeadingSlashes(std::string_view path);

// Copies the files of the "default" folder in the program's data folder (share/quorvik) into the data
// directory ("Data"), leaving alone every file the user already has. Failures are ignored.
void CopyDefaultFiles();
// The same from a given folder.
void CopyDefaultFilesFrom(const std::string& source_folder);

}  // namespace qv
