// Sorting values in the run time's order (numbers before strings before vectors before function
// references; within a kind numerically, bytewise or element by element; a NaN after every other
// number), as VecSort and VecSortIndex do it: an unstable quicksort on the median of three with a
// final insertion sort. Every step is bounded by the range, so no order of values can make the sort
// read or write outside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/rtm.h"

namespace qv::script {

// One element of the index sort: the element's value (a view of it; the vector outlives the sort)
// and its position in the vector. Pairs compare by value alone.
struct VIdx {
  pcVariable value;
  uint32_t position;
};

// Sorts the values in place by moving them bitwise (each keeps its references).
void SortValues(pcVariable* values, size_t count);
void SortValues(VIdx* pairs, size_t count);

}  // namespace qv::script
