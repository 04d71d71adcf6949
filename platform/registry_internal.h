// What the registry's units share (registry.cpp the registry objects, registry_hive_file.cpp the key
// tree and its file form, registry_disk.cpp hives on disk, registry_write_behind.cpp the changes
// written behind): the key tree of a hive and the steps from a change to the file.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/registry.h"

namespace qv::detail {

// Keys nest at most this deep, as in the registry this one stands in for. The key tree is written
// out and freed recursively, so a deeper tree would also run out of stack.
constexpr size_t kMaxKeyDepth = 512;

inline std::string LowerCaseName(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLower(c);
  return lower;
}

// A long list also keeps an index by lower-case name, so that a key with many thousands of subkeys
// or values is read and changed in time proportional to its size.
template <typename Item>
class NamedItems {
 public:
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  size_t size() const { return items_.size(); }

  const Item* Find(std::string_view name) const {
    if (!index_.empty()) {
      auto found = index_.find(LowerCaseName(name));
      return found == index_.end() ? nullptr : &items_[found->second];
    }
    for (const Item& item : items_)
      if (EqualsIgnoreCase(item.name, name)) return &item;
    return nullptr;
  }
  Item* Find(std::string_view name) {
    return const_cast<Item*>(static_cast<const NamedItems*>(this)->Find(name));
  }

  // Appends an item whose name the list does not hold yet.
  Item& Add(Item item) {
    items_.push_back(std::move(item));
    if (!index_.empty()) {
      index_.emplace(LowerCaseName(items_.back().name), items_.size() - 1);
    } else if (items_.size() >= kIndexFrom) {
      Reindex();
    }
    return items_.back();
  }

  // Removes the item of the name; false when there is none.
  bool Erase(std::string_view name) {
    const Item* item = Find(name);
    if (!item) return false;
    items_.erase(items_.begin() + (item - items_.data()));
    index_.clear();
    if (items_.size() >= kIndexFrom) Reindex();
    return true;
  }

 private:
  static constexpr size_t kIndexFrom = 16;

  void Reindex() {
    index_.clear();
    index_.reserve(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) index_.emplace(LowerCaseName(items_[i].name), i);
  }

  std::vector<Item> items_;
  std::unordered_map<std::string, size_t> index_;
};

struct Value {
  std::string name;
  uint32_t type = REG_NONE;
  std::string data;
};

struct Key {
  std::string name;
  NamedItems<Value> values;
  NamedItems<Key> keys;

  const Key* FindKey(std::string_view key_name) const { return keys.Find(key_name); }
  Key* FindKey(std::string_view key_name) { return keys.Find(key_name); }
  Value* FindValue(std::string_view value_name) { return values.Find(value_name); }
};


// ---- The key tree and its file form (registry_hive_file.cpp) ----------------------------------------

// The key at the path, or null; spelled (when given) receives the names as stored.
const Key* FindPath(const Key& root, const std::vector<std::string>& path,
                    std::vector<std::string>* spelled = nullptr);
Key* FindPath(Key& root, const std::vector<std::string>& path);
// Finds or makes every key of the path; the names of existing keys replace the given spelling.
Key& MakePath(Key& root, std::vector<std::string>& path);

// The hive's file text, and the tree read back from it (false, with the line at fault in error,
// when the text is not a hive file).
std::string Serialize(const Key& root);
bool Parse(std::string_view text, Key& root, std::string& error);

// ---- Hives on disk (registry_disk.cpp) -------------------------------------------------------------

struct HiveSnapshot {
  std::shared_ptr<const Key> root;
  // The file was read whole and cannot be parsed: reads see an empty hive, and the next change keeps
  // the file under another name.
  std::string damage;
  // The file could not be read (or opened): that says nothing about its contents, so every read
  // and change fails and the file stays as it is.
  std::string failure;
};

// Guards the cache of parsed hives and the problem handler.
std::mutex& HiveCacheMutex();
// Tells the installed problem handler, or standard error.
void ReportProblem(const std::string& problem);
// The hive as the file holds it now.
HiveSnapshot LoadDiskHive(const std::string& path);

// Edits a copy of a hive; false (with error set) leaves the hive as it is.
using Change = std::function<bool(Key&, std::string&)>;
// Reads the hive under the lock, lets change edit a copy, and writes the result back.
bool WriteHive(const std::string& path, const Change& change, std::string& error);

// ---- Changes written behind (registry_write_behind.cpp) ---------------------------------------------

// Applies a change: at once, or (write_behind) to the held view. A direct change to a hive with held
// changes joins them, and all are written before it returns, so that they keep their order. target
// names the one value a change sets (empty for other changes): held right after a change of the
// same target, it replaces that one, so a loop over one value holds one change.
bool ModifyHive(const std::string& path, const Change& change, std::string& error, bool write_behind,
                const std::string& target = {});
// The hive as this process sees it: the file, with the changes it still holds back.
HiveSnapshot LoadHive(const std::string& path);

}  // namespace qv::detail
