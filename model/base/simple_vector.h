// A dynamic array whose contents are decided once and then replaced as a whole. It keeps two
// pointers (first element, one past the last; both null when empty) into one block; new elements
// are default-initialised (elements of class type default-constructed, plain numbers left
// uninitialised) or moved in. There is no capacity reserve: every SetSize is one allocation.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

#include "platform/memory_pages.h"

namespace qv {

template <typename T>
class SimpleVectorBuilder;

template <typename T>
class SimpleVector {
 public:
  SimpleVector() = default;
  ~SimpleVector() { Release(begin_, end_); }

  SimpleVector(const SimpleVector&) = delete;
  SimpleVector& operator=(const SimpleVector&) = delete;
  SimpleVector(SimpleVector&& other) noexcept : begin_(other.begin_), end_(other.end_) {
    other.begin_ = other.end_ = nullptr;
  }
  SimpleVector& operator=(SimpleVector&& other) noexcept {
    if (this != &other) {
      Release(begin_, end_);
      begin_ = other.begin_;
      end_ = other.end_;
      other.begin_ = other.end_ = nullptr;
    }
    return *this;
  }

  // Replaces the whole contents by n new default-initialised elements; old elements are never
  // kept. The pointers are cleared before the old block goes, so a failing allocation or
  // construction (which throws) leaves a valid empty vector instead of pointers into freed memory.
  void SetSize(size_t n) {
    Fill(n, [](T* p) { new (p) T; });
  }
  // Replaces the whole contents by the elements of [first, last), moved in.
  template <typename Iterator>
  void SetMoved(Iterator first, Iterator last) {
    Fill(static_cast<size_t>(std::distance(first, last)), [&first](T* p) { new (p) T(std::move(*first++)); });
  }

  T* begin() { return begin_; }
  T* end() { return end_; }
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  T& operator[](size_t i) { return begin_[i]; }
  const T& operator[](size_t i) const { return begin_[i]; }

 private:
  friend class SimpleVectorBuilder<T>;

  template <typename Make>
  void Fill(size_t n, Make make) {
    T* old_begin = begin_;
    T* old_end = end_;
    begin_ = end_ = nullptr;
    Release(old_begin, old_end);
    if (n == 0) return;
    T* block = std::allocator<T>().allocate(n);
    size_t made = 0;
    try {
      for (; made < n; ++made) make(block + made);
    } catch (...) {
      Release(block, block + made, n);
      throw;
    }
    begin_ = block;
    end_ = block + n;
  }
  // Destroys [first, last) last element first and frees the block of capacity elements.
  static void Release(T* first, T* last, size_t capacity) {
    if (!first) return;
    // The elements are of type T exactly: no virtual destructor need be asked.
    for (T* p = last; p != first;) (--p)->T::~T();
    std::allocator<T>().deallocate(first, capacity);
  }
  static void Release(T* first, T* last) { Release(first, last, static_cast<size_t>(last - first)); }

  T* begin_ = nullptr;
  T* end_ = nullptr;
};

// Makes the elements of a SimpleVector one by one in the block they keep, for contents whose count
// is announced before they are read from a file and cannot be trusted: the first block holds the
// announced count but no more than first_room elements (a fixed number the caller chooses, never
// one taken from the file); more elements move into a block twice as large (up to the announced
// count), so a false count costs no more than twice the elements actually there. The pages of a
// block are made ready (touched at once rather than one fault at a time) a piece at a time as
// elements reach them, never ahead on the count's word. A builder given up destroys what it made.
template <typename T>
class SimpleVectorBuilder {
 public:
  // Room for up to announced elements, first for at most first_room of them.
  SimpleVectorBuilder(size_t announced, size_t first_room) : announced_(announced) {
    Grow(first_room < announced ? first_room : announced);
  }
  ~SimpleVectorBuilder() { SimpleVector<T>::Release(begin_, end_, capacity_); }
  SimpleVectorBuilder(const SimpleVectorBuilder&) = delete;
  SimpleVectorBuilder& operator=(const SimpleVectorBuilder&) = delete;

  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  // Elements the next Append that finds the block full moves into (0 once the announced count is
  // made): what a reader charges for the growth before it appends.
  size_t NextCapacity() const {
    if (capacity_ == announced_) return 0;
    return capacity_ > announced_ / 2 ? announced_ : capacity_ * 2 + 1;
  }
  bool Full() const { return size() == capacity_; }
  // A new default-constructed element at the end; null once the announced count is made.
  T* Append() {
    if (Full()) {
      if (capacity_ == announced_) return nullptr;
      Grow(NextCapacity());
    }
    if (reinterpret_cast<uintptr_t>(end_ + 1) > ready_) MakeReady();
    new (end_) T;
    return end_++;
  }
  // Hands the elements over as the vector's whole contents, in a block of exactly their count.
  void MoveTo(SimpleVector<T>& vector) {
    if (size() != capacity_) Grow(size());
    SimpleVector<T> made;
    made.begin_ = begin_;
    made.end_ = end_;
    begin_ = end_ = nullptr;
    capacity_ = 0;
    ready_ = 0;
    vector = std::move(made);
  }

 private:
  // Pages are made ready this much at a time, in whole pages of at least this size.
  static constexpr uintptr_t kReadyPiece = uintptr_t{256} << 10;
  static constexpr uintptr_t kPageAlignment = 4096;

  // Moves the elements into a block of capacity elements (at least their count).
  void Grow(size_t capacity) {
    T* block = capacity == 0 ? nullptr : std::allocator<T>().allocate(capacity);
    T* to = block;
    for (T* p = begin_; p != end_; ++p) new (to++) T(std::move(*p));
    SimpleVector<T>::Release(begin_, end_, capacity_);
    begin_ = block;
    end_ = to;
    capacity_ = capacity;
    ready_ = reinterpret_cast<uintptr_t>(end_);  // the moved elements touched their pages
  }
  // Makes the next piece of the block ready, from the element at the end on.
  void MakeReady() {
    const uintptr_t from = std::max(ready_, reinterpret_cast<uintptr_t>(end_));
    const uintptr_t block_end = reinterpret_cast<uintptr_t>(begin_ + capacity_);
    uintptr_t to = (from + kReadyPiece) & ~(kPageAlignment - 1);
    if (to > block_end) to = block_end;
    PrefaultMemory(reinterpret_cast<void*>(from), to - from);
    ready_ = to;
  }

  size_t announced_;
  T* begin_ = nullptr;
  T* end_ = nullptr;
  size_t capacity_ = 0;
  uintptr_t ready_ = 0;  // the block's pages below this address are ready
};

}  // namespace qv
