#include "script/builtins/value_sort.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "tool/simple_string.h"

namespace qv::script {
namespace {

// Ranges of at most this many elements are left to the final insertion sort.
constexpr ptrdiff_t kInsertionRange = 16;

// The value order, with the common kinds compared here and the rest by the value functions.
inline int Compare(const pcVariable& a, const pcVariable& b) {
  if (a.tag == pcNumber && b.tag == pcNumber) {
    if (a.number < b.number) return -1;
    if (a.number > b.number) return 1;
    if (a.number == b.number) return 0;
    return std::isnan(a.number) - std::isnan(b.number);  // NaN after every number, equal to NaN
  }
  if (a.tag == pcString && b.tag == pcString) {
    uint32_t la = SimpleStringLength(a.string);
    uint32_t lb = SimpleStringLength(b.string);
    int c = std::memcmp(SimpleStringText(a.string), SimpleStringText(b.string), la < lb ? la : lb);
    if (c != 0) return c;
    return la < lb ? -1 : (la > lb ? 1 : 0);
  }
  return pcbVariableCompare(&a, &b);
}

inline const pcVariable& ValueOf(const pcVariable& v) { return v; }
inline const pcVariable& ValueOf(const VIdx& pair) { return pair.value; }

template <typename T>
inline bool Less(const T& a, const T& b) {
  return Compare(ValueOf(a), ValueOf(b)) < 0;
}

// The median of the range's first, middle and last elements.
template <typename T>
T* MedianOfThree(T* first, ptrdiff_t size) {
  T* a = first;
  T* b = first + size / 2;
  T* c = first + size - 1;
  if (Less(*b, *a)) std::swap(a, b);  // swaps the pointers, not the elements
  if (Less(*c, *b)) b = Less(*c, *a) ? a : c;
  return b;
}

// Splits the range around the pivot value: [first, first + k] holds no element greater than the
// pivot and the rest none less. Returns k + 1, the size of the first part.
template <typename T>
ptrdiff_t Partition(T* first, ptrdiff_t size, const T& pivot) {
  ptrdiff_t i = -1;
  ptrdiff_t j = size;
  for (;;) {
    do ++i;
    while (i < size - 1 && Less(first[i], pivot));
    do --j;
    while (j > 0 && Less(pivot, first[j]));
    if (i >= j) return j + 1;
    std::swap(first[i], first[j]);
  }
}

// Each element is moved bitwise, so a value keeps exactly its one reference wherever it goes.
template <typename T>
void InsertionSort(T* first, ptrdiff_t size) {
  for (ptrdiff_t i = 1; i < size; ++i) {
    T held = first[i];
    ptrdiff_t j = i;
    for (; j > 0 && Less(held, first[j - 1]); --j) first[j] = first[j - 1];
    first[j] = held;
  }
}

template <typename T>
void QuickSort(T* first, ptrdiff_t size) {
  while (size > kInsertionRange) {
    const T pivot = *MedianOfThree(first, size);  // a bitwise view; the elements only move
    ptrdiff_t left = Partition(first, size, pivot);
    ptrdiff_t right = size - left;
    if (left == 0 || right == 0) break;  // cannot happen in a consistent order; the final pass sorts
    if (left < right) {
      QuickSort(first, left);
      first += left;
      size = right;
    } else {
      QuickSort(first + left, right);
      size = left;
    }
  }
}

template <typename T>
void Sort(T* first, size_t count) {
  if (count < 2) return;
  auto size = static_cast<ptrdiff_t>(count);
  QuickSort(first, size);
  InsertionSort(first, size);
}

}  // namespace

void SortValues(pcVariable* values, size_t count) { Sort(values, count); }
void SortValues(VIdx* pairs, size_t count) { Sort(pairs, count); }

}  // namespace qv::script
