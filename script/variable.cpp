// Script values: numbers, shared strings, shared vectors with copy on write, function references.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "script/rtm.h"

namespace {

// Returned by pcbVariableGetElt when no real element can be given; writes to it change no vector.
pcVariable gScratchElement{};
// Returned by pcbVariableGetConstElt for an index outside a vector.
const pcVariable gEmptyElement{};

constexpr uint32_t kMinimumCapacity = 8;

void SetNumber(pcVariable* v, double d) {
  v->tag = pcNumber;
  v->reserved = 0;
  v->number = d;
}

void SetVector(pcVariable* v, pcVectorBlock* b) {
  v->tag = pcVector;
  v->reserved = 0;
  v->vector = b;
}

pcVectorBlock* AllocateBlock(uint64_t capacity) {
  if (capacity > UINT32_MAX) return nullptr;
  void* memory = std::malloc(sizeof(pcVectorBlock) + capacity * sizeof(pcVariable));
  if (!memory) return nullptr;
  auto* b = static_cast<pcVectorBlock*>(memory);
  b->size = 0;
  b->capacity = static_cast<uint32_t>(capacity);
  b->refCount = 1;
  b->reserved = 0;
  return b;
}

// The capacity a growing vector gets: 8 doubled as often as needed.
uint64_t GrowthCapacity(uint64_t size) {
  uint64_t capacity = kMinimumCapacity;
  while (capacity < size) capacity *= 2;
  return capacity;
}

void ReleaseBlock(pcVectorBlock* b) {
  if (!b || --b->refCount != 0) return;
  pcVariable* elements = pcVectorElements(b);
  // Numbers and function references own nothing: only strings and vectors are released.
  for (uint32_t i = 0; i < b->size; ++i)
    if (elements[i].tag == pcString || elements[i].tag == pcVector) pcbVariableDestroyData(&elements[i]);
  std::free(b);
}

// Returns a private copy of a shared block (elements copied as values), the block itself when it is
// not shared, or null when the copy cannot be allocated (the caller's reference is then released).
pcVectorBlock* MakePrivate(pcVectorBlock* b) {
  if (!b || b->refCount <= 1) return b;
  pcVectorBlock* copy = AllocateBlock(b->capacity);
  if (!copy) copy = AllocateBlock(b->size);
  if (copy) {
    const pcVariable* from = pcVectorElements(b);
    pcVariable* to = pcVectorElements(copy);
    for (uint32_t i = 0; i < b->size; ++i) pcbVariableInitFromVariable(&to[i], &from[i]);
    copy->size = b->size;
  }
  ReleaseBlock(b);
  return copy;
}

// Gives a private block (or null) room for at least size elements, moving the elements bitwise into
// a larger block when needed. Null when no memory could be had; the old block is then released.
pcVectorBlock* ReserveBlock(pcVectorBlock* b, uint64_t size) {
  if (size > UINT32_MAX) {
    ReleaseBlock(b);
    return nullptr;
  }
  if (b && size <= b->capacity) return b;
  if (!b) {
    pcVectorBlock* fresh = AllocateBlock(GrowthCapacity(size));
    return fresh ? fresh : AllocateBlock(size < kMinimumCapacity ? kMinimumCapacity : size);
  }
  // realloc keeps the elements and, for large blocks, moves the pages instead of copying them; the
  // block is private, so nothing else points into it.
  const uint64_t capacities[] = {GrowthCapacity(size), size};
  for (uint64_t capacity : capacities) {
    if (capacity > UINT32_MAX) continue;
    void* memory = std::realloc(b, sizeof(pcVectorBlock) + capacity * sizeof(pcVariable));
    if (!memory) continue;
    b = static_cast<pcVectorBlock*>(memory);
    b->capacity = static_cast<uint32_t>(capacity);
    return b;
  }
  ReleaseBlock(b);
  return nullptr;
}

// Turns v into a private vector: a vector's block is made private, any other value becomes a
// one-element vector holding it. False (and v the empty vector) when memory runs out.
bool MakePrivateVector(pcVariable* v) {
  if (v->tag == pcVector) {
    bool hadBlock = v->vector != nullptr;
    v->vector = MakePrivate(v->vector);
    return !hadBlock || v->vector != nullptr;
  }
  pcVectorBlock* b = AllocateBlock(kMinimumCapacity);
  if (!b) {
    pcbVariableDestroyData(v);
    SetVector(v, nullptr);
    return false;
  }
  pcVectorElements(b)[0] = *v;  // the old value moves in with its reference
  b->size = 1;
  SetVector(v, b);
  return true;
}

// Grows a private block to size elements, the new ones 0.0.
pcVectorBlock* GrowTo(pcVectorBlock* b, uint64_t size) {
  b = ReserveBlock(b, size);
  if (!b) return nullptr;
  pcVariable* elements = pcVectorElements(b);
  for (uint64_t i = b->size; i < size; ++i) SetNumber(&elements[i], 0.0);
  if (size > b->size) b->size = static_cast<uint32_t>(size);
  return b;
}

pcVectorBlock* BlockFromArray(const pcVariable* items, uint32_t count) {
  if (!items || count == 0) return nullptr;
  pcVectorBlock* b = AllocateBlock(count < kMinimumCapacity ? kMinimumCapacity : count);
  if (!b) return nullptr;
  pcVariable* elements = pcVectorElements(b);
  for (uint32_t i = 0; i < count; ++i) pcbVariableInitFromVariable(&elements[i], &items[i]);
  b->size = count;
  return b;
}

int CompareNumbers(double a, double b) {
  // A NaN sorts after every other number and equals another NaN, which keeps the order total.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) - std::isnan(b);
  return a < b ? -1 : (a > b ? 1 : 0);
}

// The order of values: by tag first, then within the tag. For vectors the result is -1 or 1 when an
// element decides, else the difference of the sizes; -1, 0 or 1 otherwise.
int32_t CompareValues(const pcVariable* a, const pcVariable* b) {
  if (a->tag != b->tag) return a->tag < b->tag ? -1 : 1;
  switch (a->tag) {
    case pcNumber:
      return CompareNumbers(a->number, b->number);
    case pcString:
      return tbSimpleStringCompare(a->string, b->string);
    case pcVector: {
      uint32_t sizeA = pcbVariableGetSize(a);
      uint32_t sizeB = pcbVariableGetSize(b);
      uint32_t common = sizeA < sizeB ? sizeA : sizeB;
      for (uint32_t i = 0; i < common; ++i) {
        int32_t c = CompareValues(&pcVectorElements(a->vector)[i], &pcVectorElements(b->vector)[i]);
        if (c != 0) return c < 0 ? -1 : 1;
      }
      return static_cast<int32_t>(sizeA - sizeB);
    }
    default:
      return a->function < b->function ? -1 : (a->function > b->function ? 1 : 0);
  }
}

}  // namespace

extern "C" {

void pcbVariableInit(pcVariable* v) { SetNumber(v, 0.0); }

void pcbVariableInitFromDouble(pcVariable* v, double d) { SetNumber(v, d); }

void pcbVariableInitFromFunctionIndex(pcVariable* v, uint32_t f) {
  v->tag = pcFunction;
  v->reserved = 0;
  v->number = 0.0;  // clears the upper half of the payload
  v->function = f;
}

void pcbVariableInitFromString(pcVariable* v, tbSimpleString* s) {
  v->tag = pcString;
  v->reserved = 0;
  v->string = tbSimpleStringNewRef(s);
}

void pcbVariableInitFromVector(pcVariable* v, pcVectorBlock* b) {
  if (b) ++b->refCount;
  SetVector(v, b);
}

void pcbVariableInitFromVariable(pcVariable* v, const pcVariable* src) {
  if (!src) return SetNumber(v, 0.0);
  switch (src->tag) {
    case pcString:
      return pcbVariableInitFromString(v, src->string);
    case pcVector:
      return pcbVariableInitFromVector(v, src->vector);
    default:
      *v = *src;
  }
}

void pcbVariableInitFromVariableArray(pcVariable* v, const pcVariable* items, uint32_t count) {
  SetVector(v, BlockFromArray(items, count));
}

void pcbVariableDestroyData(pcVariable* v) {
  if (v->tag == pcString) {
    tbSimpleStringDestroy(v->string);
    v->string = nullptr;
  } else if (v->tag == pcVector) {
    ReleaseBlock(v->vector);
    v->vector = nullptr;
  }
}

void pcbVariableAssignDouble(pcVariable* v, double d) {
  pcbVariableDestroyData(v);
  SetNumber(v, d);
}

void pcbVariableAssignFunctionIndex(pcVariable* v, uint32_t f) {
  pcbVariableDestroyData(v);
  pcbVariableInitFromFunctionIndex(v, f);
}

void pcbVariableAssignString(pcVariable* v, tbSimpleString* s) {
  tbSimpleString* shared = tbSimpleStringNewRef(s);  // before the release, so v may hold s itself
  pcbVariableDestroyData(v);
  v->tag = pcString;
  v->reserved = 0;
  v->string = shared;
}

void pcbVariableAssignVector(pcVariable* v, pcVectorBlock* b) {
  if (b) ++b->refCount;
  pcbVariableDestroyData(v);
  SetVector(v, b);
}

void pcbVariableAssignVariable(pcVariable* v, const pcVariable* src) {
  if (v == src) return;
  pcVariable copy;
  pcbVariableInitFromVariable(&copy, src);  // src may live inside v's own vector
  pcbVariableDestroyData(v);
  *v = copy;
}

void pcbVariableAssignVariableArray(pcVariable* v, const pcVariable* items, uint32_t count) {
  pcVectorBlock* b = BlockFromArray(items, count);
  pcbVariableDestroyData(v);
  SetVector(v, b);
}

void pcbVariableCastToDouble(pcVariable* v) {
  double d = pcbVariableGetDouble(v);
  pcbVariableDestroyData(v);
  SetNumber(v, d);
}

void pcbVariableCastToString(pcVariable* v) {
  if (v->tag == pcString) return;
  tbSimpleString* s = v->tag == pcNumber ? tbSimpleStringCreateFromDouble(v->number)
                                         : tbSimpleStringCreateFromChar(0, 0);
  pcbVariableDestroyData(v);
  v->tag = pcString;
  v->reserved = 0;
  v->string = s;
}

void pcbVariableCastToVector(pcVariable* v) {
  if (v->tag != pcVector) MakePrivateVector(v);
}

double pcbVariableGetDouble(const pcVariable* v) {
  if (v->tag == pcNumber) return v->number;
  if (v->tag == pcString) return tbSimpleStringGetDouble(v->string);
  return 0.0;
}

void pcbVariableGetString(const pcVariable* v, tbSimpleString** out) {
  if (!out) return;
  tbSimpleStringDestroy(*out);
  if (v->tag == pcString)
    *out = tbSimpleStringNewRef(v->string);
  else if (v->tag == pcNumber)
    *out = tbSimpleStringCreateFromDouble(v->number);
  else
    *out = nullptr;
}

uint32_t pcbVariableGetLength(const pcVariable* v) {
  return v->tag == pcString ? SimpleStringLength(v->string) : 0;
}

uint32_t pcbVariableGetSize(const pcVariable* v) {
  return v->tag == pcVector && v->vector ? v->vector->size : 0;
}

pcVariable* pcbVariableGetElt(pcVariable* v, int32_t i) {
  if (i < 0) return &gScratchElement;
  if (v->tag != pcVector) {
    pcbVariableDestroyData(v);
    SetVector(v, nullptr);
  }
  uint32_t index = static_cast<uint32_t>(i);
  if (index < pcbVariableGetSize(v)) {
    v->vector = MakePrivate(v->vector);
    if (!v->vector) return &gScratchElement;
    return &pcVectorElements(v->vector)[index];
  }
  v->vector = GrowTo(MakePrivate(v->vector), uint64_t(index) + 1);
  if (!v->vector) return &gScratchElement;
  return &pcVectorElements(v->vector)[index];
}

const pcVariable* pcbVariableGetConstElt(const pcVariable* v, uint32_t i) {
  if (i < pcbVariableGetSize(v)) return &pcVectorElements(v->vector)[i];
  return &gEmptyElement;
}

void pcbVariableUnique(pcVariable* v) {
  if (v->tag == pcString)
    v->string = tbSimpleStringUnique(v->string);
  else if (v->tag == pcVector)
    v->vector = MakePrivate(v->vector);
}

bool pcbVariableIsEqual(const pcVariable* a, const pcVariable* b) { return CompareValues(a, b) == 0; }
bool pcbVariableIsLessThan(const pcVariable* a, const pcVariable* b) { return CompareValues(a, b) < 0; }
bool pcbVariableIsGreaterThan(const pcVariable* a, const pcVariable* b) { return CompareValues(a, b) > 0; }
int32_t pcbVariableCompare(const pcVariable* a, const pcVariable* b) { return CompareValues(a, b); }

bool pcbVariableInsert(pcVariable* v, uint32_t position, uint32_t count, const pcVariable* items) {
  if (count == 0) return true;
  if (!items) return false;
  // The items may lie inside v's own block, which the growth below moves: copy them first.
  auto* copies = static_cast<pcVariable*>(std::malloc(size_t(count) * sizeof(pcVariable)));
  if (!copies) return false;
  for (uint32_t i = 0; i < count; ++i) pcbVariableInitFromVariable(&copies[i], &items[i]);

  bool ok = MakePrivateVector(v);
  pcVectorBlock* b = nullptr;
  if (ok) {
    // Pad with 0.0 up to the position first, then make room for the new items.
    uint64_t size = pcbVariableGetSize(v);
    uint64_t padded = position > size ? position : size;
    b = GrowTo(v->vector, padded);
    if (b) b = ReserveBlock(b, padded + count);
    v->vector = b;
    ok = b != nullptr;
  }
  if (!ok) {
    for (uint32_t i = 0; i < count; ++i) pcbVariableDestroyData(&copies[i]);
    std::free(copies);
    return false;
  }
  pcVariable* elements = pcVectorElements(b);
  std::memmove(&elements[size_t(position) + count], &elements[position],
               size_t(b->size - position) * sizeof(pcVariable));
  std::memcpy(&elements[position], copies, size_t(count) * sizeof(pcVariable));
  b->size += count;
  std::free(copies);
  return true;
}

void pcbVariableErase(pcVariable* v, uint32_t position, uint32_t count) {
  if (v->tag != pcVector) return;
  v->vector = MakePrivate(v->vector);
  pcVectorBlock* b = v->vector;
  if (!b || position >= b->size) return;
  uint32_t n = count < b->size - position ? count : b->size - position;
  pcVariable* elements = pcVectorElements(b);
  for (uint32_t i = position; i < position + n; ++i) pcbVariableDestroyData(&elements[i]);
  std::memmove(&elements[position], &elements[position + n], (b->size - position - n) * sizeof(pcVariable));
  b->size -= n;
}

bool pcbVariablePushBack(pcVariable* v, const pcVariable* item) {
  pcVariable copy;
  pcbVariableInitFromVariable(&copy, item);  // item may be v itself or one of its elements
  if (!MakePrivateVector(v)) {
    pcbVariableDestroyData(&copy);
    return false;
  }
  uint64_t size = pcbVariableGetSize(v);
  v->vector = ReserveBlock(v->vector, size + 1);
  if (!v->vector) {
    pcbVariableDestroyData(&copy);
    return false;
  }
  pcVectorElements(v->vector)[size] = copy;
  v->vector->size = static_cast<uint32_t>(size + 1);
  return true;
}

}  // extern "C"
