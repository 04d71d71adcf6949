// A small registry of the project's own: hierarchical keys with typed values, in two hives.
//
// Key paths use '\' between key names. Key and value names are matched without regard to (ASCII)
// case but kept as first written; keys and values are listed in the order they were created. The
// value with the empty name is the key's default value.
//
// Each hive is one text file. Every change reads the current file under a lock file, applies the
// change and writes the whole hive to a temporary file that is renamed over the old one, so several
// processes may write the same hive and readers always see a complete file. A registry object may
// instead write behind (SetWriteBehind): its changes are seen at once in this process and written a
// moment after the hive's last change, by FlushRegistry, before this process starts another program
// and when it ends normally (return from main or exit, not _exit or a crash). The current user's hive
// lives in $XDG_CONFIG_HOME/quorvik/ (default ~/.config/quorvik/), the machine hive in /etc/quorvik/;
// $QUORVIK_REGISTRY_DIR moves both. The other root keys have no store here: they cannot be opened.
//
// A damaged hive file is never overwritten: reads see an empty hive (so callers go on with their
// defaults) and the problem is reported; the next change first moves the damaged file aside under a
// new name, then writes a fresh hive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
inline constexpr HKEY HKEY_USERS = 0x80000003u;
inline constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
inline constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
inline constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// The file that holds a root key's hive; empty for the roots without a store.
std::string RegistryHiveFile(HKEY root);

// Writes every change held back by write-behind registry objects. False (with error set) when a
// hive could not be written; its changes stay held for the next try.
bool FlushRegistry(std::string* error = nullptr);

// Receives the description of every problem with a hive file (a damaged file, a file moved aside).
// By default the text goes to standard error. Returns the previous receiver.
using RegistryProblemHandler = std::function<void(const std::string& problem)>;
RegistryProblemHandler SetRegistryProblemHandler(RegistryProblemHandler handler);

struct RegistryKeyInfo {
  uint32_t sub_keys = 0;
  uint32_t max_sub_key_length = 0;
  uint32_t values = 0;
  uint32_t max_value_name_length = 0;
};

// Access to one root key with one current key, like a registry object of its own. Every call works
// on the hive as it is on disk at that moment, with the changes this process still holds back;
// nothing stays open between calls.
class Registry {
 public:
  explicit Registry(HKEY root = HKEY_CURRENT_USER) : root_(root) {}

  // With write-behind on, this object's changes are held back and written shortly after the hive's
  // last change (for loops that write many times). A hive's folder must be writable for a change to
  // be held; a change through a direct object writes the held ones with it.
  void SetWriteBehind(bool on) { write_behind_ = on; }

  HKEY RootKey() const { return root_; }
  // Changes the root and closes the current key.
  void SetRootKey(HKEY root);

  // Opens a key as the current key. A path beginning with '\' (or any path while no key is open)
  // is relative to the root, other paths to the current key. With create, missing keys are made.
  bool OpenKey(std::string_view path, bool create);
  bool OpenKeyReadOnly(std::string_view path) { return OpenKey(path, false); }
  void CloseKey();
  bool HasCurrentKey() const { return open_; }
  // The current key's path below the root, its names as stored, '\' between them.
  std::string CurrentPath() const;

  // These take paths as OpenKey does, without changing the current key.
  bool KeyExists(std::string_view path);
  bool CreateKey(std::string_view path);
  // Deletes the key with all its subkeys and values. The root itself cannot be deleted.
  bool DeleteKey(std::string_view path);

  // Of the current key.
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();
  bool GetKeyInfo(RegistryKeyInfo& info);
  bool ValueExists(std::string_view name);
  // The value's type, or -1 when it does not exist.
  int64_t GetDataType(std::string_view name);
  // The size of the value's data in bytes (strings without a terminator), or -1.
  int64_t GetDataSize(std::string_view name);

  // Typed reads: false when the value is missing or of another type (REG_SZ and REG_EXPAND_SZ count
  // as strings, REG_DWORD as integer); ReadBinary reads the data of any type.
  bool ReadString(std::string_view name, std::string& value);
  bool ReadInteger(std::string_view name, int32_t& value);
  bool ReadBinary(std::string_view name, std::string& value);
  bool ReadValue(std::string_view name, uint32_t& type, std::string& data);

  bool WriteString(std::string_view name, std::string_view value) { return WriteValue(name, REG_SZ, value); }
  bool WriteExpandString(std::string_view name, std::string_view value) {
    return WriteValue(name, REG_EXPAND_SZ, value);
  }
  bool WriteInteger(std::string_view name, int32_t value);
  bool WriteBinary(std::string_view name, std::string_view data) { return WriteValue(name, REG_BINARY, data); }
  // Any type; REG_DWORD data must be 4 bytes (little-endian).
  bool WriteValue(std::string_view name, uint32_t type, std::string_view data);
  bool DeleteValue(std::string_view name);

  // Why the last call failed; after a success, empty unless the hive it read was damaged.
  const std::string& LastError() const { return error_; }

 private:
  bool ResolvePath(std::string_view path, std::vector<std::string>& components);

  HKEY root_;
  bool write_behind_ = false;
  bool open_ = false;
  std::vector<std::string> current_;
  std::string error_;
};

}  // namespace qv
