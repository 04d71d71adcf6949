/*
 * Gives objects numeric handles and resolves them back only for the type they were added under.
 * Two maps mirror each other, handle to entry and object to handles, so every change must touch
 * both. One mutex guards them and the counter.
 */
#include "app/scripting/handle_table.h"

namespace qv::app {

uint32_t HandleTable::AddEntry(std::type_index type, void* object) {
  std::lock_guard lock(mutex_);
  // An object can hold one handle per type; adding the same pair again returns the existing
  // handle.
  auto [first, last] = by_object_.equal_range(object);
  for (auto it = first; it != last; ++it)
    if (entries_.at(it->second).type == type) return it->second;
  // After the counter wraps, numbers still in use are skipped. The table never holds anywhere near
  // kLargestHandle entries, so a free number is always found.
  while (entries_.count(next_) != 0) next_ = next_ == kLargestHandle ? 1 : next_ + 1;
  uint32_t handle = next_;
  next_ = next_ == kLargestHandle ? 1 : next_ + 1;
  entries_.emplace(handle, Entry{type, object});
  by_object_.emplace(object, handle);
  return handle;
}

void* HandleTable::FindEntry(std::type_index type, int64_t handle) const {
  // Checked before narrowing: 4294967297 would otherwise become 1 and could match another entry.
  if (handle <= 0 || handle > kLargestHandle) return nullptr;
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(static_cast<uint32_t>(handle));
  if (entry == entries_.end() || entry->second.type != type) return nullptr;
  return entry->second.object;
}

void HandleTable::Remove(uint32_t handle) {
  std::lock_guard lock(mutex_);
  auto entry = entries_.find(handle);
  if (entry == entries_.end()) return;
  auto [first, last] = by_object_.equal_range(entry->second.object);
  for (auto it = first; it != last; ++it) {
    if (it->second == handle) {
      // Erasing invalidates the iterator, so the loop must stop here.
      by_object_.erase(it);
      break;
    }
  }
  entries_.erase(entry);
}

void HandleTable::Forget(const void* object) {
  std::lock_guard lock(mutex_);
  auto [first, last] = by_object_.equal_range(object);
  // Handles of every type go; the index supplies their numbers, so it is erased last.
  for (auto it = first; it != last; ++it) entries_.erase(it->second);
  by_object_.erase(first, last);
}

size_t HandleTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

HandleTable& ScriptHandles() {
  static HandleTable table;
  return table;
}

}  // namespace qv::app
