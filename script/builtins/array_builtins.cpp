// Built-ins 80-85: searching, sorting, sorting through an index vector, reversing, cutting out a
// piece of and concatenating vectors. The arguments stay as they are: a function that reorders
// works on a private copy (vectors are shared blocks with copy on write, so the copy that shares
// the argument's block is cheap until it is made private).
#include <algorithm>
#include <vector>

#include "script/builtins.h"
#include "script/builtins/builtin_arguments.h"
#include "script/builtins/value_sort.h"

namespace qv::script {
namespace {

using Arguments = const pcVariable*;

// A copy of v; a vector's copy gets a private block whose elements may be reordered.
void InitPrivateCopy(pcVariable* copy, const pcVariable* v) {
  pcbVariableInitFromVariable(copy, v);
  if (copy->tag == pcVector) pcbVariableUnique(copy);
}

pcVariable* ElementsOf(pcVariable* v) {
  return v->tag == pcVector && v->vector ? pcVectorElements(v->vector) : nullptr;
}

void VecFind(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const pcVariable* v = ArgumentAt(a, n, 0);
  const pcVariable* x = ArgumentAt(a, n, 1);
  const pcVariable* items = VectorItems(v);
  uint32_t size = pcbVariableGetSize(v);
  double position = -1;
  for (uint32_t i = 0; i < size; ++i) {
    if (pcbVariableIsEqual(&items[i], x)) {
      position = i;
      break;
    }
  }
  pcbVariableAssignDouble(result, position);
}

void VecSort(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcVariable sorted;
  InitPrivateCopy(&sorted, ArgumentAt(a, n, 0));
  SortValues(ElementsOf(&sorted), pcbVariableGetSize(&sorted));
  MoveIntoResult(result, &sorted);
}

void VecSortIndex(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const pcVariable* v = ArgumentAt(a, n, 0);
  uint32_t size = pcbVariableGetSize(v);
  if (size == 0) return pcbVariableAssignDouble(result, 0.0);
  // The pairs view the elements: the argument holds its block for the whole call.
  std::vector<VIdx> pairs(size);
  const pcVariable* items = VectorItems(v);
  for (uint32_t i = 0; i < size; ++i) pairs[i] = VIdx{items[i], i};
  SortValues(pairs.data(), pairs.size());
  pcVariable positions;
  if (InitVectorOfSize(&positions, size)) {
    pcVariable* elements = ElementsOf(&positions);
    for (uint32_t k = 0; k < size; ++k) elements[k].number = pairs[k].position;
  }
  MoveIntoResult(result, &positions);
}

void VecReverse(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcVariable reversed;
  InitPrivateCopy(&reversed, ArgumentAt(a, n, 0));
  if (pcVariable* elements = ElementsOf(&reversed)) std::reverse(elements, elements + reversed.vector->size);
  MoveIntoResult(result, &reversed);
}

// count elements from start; a start beyond the end selects the last element.
void VecMid(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  const pcVariable* v = ArgumentAt(a, n, 0);
  if (!IsVectorValue(v)) return pcbVariableAssignDouble(result, 0.0);
  uint32_t size = pcbVariableGetSize(v);
  uint32_t start = static_cast<uint32_t>(std::max(IntegerArgument(a, n, 1), 0));
  uint32_t count = n == 2 ? size : static_cast<uint32_t>(std::max(IntegerArgument(a, n, 2), 0));
  if (size == 0) return pcbVariableAssignVariableArray(result, nullptr, 0);
  start = std::min(start, size - 1);
  count = std::min(count, size - start);
  // Builds the new block before releasing the result's old content, which may be v itself.
  pcbVariableAssignVariableArray(result, VectorItems(v) + start, count);
}

// The elements of the first argument (or the argument itself), then for every further argument its
// elements or itself. Vectors inside vectors stay single elements.
void VecConcat(pcRunTimeModule*, Arguments a, uint32_t n, pcVariable* result) {
  pcVariable joined;
  if (n == 0) {
    pcbVariableInitFromVariableArray(&joined, nullptr, 0);
    return MoveIntoResult(result, &joined);
  }
  InitPrivateCopy(&joined, &a[0]);
  pcbVariableCastToVector(&joined);
  for (uint32_t i = 1; i < n; ++i) {
    if (IsVectorValue(&a[i]))
      pcbVariableInsert(&joined, pcbVariableGetSize(&joined), pcbVariableGetSize(&a[i]), VectorItems(&a[i]));
    else
      pcbVariablePushBack(&joined, &a[i]);
  }
  MoveIntoResult(result, &joined);
}

}  // namespace

void AddArrayBuiltIns(BuiltInTable& table) {
  table[80] = VecFind;
  table[81] = VecSort;
  table[82] = VecSortIndex;
  table[83] = VecReverse;
  table[84] = VecMid;
  table[85] = VecConcat;
}

}  // namespace qv::script
