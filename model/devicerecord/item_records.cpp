// Records of the input items: analog inputs with their table and multiplexed sub-inputs, digital,
// serial, calculated, logic and GPS inputs.
#include <cstring>

#include "model/devicerecord/device_record_internal.h"
#include "platform/byte_order.h"

namespace qv::detail {

namespace {

// The table's points stored as raw bytes, 16 a pair; a trailing part of a pair is not written.
bool WritePoints(TffObject& o, uint32_t id, const std::vector<tTablePair>& points) {
  // Three points give 48 bytes; point 1 has its x at offset 16 and its y at offset 24.
  std::vector<unsigned char> bytes(points.size() * 16);
  for (size_t i = 0; i < points.size(); ++i) {
    StoreLEDouble(bytes.data() + i * 16, points[i].x);
    StoreLEDouble(bytes.data() + i * 16 + 8, points[i].y);
  }
  return o.WriteFieldString(id, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Replaces the whole list: the new length is the stored byte count divided by 16, so 40 bytes give
// two points and the last 8 bytes are ignored. An absent field leaves the points as they were.
bool TakePoints(TffObject& o, uint32_t id, std::vector<tTablePair>& points) {
  if (!o.FindField(id)) return TffReadOk(o);
  std::string bytes;
  // The memory is charged before the list is resized, so a refused charge fails the read with the
  // old points still in place.
  if (!ReadTextValue(o, bytes) || !ResizeCharged(o, points, static_cast<uint32_t>(bytes.size() / 16))) return false;
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].x = LoadLEDouble(bytes.data() + i * 16);
    points[i].y = LoadLEDouble(bytes.data() + i * 16 + 8);
  }
  return true;
}

// The table is a nested record: the number 6 opens it as field 6 of the analog input and the final
// 0 closes it, so its own ids 1 to 13 do not clash with those of the input around it.
bool WriteTable(TffObject& o, const tAnalogIn& in) {
  const tTableData& t = in.Table;
  return o.WriteNumber(6) && WriteText(o, 1, t.TableName) && o.WriteFieldUInt(2, t.Value1, 4) &&
         o.WriteFieldUInt(3, t.Value2, 4) && WriteText(o, 4, t.TableText1) && WriteText(o, 5, t.TableXUnit) &&
         WritePoints(o, 6, t.Points) &&
         WriteDoubles(o, 7, {t.TableScale1[0], t.TableScale1[1], t.TableScale1[2], t.TableScale1[3]}) &&
         WriteDoubles(o, 8, {t.TableScale2[0], t.TableScale2[1], t.TableScale2[2], t.TableScale2[3]}) &&
         WriteDoubles(o, 9, {t.TableRange[0], t.TableRange[1]}) && WriteText(o, 10, in.TableSignalName) &&
         WriteText(o, 11, in.TableUnit) &&
         WriteDoubles(o, 12, {in.TablePhys0, in.TableBit0, in.TablePhys1, in.TableBit1}) &&
         WriteDoubles(o, 13, {in.TableRange0, in.TableRange100}) && o.WriteNumber(0);
}

// Runs inside the TakeRecord call of ReadAnalogCommon, which enters and leaves the nested record.
// The ids and the order of the values within each group must stay the same as in WriteTable.
bool ReadTable(TffObject& o, tAnalogIn& in) {
  tTableData& t = in.Table;
  return TakeText(o, 1, t.TableName) && TakeU32(o, 2, t.Value1) && TakeU32(o, 3, t.Value2) &&
         TakeText(o, 4, t.TableText1) && TakeText(o, 5, t.TableXUnit) && TakePoints(o, 6, t.Points) &&
         TakeDoubles(o, 7, {&t.TableScale1[0], &t.TableScale1[1], &t.TableScale1[2], &t.TableScale1[3]}) &&
         TakeDoubles(o, 8, {&t.TableScale2[0], &t.TableScale2[1], &t.TableScale2[2], &t.TableScale2[3]}) &&
         TakeDoubles(o, 9, {&t.TableRange[0], &t.TableRange[1]}) && TakeText(o, 10, in.TableSignalName) &&
         TakeText(o, 11, in.TableUnit) &&
         TakeDoubles(o, 12, {&in.TablePhys0, &in.TableBit0, &in.TablePhys1, &in.TableBit1}) &&
         TakeDoubles(o, 13, {&in.TableRange0, &in.TableRange100});
}

// Fields 1 to 6, shared by an analog channel and its multiplexed sub-inputs.
bool WriteAnalogCommon(TffObject& o, const tAnalogIn& in) {
  bool ok = WriteText(o, 1, in.Name) && WriteDoubles(o, 2, {in.Phys0, in.Volt0, in.Phys1, in.Volt1}) &&
            WriteText(o, 3, in.Unit) && WriteDoubles(o, 4, {in.Range0, in.Range100}) &&
            o.WriteFieldUInt(5, in.CalibrationOptions, 1);
  // The table name decides whether field 6 is written: without a name the points, scales and
  // ranges are not stored either, and reading such a record leaves the table that the input
  // already holds.
  if (!in.Table.TableName.empty()) ok = ok && WriteTable(o, in);
  return ok;
}

bool ReadAnalogCommon(TffObject& o, tAnalogIn& in) {
  return TakeText(o, 1, in.Name) && TakeDoubles(o, 2, {&in.Phys0, &in.Volt0, &in.Phys1, &in.Volt1}) &&
         TakeText(o, 3, in.Unit) && TakeDoubles(o, 4, {&in.Range0, &in.Range100}) &&
         TakeU8(o, 5, in.CalibrationOptions) && TakeRecord(o, 6, [&] { return ReadTable(o, in); });
}

}  // namespace

// Writes fields only and leaves the record of the channel open; just the sub-inputs in the loop
// get their closing 0 here.
bool WriteAnalogIn(TffObject& o, const tDevice& d, const tAnalogIn& in, const SimpleVector<tAnalogIn>* subs) {
  bool ok = WriteAnalogCommon(o, in);
  // The reader tests the same device member, so fields 7 to 10 and 128 are both written and looked
  // for only when MaxMpxMode is above 0.
  if (d.MaxMpxMode > 0) {
    ok = ok && WriteFlag(o, 7, in.MpxSignal) && WriteFlag(o, 8, in.MpxOverlayChannel) &&
         o.WriteFieldDouble(9, in.MpxSettlingTime) && WriteFlag(o, 10, in.MpxAutoCalc);
    if (in.MpxSignal) {
      // A multiplexed channel without a list of sub-inputs still gets the array header, with a
      // count of 0.
      const uint32_t count = subs ? static_cast<uint32_t>(subs->size()) : 0;
      ok = ok && o.WriteArrayHeader(128, count);
      for (uint32_t i = 0; i < count; ++i) ok = ok && WriteAnalogCommon(o, (*subs)[i]) && o.WriteNumber(0);
    }
  }
  return ok;
}

bool ReadAnalogIn(TffObject& o, const tDevice& d, tAnalogIn& in, SimpleVector<tAnalogIn>* subs) {
  if (!ReadAnalogCommon(o, in)) return false;
  if (d.MaxMpxMode > 0) {
    if (!TakeFlag(o, 7, in.MpxSignal) || !TakeFlag(o, 8, in.MpxOverlayChannel) ||
        !TakeDoubles(o, 9, {&in.MpxSettlingTime}) || !TakeFlag(o, 10, in.MpxAutoCalc))
      return false;
    // The flag has to be taken before this test, because it decides whether the stored sub-inputs
    // are looked for. When field 7 is absent, the value the input already had decides.
    if (in.MpxSignal && o.FindField(128)) {
      // Stands in for a missing list: with no elements in it, ReadByPosition reads over each
      // stored sub-input and stores none.
      SimpleVector<tAnalogIn> none;
      if (!ReadByPosition(o, subs ? *subs : none, [&](tAnalogIn& sub) {
            if (!ReadAnalogCommon(o, sub)) return false;
            sub.Update();
            return true;
          }))
        return false;
    }
  }
  // Comes after all fields, so that derived values are worked out from the complete settings.
  in.Update();
  // A lookup of field 128 that returned false does not tell an absent field from a read error, so
  // the state of the object gives the result.
  return TffReadOk(o);
}

bool WriteDigitalIn(TffObject& o, const tDigitalIn& in) {
  bool ok = WriteText(o, 1, in.Name) && WriteDoubles(o, 2, {in.Phys0, in.Freq0, in.Phys1, in.Freq1}) &&
            WriteText(o, 3, in.Unit) && WriteDoubles(o, 4, {in.Range0, in.Range100}) &&
            o.WriteFieldUInt(5, in.Mode, 1) && o.WriteFieldDouble(6, in.Pulses) &&
            o.WriteFieldDouble(7, in.Resolution) && o.WriteFieldUInt(8, in.FreqUnit, 1) &&
            o.WriteFieldDouble(9, in.Circumference) && o.WriteFieldDouble(10, in.Prescale) &&
            o.WriteFieldDouble(11, in.Filter) && o.WriteFieldUInt(12, in.FallingEdge, 1) &&
            o.WriteFieldDouble(13, in.DynamicLevel);
  // The pulse-duration settings only matter in that mode.
  if (in.Mode == 3) {
    // In other modes fields 14 to 17 are missing from the record, and reading it keeps the values
    // the input already has.
    ok = ok && o.WriteFieldDouble(14, in.PulseResolution) && o.WriteFieldUInt(15, in.HighLevel, 1) &&
         o.WriteFieldUInt(16, in.ErrorValue, 4) && o.WriteFieldInt(17, in.PulseUnit, 2);
  }
  return ok;
}

// Takes fields 14 to 17 whenever they are present, without looking at Mode. A failure part way
// returns before Update and leaves the fields taken so far in the input.
bool ReadDigitalIn(TffObject& o, tDigitalIn& in) {
  if (!(TakeText(o, 1, in.Name) && TakeDoubles(o, 2, {&in.Phys0, &in.Freq0, &in.Phys1, &in.Freq1}) &&
        TakeText(o, 3, in.Unit) && TakeDoubles(o, 4, {&in.Range0, &in.Range100}) && TakeU8(o, 5, in.Mode) &&
        TakeDoubles(o, 6, {&in.Pulses}) && TakeDoubles(o, 7, {&in.Resolution}) && TakeU8(o, 8, in.FreqUnit) &&
        TakeDoubles(o, 9, {&in.Circumference}) && TakeDoubles(o, 10, {&in.Prescale}) &&
        TakeDoubles(o, 11, {&in.Filter}) && TakeU8(o, 12, in.FallingEdge) && TakeDoubles(o, 13, {&in.DynamicLevel}) &&
        TakeDoubles(o, 14, {&in.PulseResolution}) && TakeU8(o, 15, in.HighLevel) && TakeU32(o, 16, in.ErrorValue) &&
        TakeI16(o, 17, in.PulseUnit)))
    return false;
  in.Update();
  return true;
}

// The address takes two bytes in the file, matching the 16-bit read in ReadRS232In, so the stored
// range is 0 to 65535.
bool WriteRS232In(TffObject& o, const tRS232In& in) {
  return WriteText(o, 1, in.Name) && WriteDoubles(o, 2, {in.Phys0, in.Bit0, in.Phys1, in.Bit1}) &&
         WriteText(o, 3, in.Unit) && WriteDoubles(o, 4, {in.Range0, in.Range100}) && o.WriteFieldUInt(5, in.Address, 2);
}

bool ReadRS232In(TffObject& o, tRS232In& in) {
  if (!(TakeText(o, 1, in.Name) && TakeDoubles(o, 2, {&in.Phys0, &in.Bit0, &in.Phys1, &in.Bit1}) &&
        TakeText(o, 3, in.Unit) && TakeDoubles(o, 4, {&in.Range0, &in.Range100}) && TakeU16(o, 5, in.Address)))
    return false;
  in.Update();
  return true;
}

bool WriteCalc(TffObject& o, const tCalc& calc) {
  // The constants go out as one block of 24 bytes, at offsets 0, 8 and 16, behind the header of a
  // three-element array. The count in that header and the size of this block must change together.
  unsigned char constants[24];
  StoreLEDouble(constants, calc.Const1);
  StoreLEDouble(constants + 8, calc.Const2);
  StoreLEDouble(constants + 16, calc.Const3);
  return WriteText(o, 1, calc.Name) && WriteDoubles(o, 2, {calc.Phys0, calc.Bit0, calc.Phys1, calc.Bit1}) &&
         WriteText(o, 3, calc.Unit) && WriteDoubles(o, 4, {calc.Range0, calc.Range100}) &&
         o.WriteFieldUInt(5, calc.Operation, 1) &&
         WriteTextArray(o, 6, {&calc.Sources[0].Source, &calc.Sources[1].Source, &calc.Sources[2].Source}) &&
         o.WriteArrayHeader(7, 3) && o.WriteElement(constants, sizeof constants) && WriteText(o, 8, calc.Comment);
}

// Fields 6 and 7 are arrays and are read by position; a shorter stored array leaves the remaining
// sources or constants as they were.
bool ReadCalc(TffObject& o, tCalc& calc) {
  if (!(TakeText(o, 1, calc.Name) && TakeDoubles(o, 2, {&calc.Phys0, &calc.Bit0, &calc.Phys1, &calc.Bit1}) &&
        TakeText(o, 3, calc.Unit) && TakeDoubles(o, 4, {&calc.Range0, &calc.Range100}) &&
        TakeU8(o, 5, calc.Operation)))
    return false;
  if (o.FindField(6)) {
    std::vector<std::string> sources;
    // The limit of 3 keeps the loop below within Sources: of five stored texts the last two are
    // read over.
    if (!ReadTextArray(o, sources, 3)) return false;
    for (size_t i = 0; i < sources.size(); ++i) {
      calc.Sources[i].Source.Assign(sources[i].data(), static_cast<uint32_t>(sources[i].size()));
    }
  }
  if (o.FindField(7)) {
    std::vector<double> constants;
    if (!ReadDoubleArray(o, constants)) return false;
    double* targets[3] = {&calc.Const1, &calc.Const2, &calc.Const3};
    // Bounded on both sides: two stored constants set Const1 and Const2 only, and a fourth one is
    // ignored.
    for (size_t i = 0; i < constants.size() && i < 3; ++i) *targets[i] = constants[i];
  }
  if (!TakeText(o, 8, calc.Comment)) return false;
  calc.Update();
  return TffReadOk(o);
}

bool WriteLogicIn(TffObject& o, const tLogicIn& in) {
  return WriteText(o, 1, in.Name) && o.WriteFieldInt(2, in.AddrLow, 4) && o.WriteFieldInt(3, in.AddrHigh, 4);
}

// Both addresses are signed 32-bit values in the file, so a negative address comes back unchanged.
bool ReadLogicIn(TffObject& o, tLogicIn& in) {
  return TakeText(o, 1, in.Name) && TakeI32(o, 2, in.AddrLow) && TakeI32(o, 3, in.AddrHigh);
}

// The value id is stored with the settings because ReadGPSIn finds the input by it and not by its
// position in the array.
bool WriteGPSIn(TffObject& o, const tGPSIn& in) {
  return o.WriteFieldUInt(1, in.GpsValueId, 2) && WriteText(o, 2, in.Name) &&
         WriteDoubles(o, 3, {in.Phys0, in.Ref0, in.Phys1, in.Ref1}) && WriteText(o, 4, in.Unit) &&
         WriteDoubles(o, 5, {in.Range0, in.Range100});
}

// Matching by id lets stored settings follow their value when the driver lists its GPS inputs in
// another order. The element is read completely into a local copy first, so a damaged one changes
// no input.
bool ReadGPSIn(TffObject& o, SimpleVector<tGPSIn>& inputs) {
  // What an element without a field leaves in the inputs it applies to.
  tGPSIn stored;
  // These scales map 0 to 0 and 1 to 1. An element without field 3 therefore resets the matching
  // inputs to a one-to-one scale instead of keeping the scale of the driver.
  stored.Phys0 = 0.0, stored.Ref0 = 0.0, stored.Phys1 = 1.0, stored.Ref1 = 1.0;
  stored.Range0 = 0.0, stored.Range100 = 1.0;
  // Presence is kept apart from the value, since an id of 0 could also be a stored one.
  const bool has_id = o.FindField(1);
  uint16_t id = 0;
  if ((has_id && !ReadU16Value(o, id)) || !TffReadOk(o)) return false;
  // Read even when the id is missing, so that damage in these fields is still reported.
  if (!(TakeText(o, 2, stored.Name) && TakeDoubles(o, 3, {&stored.Phys0, &stored.Ref0, &stored.Phys1, &stored.Ref1}) &&
        TakeText(o, 4, stored.Unit) && TakeDoubles(o, 5, {&stored.Range0, &stored.Range100})))
    return false;
  if (!has_id) return true;  // an element without its value id matches no input
  for (tGPSIn& in : inputs) {
    // The loop goes on after a match, so inputs sharing an id all get the settings. When nothing
    // matches, the list stays unchanged and the read still succeeds.
    if (in.GpsValueId != id) continue;
    in.Name = stored.Name;
    in.Unit = stored.Unit;
    in.Phys0 = stored.Phys0, in.Ref0 = stored.Ref0, in.Phys1 = stored.Phys1, in.Ref1 = stored.Ref1;
    in.Range0 = stored.Range0, in.Range100 = stored.Range100;
    in.Update();
  }
  return true;
}

}  // namespace qv::detail
