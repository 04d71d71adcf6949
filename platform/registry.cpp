/*
 * Gives access to keys and typed values on top of loading and changing whole hives. An object
 * keeps no tree, only its root, the names of its current key, its write mode and the last error.
 * Each read takes a snapshot and walks those names down from the root again, so a key deleted in
 * the meantime is noticed at the next call. Changes are handed to ModifyHive as functions that
 * look up their key anew in the tree they are given. Calls on the current key fail until OpenKey
 * has succeeded.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>

#include "platform/byte_order.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "platform/registry_internal.h"

namespace qv {

using detail::FindPath;
using detail::HiveSnapshot;
using detail::Key;
using detail::kMaxKeyDepth;
using detail::LoadHive;
using detail::LowerCaseName;
using detail::MakePath;
using detail::ModifyHive;
using detail::Value;

namespace {

// The hive of a root, or an error for the roots without a store.
bool HiveOf(HKEY root, std::string& path, std::string& error) {
  path = RegistryHiveFile(root);
  if (path.empty()) error = "this root key has no store on this system";
  return !path.empty();
}

}  // namespace

// The current key's names belong to the old root, so the key is closed before the root changes.
void Registry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

void Registry::CloseKey() {
  open_ = false;
  current_.clear();
}

// Gives "" both for the root as current key and for no open key; HasCurrentKey tells the two
// apart.
std::string Registry::CurrentPath() const {
  std::string path;
  for (const std::string& name : current_) {
    if (!path.empty()) path.push_back('\\');
    path += name;
  }
  return path;
}

// Turns a path into the full list of names from the root. With Software\App open, "View\Font"
// gives Software, App, View, Font, while "\View" gives View alone. An empty path means the current
// key, or the root when none is open. On failure components may be partly filled, so callers must
// not use it.
bool Registry::ResolvePath(std::string_view path, std::vector<std::string>& components) {
  components.clear();
  if (!path.empty() && path.front() == '\\') {
    path.remove_prefix(1);
  } else if (open_) {
    components = current_;
  }
  // One closing backslash is allowed, so "A\B\" equals "A\B"; a second one is reported as an empty
  // name.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  while (!path.empty()) {
    size_t separator = path.find('\\');
    std::string_view name = path.substr(0, separator);
    if (name.empty()) {
      error_ = "the key path has an empty key name";
      return false;
    }
    components.emplace_back(name);
    // The names taken over from the current key count too, so a relative path cannot get below the
    // depth limit.
    if (components.size() > kMaxKeyDepth) {
      error_ = "the key path is more than " + std::to_string(kMaxKeyDepth) + " levels deep";
      return false;
    }
    if (separator == std::string_view::npos) break;
    path.remove_prefix(separator + 1);
    if (path.empty()) {
      error_ = "the key path has an empty key name";
      return false;
    }
  }
  return true;
}

// The current key changes only at the end, so a failed call leaves the earlier one open.
bool Registry::OpenKey(std::string_view path, bool create) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  bool found;
  {
    HiveSnapshot snapshot = LoadHive(hive);
    if (!snapshot.failure.empty()) {
      error_ = snapshot.failure;
      return false;
    }
    // Damage does not stop the call: the snapshot then stands for an empty hive, and the text
    // stays in error_ as the reason if the key is not found.
    error_ = snapshot.damage;
    std::vector<std::string> spelled;
    found = FindPath(*snapshot.root, components, &spelled) != nullptr;
    // Takes over the stored spelling, so that CurrentPath shows the names as first written and not
    // as the caller typed them.
    if (found) components = std::move(spelled);
  }
  if (!found && !create) {
    if (error_.empty()) error_ = "the key does not exist";
    return false;
  }
  if (!found) {
    // The function owns a copy of the names and refers to nothing in this call, so it can run
    // after the call has returned.
    bool made = ModifyHive(
        hive,
        [components](Key& hive_root, std::string&) {
          std::vector<std::string> path = components;
          MakePath(hive_root, path);
          return true;
        },
        error_, write_behind_);
    if (!made) return false;
    // The key now exists, so a damage text left from the read above no longer describes the
    // result.
    error_.clear();
  }
  current_ = std::move(components);
  open_ = true;
  return true;
}

// False covers both an absent key and a hive that could not be read; in the second case LastError
// holds the reason.
bool Registry::KeyExists(std::string_view path) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  HiveSnapshot snapshot = LoadHive(hive);
  if (!snapshot.failure.empty()) {
    error_ = snapshot.failure;
    return false;
  }
  return FindPath(*snapshot.root, components) != nullptr;
}

bool Registry::CreateKey(std::string_view path) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  // An existing key returns here, so no change is made to the hive for it.
  if (KeyExists(path)) return true;
  return ModifyHive(
      hive,
      [components](Key& root, std::string&) {
        std::vector<std::string> path = components;
        MakePath(root, path);
        return true;
      },
      error_, write_behind_);
}

// Erases the key from its parent's list, which takes its whole subtree along. Deleting the current
// key does not close it: the object still counts as open, and later reads report that the key no
// longer exists.
bool Registry::DeleteKey(std::string_view path) {
  error_.clear();
  std::string hive;
  std::vector<std::string> components;
  if (!HiveOf(root_, hive, error_) || !ResolvePath(path, components)) return false;
  // The change below uses the last name and the path before it, so the list must not be empty.
  if (components.empty()) {
    error_ = "the root key cannot be deleted";
    return false;
  }
  if (!KeyExists(path)) {
    if (error_.empty()) error_ = "the key does not exist";
    return false;
  }
  return ModifyHive(
      hive,
      [components](Key& root, std::string& error) {
        // For A\B\C the parent path is A, B and the name erased there is C. The lookup is repeated
        // here because another process may have deleted the key since KeyExists looked.
        std::vector<std::string> parent_path(components.begin(), components.end() - 1);
        Key* parent = FindPath(root, parent_path);
        if (parent && parent->keys.Erase(components.back())) return true;
        error = "the key does not exist";
        return false;
      },
      error_, write_behind_);
}

namespace {

// Runs a reader over the current key of a registry object.
template <typename Reader>
bool ReadCurrentKey(HKEY root_key, bool open, const std::vector<std::string>& current, std::string& error,
                    Reader&& reader) {
  // Callers pass their own error_ here, so a reader that fails can set the reason after this
  // point.
  error.clear();
  std::string hive;
  if (!open) {
    error = "no key is open";
    return false;
  }
  if (!HiveOf(root_key, hive, error)) return false;
  HiveSnapshot snapshot = LoadHive(hive);
  if (!snapshot.failure.empty()) {
    error = snapshot.failure;
    return false;
  }
  const Key* key = FindPath(*snapshot.root, current);
  if (!key) {
    error = snapshot.damage.empty() ? "the key no longer exists" : snapshot.damage;
    return false;
  }
  // The key lives in the snapshot, which ends with this function, so readers must copy out what
  // they want to keep.
  return reader(*key);
}

}  // namespace

// An empty list means no subkeys or a failed read; LastError is empty only in the first case.
std::vector<std::string> Registry::GetKeyNames() {
  std::vector<std::string> names;
  ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    for (const Key& child : key.keys) names.push_back(child.name);
    return true;
  });
  return names;
}

std::vector<std::string> Registry::GetValueNames() {
  std::vector<std::string> names;
  ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    for (const Value& value : key.values) names.push_back(value.name);
    return true;
  });
  return names;
}

// The lengths are in bytes, without a terminator. The result is reset first, so after a failure
// all its fields are zero.
bool Registry::GetKeyInfo(RegistryKeyInfo& info) {
  info = RegistryKeyInfo{};
  return ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    info.sub_keys = static_cast<uint32_t>(key.keys.size());
    info.values = static_cast<uint32_t>(key.values.size());
    for (const Key& child : key.keys)
      info.max_sub_key_length = std::max(info.max_sub_key_length, static_cast<uint32_t>(child.name.size()));
    for (const Value& value : key.values)
      info.max_value_name_length = std::max(info.max_value_name_length, static_cast<uint32_t>(value.name.size()));
    return true;
  });
}

// The type and data are set only when the value is found; otherwise they keep what the caller had
// in them.
bool Registry::ReadValue(std::string_view name, uint32_t& type, std::string& data) {
  return ReadCurrentKey(root_, open_, current_, error_, [&](const Key& key) {
    if (const Value* value = key.values.Find(name)) {
      type = value->type;
      data = value->data;
      return true;
    }
    error_ = "the value does not exist";
    return false;
  });
}

bool Registry::ValueExists(std::string_view name) {
  uint32_t type;
  std::string data;
  return ReadValue(name, type, data);
}

// The wider result type keeps -1 apart from every 32-bit type number.
int64_t Registry::GetDataType(std::string_view name) {
  uint32_t type;
  std::string data;
  return ReadValue(name, type, data) ? int64_t{type} : -1;
}

int64_t Registry::GetDataSize(std::string_view name) {
  uint32_t type;
  std::string data;
  return ReadValue(name, type, data) ? static_cast<int64_t>(data.size()) : -1;
}

bool Registry::ReadString(std::string_view name, std::string& value) {
  uint32_t type;
  std::string data;
  if (!ReadValue(name, type, data)) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    error_ = "the value is not a string";
    return false;
  }
  value = std::move(data);
  return true;
}

bool Registry::ReadInteger(std::string_view name, int32_t& value) {
  uint32_t type;
  std::string data;
  if (!ReadValue(name, type, data)) return false;
  // The size is checked as well as the type, because LoadLE32 reads four bytes.
  if (type != REG_DWORD || data.size() != 4) {
    error_ = "the value is not an integer";
    return false;
  }
  value = static_cast<int32_t>(LoadLE32(data.data()));
  return true;
}

bool Registry::ReadBinary(std::string_view name, std::string& value) {
  uint32_t type;
  return ReadValue(name, type, value);
}

// Stores the low byte first: 258 becomes 02 01 00 00 and -1 becomes FF FF FF FF, which ReadInteger
// turns back.
bool Registry::WriteInteger(std::string_view name, int32_t value) {
  char data[4];
  StoreLE32(data, static_cast<uint32_t>(value));
  return WriteValue(name, REG_DWORD, std::string_view(data, 4));
}

bool Registry::WriteValue(std::string_view name, uint32_t type, std::string_view data) {
  error_.clear();
  std::string hive;
  if (!open_) {
    error_ = "no key is open";
    return false;
  }
  if (type == REG_DWORD && data.size() != 4) {
    error_ = "an integer value takes 4 bytes";
    return false;
  }
  if (!HiveOf(root_, hive, error_)) return false;
  // Key names hold no backslash; with the count in front, a value name that does cannot pass for
  // a key.
  std::string target = std::to_string(current_.size()) + '\n';
  for (const std::string& key : current_) target += LowerCaseName(key) + '\\';
  target += LowerCaseName(name);
  return ModifyHive(
      hive,
      [current = current_, name = std::string(name), type, data = std::string(data)](Key& root,
                                                                                    std::string& error) {
        // The key is looked up but not created, so a write cannot bring back a key that was
        // deleted after it was opened.
        Key* key = FindPath(root, current);
        if (!key) {
          error = "the key no longer exists";
          return false;
        }
        // An existing value keeps its place in the list and its first spelling; only the type and
        // data are replaced.
        if (Value* existing = key->FindValue(name)) {
          existing->type = type;
          existing->data = data;
        } else {
          key->values.Add(Value{name, type, data});
        }
        return true;
      },
      error_, write_behind_, target);
}

bool Registry::DeleteValue(std::string_view name) {
  error_.clear();
  std::string hive;
  if (!open_) {
    error_ = "no key is open";
    return false;
  }
  // ValueExists leaves the reason in error_, so a missing value fails here without starting a
  // change.
  if (!HiveOf(root_, hive, error_) || !ValueExists(name)) return false;
  return ModifyHive(
      hive,
      [current = current_, name = std::string(name)](Key& root, std::string& error) {
        Key* key = FindPath(root, current);
        if (key && key->values.Erase(name)) return true;
        error = "the value does not exist";
        return false;
      },
      error_, write_behind_);
}

}  // namespace qv
