// A dynamic array whose contents are decided once and then replaced as a whole. It keeps two
// pointers (first element, one past the last; both null when empty) into one block made with the
// array form of new, so that elements of class type are default-constructed and plain numbers are
// left uninitialised. There is no capacity reserve: every SetSize is one allocation.
#pragma once

#include <cstddef>

namespace qv {

template <typename T>
class SimpleVector {
 public:
  SimpleVector() = default;
  ~SimpleVector() { delete[] begin_; }

  SimpleVector(const SimpleVector&) = delete;
  SimpleVector& operator=(const SimpleVector&) = delete;
  SimpleVector(SimpleVector&& other) noexcept : begin_(other.begin_), end_(other.end_) {
    other.begin_ = other.end_ = nullptr;
  }
  SimpleVector& operator=(SimpleVector&& other) noexcept {
    if (this != &other) {
      delete[] begin_;
      begin_ = other.begin_;
      end_ = other.end_;
      other.begin_ = other.end_ = nullptr;
    }
    return *this;
  }

  // Replaces the whole contents by n new default-constructed elements; old elements are never
  // kept. The pointers are cleared before the old block goes, so a failing allocation (which
  // throws) leaves a valid empty vector instead of pointers into freed memory.
  void SetSize(size_t n) {
    T* old = begin_;
    begin_ = end_ = nullptr;
    delete[] old;
    if (n == 0) return;
    T* block = new T[n];
    begin_ = block;
    end_ = block + n;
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
  T* begin_ = nullptr;
  T* end_ = nullptr;
};

}  // namespace qv
