// The peak of heap memory a piece of code allocates, and its largest single block, counted by the
// sanitizer allocator's own hooks: every allocation (new, malloc, realloc, in any library) adds its
// size, every release takes away the size the allocator reports for the block. Only builds with
// AddressSanitizer have the hooks; elsewhere Available() is false and tests skip.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ALLOCATION_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QV_ALLOCATION_HOOKS)
#define QV_ALLOCATION_HOOKS 1
#endif

#if defined(QV_ALLOCATION_HOOKS) && !__has_include(<sanitizer/allocator_interface.h>)
#undef QV_ALLOCATION_HOOKS
#endif
#ifdef QV_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace qv::testing {

class AllocationPeak {
 public:
  static bool Available() {
#ifdef QV_ALLOCATION_HOOKS
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnRelease) != 0;
    return installed;
#else
    return false;
#endif
  }

  // Counting starts from what is allocated now.
  AllocationPeak() {
    Available();
    start_ = Current().load();
    Peak().store(start_);
    Largest().store(0);
  }
  // The most bytes allocated at one time since construction, beyond what was allocated then.
  uint64_t Bytes() const {
    const int64_t peak = Peak().load();
    return peak > start_ ? static_cast<uint64_t>(peak - start_) : 0;
  }
  // The largest single allocation since construction.
  uint64_t LargestBlock() const { return Largest().load(); }

 private:
  static std::atomic<int64_t>& Current() {
    static std::atomic<int64_t> current{0};
    return current;
  }
  static std::atomic<int64_t>& Peak() {
    static std::atomic<int64_t> peak{0};
    return peak;
  }
  static std::atomic<uint64_t>& Largest() {
    static std::atomic<uint64_t> largest{0};
    return largest;
  }
#ifdef QV_ALLOCATION_HOOKS
  static void OnAllocate(const volatile void*, size_t size) {
    const int64_t now = Current().fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = Peak().load();
    while (now > peak && !Peak().compare_exchange_weak(peak, now)) {
    }
    uint64_t largest = Largest().load();
    while (size > largest && !Largest().compare_exchange_weak(largest, size)) {
    }
  }
  // Called before the block is released, while the allocator still knows its size.
  static void OnRelease(const volatile void* block) {
    const void* p = const_cast<const void*>(block);
    if (__sanitizer_get_ownership(p)) Current().fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
  }
#endif

  int64_t start_ = 0;
};

}  // namespace qv::testing
