// The handles that scripts hold for the program's objects (documents, measurements, windows,
// dialogs): small positive integers from one table per process, never object addresses. A number
// the table did not give out, or one whose object has gone, finds nothing, so a host function can
// only ever reach a live object of the kind it expects.
#pragma once

#include <cstdint>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace qv::app {

class HandleTable {
 public:
  // The largest handle; handles stay positive as signed 32-bit integers, which is how scripts pass
  // them back.
  static constexpr uint32_t kLargestHandle = 0x7FFFFFFF;

  // The object's handle as a T, given out now or the one it already has. Numbers are not given out
  // again while the counter has not wrapped, so a handle kept after its object went stays stale.
  template <class T>
  uint32_t Add(T* object) {
    return AddEntry(std::type_index(typeid(T)), const_cast<void*>(static_cast<const void*>(object)));
  }

  // The object of a live handle given out for a T; null for 0, negative numbers, numbers never given
  // out, removed handles and handles of other kinds.
  template <class T>
  T* Find(int64_t handle) const {
    return static_cast<T*>(FindEntry(std::type_index(typeid(T)), handle));
  }

  // Ends one handle.
  void Remove(uint32_t handle);
  // Ends every handle of an object; an object that scripts may hold calls this when it goes.
  void Forget(const void* object);

  size_t size() const;

 private:
  struct Entry {
    std::type_index type;
    void* object;
  };
  uint32_t AddEntry(std::type_index type, void* object);
  void* FindEntry(std::type_index type, int64_t handle) const;

  mutable std::mutex mutex_;
  std::unordered_map<uint32_t, Entry> entries_;
  std::unordered_multimap<const void*, uint32_t> by_object_;  // an object's handles, one per kind
  uint32_t next_ = 1;
};

// The process's table.
HandleTable& ScriptHandles();

}  // namespace qv::app
