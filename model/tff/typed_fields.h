// Typed reads of single field values at the cursor, stepping into and out of records, and the walk
// over an array of records, shared by every record reader of the program's tagged files.
//
// Readers are strict about shapes: a field whose stored value does not have the size its type has
// in the schema makes the read fail, so a damaged or foreign file is refused instead of being read
// into wrong fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "model/base/compact_text.h"
#include "model/base/scaled_factor.h"
#include "model/tff/tagged_file.h"

namespace qv {

// How a reader takes a value whose stored shape is not the one its field has in the schema the
// reader expects.
enum class FieldShapeRule {
  // The read fails and the object is marked damaged: the document model refuses a damaged or
  // foreign file instead of reading it into wrong fields.
  kStrict,
  // The value is passed over and the target keeps what it held; a field id the file's schema does
  // not know is no error either. The measurement libraries read what they can of any document.
  kLenient,
};

// Each reads the value of the field FindField just found. False when it cannot be read, and under
// the strict rule when it has not the expected size or type; the target is then unchanged.

bool ReadTextValue(TffObject& object, std::string& text, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadTextValue(TffObject& object, tCompactText& text, FieldShapeRule rule = FieldShapeRule::kStrict);
// Exactly size bytes.
bool ReadFixedValue(TffObject& object, void* destination, uint32_t size,
                    FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadU8Value(TffObject& object, uint32_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadU8Value(TffObject& object, uint8_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadBoolValue(TffObject& object, bool& value, FieldShapeRule rule = FieldShapeRule::kStrict);  // non-zero is true
bool ReadU16Value(TffObject& object, uint32_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadU16Value(TffObject& object, uint16_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadU32Value(TffObject& object, uint32_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadI32Value(TffObject& object, int32_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
bool ReadU64Value(TffObject& object, uint64_t& value, FieldShapeRule rule = FieldShapeRule::kStrict);
// count consecutive 64-bit floats (a single float or time, a pair, or an array of them).
bool ReadDoubleValues(TffObject& object, double* values, uint32_t count,
                      FieldShapeRule rule = FieldShapeRule::kStrict);
// The packed scale factor: 64-bit float mantissa and signed 16-bit exponent.
bool ReadScaledFactorValue(TffObject& object, tScaledFactor& factor, FieldShapeRule rule = FieldShapeRule::kStrict);
bool WriteScaledFactorField(TffObject& object, uint32_t id, const tScaledFactor& factor);

// True while nothing has gone wrong in the object (under the lenient rule, nothing but a field id
// the schema does not know).
inline bool TffReadOk(const TffObject& object, FieldShapeRule rule = FieldShapeRule::kStrict) {
  return object.error == 0 || (rule == FieldShapeRule::kLenient && object.error == kTffErrorUnknownField);
}

// The read stopped only because the file ends early: what was read whole before the cut is sound,
// and the file reads as if its open records ended there.
inline bool TffEndedEarly(const TffObject& object) { return object.error == kTffErrorDamaged && object.reachedEnd; }

// Why a reader stopped in the file, as a clause about it ("it holds ...", "a count ..."), for the
// readers' refusals: the error the object carries, or, when it carries none, records laid out
// otherwise than the program writes them.
const char* TffRefusalReason(const TffObject& object);

// Steps into the record at the cursor. False when the value there is not a record.
bool EnterRecord(TffObject& object);
// Skips what was not asked for up to the record's end and steps out. False when the file turned
// out damaged on the way.
bool LeaveRecord(TffObject& object, FieldShapeRule rule = FieldShapeRule::kStrict);

// Reads the array of records at the cursor: the element count (checked against the file), then
// prepare(count), then read_element(i) inside each element, whose unread fields are skipped
// afterwards. element_memory is what reading one element builds in memory; it is charged to the
// object before the element is read, so that a file of many empty records cannot make the reader
// build far more than the file's size. Stops at the first failure. The strict rule also refuses a
// value at the cursor that is not an array of records; the lenient one walks whatever is there.
template <typename Prepare, typename ReadElement>
bool ReadRecordArray(TffObject& object, uint64_t element_memory, Prepare prepare, ReadElement read_element,
                     FieldShapeRule rule = FieldShapeRule::kStrict) {
  if (rule == FieldShapeRule::kStrict &&
      (!object.current || object.current->ValueClass() != TffValueClass::kRecordArray))
    return false;
  const uint32_t count = object.GetElementCount();
  if (!TffReadOk(object, rule) || !prepare(count) || !object.Enter()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!object.Charge(element_memory) || !read_element(i) || !TffReadOk(object, rule)) return false;
    object.SkipFields();
    if (!TffReadOk(object, rule)) return false;
  }
  object.Leave();
  return TffReadOk(object, rule);
}

// Appends an element to an array a reader builds from the file. When the array is full, the block
// it moves into is charged to the object first: the charge follows what the array really holds,
// room to grow and the old block it leaves included, where a charge of one element each would let
// an array of empty records take several times its allowance. Null when the charge is refused.
template <typename T>
T* AppendCharged(TffObject& object, std::vector<T>& array) {
  if (array.size() == array.capacity()) {
    const size_t grown = std::max<size_t>(4, array.capacity() * 2);
    if (!object.Charge(uint64_t{grown} * sizeof(T))) return nullptr;
    array.reserve(grown);
  }
  return &array.emplace_back();
}

template <typename ReadElement>
bool ReadRecordArray(TffObject& object, uint64_t element_memory, ReadElement read_element) {
  return ReadRecordArray(object, element_memory, [](uint32_t) { return true; }, read_element);
}

}  // namespace qv
