// Field helpers shared by the units that read and write the device records of documents. Writers
// emit one field each; readers take a field when it is present and refuse a value of the wrong shape
// (the strict rule of typed_fields.h), so a damaged record fails instead of filling wrong members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/tff/tagged_file.h"
#include "model/tff/typed_fields.h"
#include "tool/simple_string.h"

namespace qv::detail {

// ---- writing ----------------------------------------------------------------------------------

bool WriteText(TffObject& o, uint32_t id, const tSimpleString& text);
bool WriteDoubles(TffObject& o, uint32_t id, std::initializer_list<double> values);
// A byte taken from a boolean member: 1 when it is set.
bool WriteFlag(TffObject& o, uint32_t id, uint32_t value);
// An array of texts: the count, then each text with its length.
bool WriteTextArray(TffObject& o, uint32_t id, const std::vector<const tSimpleString*>& texts);

// ---- reading ----------------------------------------------------------------------------------
// Each takes field id when the record holds it; false only when the field is there but cannot be
// read (the object then carries the error).

bool TakeText(TffObject& o, uint32_t id, tSimpleString& text);
bool TakeDoubles(TffObject& o, uint32_t id, std::initializer_list<double*> targets);
bool TakeFlag(TffObject& o, uint32_t id, uint8_t& value);  // any non-zero byte reads as 1
bool TakeU8(TffObject& o, uint32_t id, uint32_t& value);
bool TakeU8(TffObject& o, uint32_t id, uint8_t& value);
bool TakeU16(TffObject& o, uint32_t id, uint32_t& value);
bool TakeU16(TffObject& o, uint32_t id, uint16_t& value);
bool TakeU32(TffObject& o, uint32_t id, uint32_t& value);
bool TakeI32(TffObject& o, uint32_t id, int32_t& value);
// Signed 8 and 16-bit values, sign-extended into the 32-bit member.
bool TakeI8(TffObject& o, uint32_t id, int32_t& value);
bool TakeI16(TffObject& o, uint32_t id, int32_t& value);
bool TakeScaled(TffObject& o, uint32_t id, tScaledFactor& value);
// Steps into the record of field id, runs read and leaves it; true when the field is absent.
template <typename Read>
bool TakeRecord(TffObject& o, uint32_t id, Read read) {
  if (!o.FindField(id)) return TffReadOk(o);
  return EnterRecord(o) && read() && LeaveRecord(o);
}
// The texts of the array of texts at the cursor, at most limit of them taken (the rest read over).
bool ReadTextArray(TffObject& o, std::vector<std::string>& texts, uint32_t limit = UINT32_MAX);
// The 64-bit floats of the array at the cursor.
bool ReadDoubleArray(TffObject& o, std::vector<double>& values);

// Resizes a list to the number of elements already read from the file, charging the memory to the
// object first.
template <typename List>
bool ResizeCharged(TffObject& o, List& list, uint32_t count) {
  if (!o.Charge(uint64_t{count} * sizeof(list[0]))) return false;
  list.resize(count);
  return true;
}
// A list read from the file element by element: it is cut to the stored count first (TrimToCount)
// and grows by one element as each is read (GrowCharged), that element's memory charged to the
// object first, so a false count costs no more than the elements really there. Elements the list
// already held are read into as they stand.
template <typename List>
bool TrimToCount(List& list, uint32_t count) {
  if (list.size() > count) list.resize(count);
  return true;
}
template <typename List>
bool GrowCharged(TffObject& o, List& list, uint32_t i) {
  if (i < list.size()) return true;
  if (!o.Charge(sizeof(list[0]))) return false;
  list.resize(size_t{i} + 1);
  return true;
}

// Reads the array of records at the cursor element by element into items[0..]; elements beyond the
// list are read over.
template <typename Items, typename ReadOne>
bool ReadByPosition(TffObject& o, Items& items, ReadOne read_one) {
  return ReadRecordArray(o, 16, [&](uint32_t i) { return i >= items.size() || read_one(items[i]); });
}

// ---- item records (item_records.cpp) ------------------------------------------------------------

bool WriteAnalogIn(TffObject& o, const tDevice& d, const tAnalogIn& in, const SimpleVector<tAnalogIn>* subs);
bool ReadAnalogIn(TffObject& o, const tDevice& d, tAnalogIn& in, SimpleVector<tAnalogIn>* subs);
bool WriteDigitalIn(TffObject& o, const tDigitalIn& in);
bool ReadDigitalIn(TffObject& o, tDigitalIn& in);
bool WriteRS232In(TffObject& o, const tRS232In& in);
bool ReadRS232In(TffObject& o, tRS232In& in);
bool WriteCalc(TffObject& o, const tCalc& calc);
bool ReadCalc(TffObject& o, tCalc& calc);
bool WriteLogicIn(TffObject& o, const tLogicIn& in);
bool ReadLogicIn(TffObject& o, tLogicIn& in);
bool WriteGPSIn(TffObject& o, const tGPSIn& in);
// Reads one stored GPS input and applies it to every input of the list that carries its value id.
bool ReadGPSIn(TffObject& o, SimpleVector<tGPSIn>& inputs);

// ---- output and bus records (bus_records.cpp) ---------------------------------------------------

bool WriteAnalogOut(TffObject& o, const tAnalogOut& out);
bool ReadAnalogOut(TffObject& o, tAnalogOut& out);
bool WriteDigitalOut(TffObject& o, const tDigitalOut& out);
bool ReadDigitalOut(TffObject& o, tDigitalOut& out);
bool WritePortOut(TffObject& o, const tPortOut& out);
bool ReadPortOut(TffObject& o, const tDevice& d, tPortOut& out);
bool WriteLogicOut(TffObject& o, const tLogicOut& out);
bool ReadLogicOut(TffObject& o, tLogicOut& out);
bool WriteDisplayItem(TffObject& o, const tDisplayItem& item);
bool ReadDisplayItem(TffObject& o, tDisplayItem& item);
bool WriteBus(TffObject& o, const tCAN& bus);
bool ReadBus(TffObject& o, tCAN& bus);

}  // namespace qv::detail
