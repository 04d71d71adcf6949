// Records of the output items (analog, digital, port and logic outputs, display items) and of the
// CAN and LIN buses with their frames, signals and transmit schedule.
#include "model/devicerecord/device_record.h"
#include "model/devicerecord/device_record_internal.h"

namespace qv::detail {

namespace {

// A CAN description record under field id: the id, the record's fields and its closing 0.
template <typename Description, typename Write>
bool WriteDescription(TffObject& o, uint32_t id, const Description& description, Write write) {
  return o.WriteNumber(id) && write(o, description);
}

// Writes the description (1), the signals (2), the multiplexers if there are any (3) and the
// frame's own settings (4). Only the inner records are closed here; WriteBus adds the 0 that ends
// the frame. Once a write fails, ok keeps the later ones from running.
bool WriteInFrame(TffObject& o, const tCANInFrame& frame) {
  bool ok = WriteDescription(o, 1, frame.Frame, WriteCanDataFrameDescription) &&
            o.WriteArrayHeader(2, static_cast<uint32_t>(frame.Signals.size()));
  for (const tCANIn& s : frame.Signals) {
    // The order Phys0, Ref0, Phys1, Ref1 has to match the pointer list in ReadInFrame, as the
    // values carry no names of their own.
    ok = ok && WriteDescription(o, 1, s.Signal, WriteCanDataChan) && WriteText(o, 2, s.Name) &&
         WriteDoubles(o, 3, {s.Phys0, s.Ref0, s.Phys1, s.Ref1}) && WriteText(o, 4, s.Unit) &&
         WriteDoubles(o, 5, {s.Range0, s.Range100}) && o.WriteNumber(0);
  }
  // Multiplexer descriptions get a list of their own; ReadInFrame gives them back to the signals
  // by name.
  std::vector<tCanDataChan> multiplexers;
  CollectMultiplexerDescriptions(frame, multiplexers);
  if (!multiplexers.empty()) {
    ok = ok && o.WriteArrayHeader(3, static_cast<uint32_t>(multiplexers.size()));
    for (const tCanDataChan& description : multiplexers) ok = ok && WriteCanDataChan(o, description);
  }
  // The settings record is written even when both of its fields are left out; it is then just the
  // id and the closing 0.
  ok = ok && o.WriteNumber(4);
  if (frame.TransmitRemote) ok = ok && WriteFlag(o, 1, frame.TransmitRemote);
  if (!frame.FrameInput.Name.empty()) ok = ok && WriteText(o, 2, frame.FrameInput.Name);
  return ok && o.WriteNumber(0);
}

// Counterpart of WriteInFrame. A missing signal or multiplexer array is accepted, while a failed
// read inside one makes the whole frame fail.
bool ReadInFrame(TffObject& o, tCANInFrame& frame) {
  if (!TakeRecord(o, 1, [&] { return ReadCanDataFrameDescription(o, frame.Frame); })) return false;
  if (o.FindField(2) && !ReadRecordArray(
                            o, 16, [&](uint32_t count) { return TrimToCount(frame.Signals, count); },
                            [&](uint32_t i) {
                              if (!GrowCharged(o, frame.Signals, i)) return false;
                              // Taken only after the list has grown, because growing may move the
                              // signals and leave an earlier reference dangling.
                              tCANIn& s = frame.Signals[i];
                              // The type isn't stored in the record, so the reader has to set it.
                              s.TypeCode = InputType::CANSignal;
                              if (!(TakeRecord(o, 1, [&] { return ReadCanDataChan(o, s.Signal); }) &&
                                    TakeText(o, 2, s.Name) &&
                                    TakeDoubles(o, 3, {&s.Phys0, &s.Ref0, &s.Phys1, &s.Ref1}) &&
                                    TakeText(o, 4, s.Unit) && TakeDoubles(o, 5, {&s.Range0, &s.Range100})))
                                return false;
                              // Runs after all fields are in, because the scale points are derived
                              // from the signal description and the entered values: with factor
                              // 0.5 and offset 10 in format 0, a Ref1 of 60 becomes raw 100.
                              s.Update();
                              return true;
                            }))
    return false;
  std::vector<tCanDataChan> multiplexers;
  if (o.FindField(3) && !ReadRecordArray(
                            o, 16, [&](uint32_t count) { return TrimToCount(multiplexers, count); },
                            [&](uint32_t i) { return GrowCharged(o, multiplexers, i) && ReadCanDataChan(o, multiplexers[i]); }))
    return false;
  // Has to wait until both arrays are read, since the multiplexers come after the signals. The
  // first description with the right name is used; if none matches, MpxSignal stays as it was.
  for (tCANIn& s : frame.Signals) {
    // Without this check, a signal without a multiplexer could pick up a description that has no
    // name.
    if (s.Signal.MpxName.empty()) continue;
    for (const tCanDataChan& description : multiplexers) {
      if (description.Name == s.Signal.MpxName) {
        s.MpxSignal = description;
        break;
      }
    }
  }
  return TakeRecord(o, 4, [&] { return TakeFlag(o, 1, frame.TransmitRemote) && TakeText(o, 2, frame.FrameInput.Name); });
}

// Stores each signal's source name and scaling, but no unit or range as for received signals. As
// with received frames, WriteBus writes the closing 0.
bool WriteOutFrame(TffObject& o, const tCANOutFrame& frame) {
  bool ok = WriteDescription(o, 1, frame.Frame, WriteCanDataFrameDescription) &&
            o.WriteArrayHeader(2, static_cast<uint32_t>(frame.Signals.size()));
  for (const tCANOut& s : frame.Signals) {
    ok = ok && WriteDescription(o, 1, s.Signal, WriteCanDataChan) && WriteText(o, 2, s.Source) &&
         WriteDoubles(o, 3, {s.Phys0, s.Ref0, s.Phys1, s.Ref1}) && o.WriteNumber(0);
  }
  ok = ok && o.WriteNumber(3);
  if (frame.RespondToRemote) ok = ok && WriteFlag(o, 1, frame.RespondToRemote);
  if (frame.SendMode != 0) ok = ok && o.WriteFieldUInt(2, frame.SendMode, 1);
  // The rate is stored for mode 1 and the condition for mode 3 only, so values left over from
  // another mode are gone after saving and loading.
  if (frame.SendMode == 1) ok = ok && o.WriteFieldDouble(3, frame.Rate);
  if (frame.SendMode == 3) {
    ok = ok && WriteText(o, 4, frame.Condition.Source) && o.WriteFieldUInt(5, frame.ConditionOp, 1) &&
         o.WriteFieldDouble(6, frame.ConditionValue);
  }
  return ok && o.WriteNumber(0);
}

bool ReadOutFrame(TffObject& o, tCANOutFrame& frame) {
  if (!TakeRecord(o, 1, [&] { return ReadCanDataFrameDescription(o, frame.Frame); })) return false;
  if (o.FindField(2) && !ReadRecordArray(
                            o, 16, [&](uint32_t count) { return TrimToCount(frame.Signals, count); },
                            [&](uint32_t i) {
                              if (!GrowCharged(o, frame.Signals, i)) return false;
                              tCANOut& s = frame.Signals[i];
                              s.TypeCode = 4;  // a signal of a transmitted frame
                              if (!(TakeRecord(o, 1, [&] { return ReadCanDataChan(o, s.Signal); }) &&
                                    TakeText(o, 2, s.Source) &&
                                    TakeDoubles(o, 3, {&s.Phys0, &s.Ref0, &s.Phys1, &s.Ref1})))
                                return false;
                              // Needs the description and the scaling just read, so it can't move
                              // up.
                              s.Update();
                              return true;
                            }))
    return false;
  // Reads the mode fields without looking at SendMode: those that the writer left out are simply
  // absent.
  return TakeRecord(o, 3, [&] {
    return TakeFlag(o, 1, frame.RespondToRemote) && TakeU8(o, 2, frame.SendMode) && TakeDoubles(o, 3, {&frame.Rate}) &&
           TakeText(o, 4, frame.Condition.Source) && TakeU8(o, 5, frame.ConditionOp) &&
           TakeDoubles(o, 6, {&frame.ConditionValue});
  });
}

}  // namespace

bool WriteAnalogOut(TffObject& o, const tAnalogOut& out) {
  return WriteText(o, 1, out.Source) && WriteDoubles(o, 2, {out.Phys0, out.Volt0, out.Phys1, out.Volt1}) &&
         o.WriteFieldUInt(3, out.UnitType, 1);
}

// Update comes last, once source, scaling and unit type are in place; after a failed read it isn't
// reached.
bool ReadAnalogOut(TffObject& o, tAnalogOut& out) {
  if (!(TakeText(o, 1, out.Source) && TakeDoubles(o, 2, {&out.Phys0, &out.Volt0, &out.Phys1, &out.Volt1}) &&
        TakeU8(o, 3, out.UnitType)))
    return false;
  out.Update();
  return true;
}

bool WriteDigitalOut(TffObject& o, const tDigitalOut& out) {
  return WriteText(o, 1, out.Source) && WriteDoubles(o, 2, {out.Phys0, out.Freq0, out.Phys1, out.Freq1}) &&
         WriteDoubles(o, 3, {out.MinFreq, out.MaxFreq});
}

bool ReadDigitalOut(TffObject& o, tDigitalOut& out) {
  // Each scaling point is stored as a physical value followed by its frequency, in the order
  // WriteDigitalOut uses; the frequency limits follow as a field of their own.
  if (!(TakeText(o, 1, out.Source) && TakeDoubles(o, 2, {&out.Phys0, &out.Freq0, &out.Phys1, &out.Freq1}) &&
        TakeDoubles(o, 3, {&out.MinFreq, &out.MaxFreq})))
    return false;
  out.Update();
  return true;
}

bool WritePortOut(TffObject& o, const tPortOut& out) {
  return WriteText(o, 1, out.Source) && WriteDoubles(o, 2, {out.Phys0, out.Volt0, out.Phys1, out.Volt1}) &&
         o.WriteFieldUInt(3, out.UnitType, 1);
}

// Needs the device because a record without scaling takes it from the source input. FindInput
// searches the device's input list, so the inputs have to be read and listed before the port
// outputs.
bool ReadPortOut(TffObject& o, const tDevice& d, tPortOut& out) {
  if (!TakeText(o, 1, out.Source)) return false;
  if (o.FindField(2)) {
    // Read into a local array first, so a failed read leaves the output's scaling as it was.
    double values[4];
    if (!ReadDoubleValues(o, values, 4)) return false;
    // The values alternate between physical value and voltage, as WritePortOut stores them.
    out.Phys0 = values[0], out.Volt0 = values[1], out.Phys1 = values[2], out.Volt1 = values[3];
  } else if (!TffReadOk(o)) {
    return false;
  } else if (const tInput* source = d.FindInput(out.Source)) {
    // An older writer stored no scaling: the output spans its source's working range in percent.
    out.Phys0 = source->Range0, out.Volt0 = 0.0, out.Phys1 = source->Range100, out.Volt1 = 100.0;
    // Only a starting value: a unit type stored in field 3 is read next and replaces it. If the
    // source isn't found, scaling and unit type both keep what the output held before.
    out.UnitType = 1;
  }
  if (!TakeU8(o, 3, out.UnitType)) return false;
  out.Update();
  return true;
}

bool WriteLogicOut(TffObject& o, const tLogicOut& out) {
  return WriteText(o, 1, out.Source) && o.WriteFieldInt(2, out.AddrLow, 4) && o.WriteFieldInt(3, out.AddrHigh, 4);
}

// Unlike the other output readers here, this one calls no Update; it only fills in the source and
// the two addresses.
bool ReadLogicOut(TffObject& o, tLogicOut& out) {
  return TakeText(o, 1, out.Source) && TakeI32(o, 2, out.AddrLow) && TakeI32(o, 3, out.AddrHigh);
}

bool WriteDisplayItem(TffObject& o, const tDisplayItem& item) {
  return o.WriteFieldUInt(1, item.Mode, 1) && WriteText(o, 2, item.Text) && WriteText(o, 3, item.Source) &&
         o.WriteFieldInt(4, item.Digits, 1);
}

// Digits is read as a signed byte, matching the signed field in WriteDisplayItem, so a negative
// value survives saving and loading.
bool ReadDisplayItem(TffObject& o, tDisplayItem& item) {
  if (!(TakeU8(o, 1, item.Mode) && TakeText(o, 2, item.Text) && TakeText(o, 3, item.Source) &&
        TakeI8(o, 4, item.Digits)))
    return false;
  item.Update();
  return true;
}

// Writes name (1), description (2), received frames (3), transmitted frames (4) and the schedule
// (5). The two frame arrays are written even when empty, the schedule only when it has entries.
// The bus record itself isn't closed here.
bool WriteBus(TffObject& o, const tCAN& bus) {
  bool ok = o.WriteNumber(1) && WriteText(o, 1, bus.Name) && o.WriteNumber(0) &&
            WriteDescription(o, 2, bus.Description, WriteCanDataDescription);
  ok = ok && o.WriteArrayHeader(3, static_cast<uint32_t>(bus.InFrames.size()));
  // The 0 after each frame ends its array element; without it the next frame's fields would run on
  // as part of this one.
  for (const tCANInFrame& frame : bus.InFrames) ok = ok && WriteInFrame(o, frame) && o.WriteNumber(0);
  ok = ok && o.WriteArrayHeader(4, static_cast<uint32_t>(bus.OutFrames.size()));
  for (const tCANOutFrame& frame : bus.OutFrames) ok = ok && WriteOutFrame(o, frame) && o.WriteNumber(0);
  if (!bus.Schedule.empty()) {
    ok = ok && o.WriteArrayHeader(5, static_cast<uint32_t>(bus.Schedule.size()));
    for (const tLINScheduleItem& item : bus.Schedule) {
      ok = ok && o.WriteFieldDouble(1, item.Delay) && WriteDescription(o, 2, item.Frame, WriteCanDataFrameDescription) &&
           o.WriteNumber(0);
    }
  }
  return ok;
}

// Each frame or schedule item is added to its list first and then filled in place, so after a
// failure the bus can hold a partly read last item.
bool ReadBus(TffObject& o, tCAN& bus) {
  if (!TakeRecord(o, 1, [&] { return TakeText(o, 1, bus.Name); }) ||
      !TakeRecord(o, 2, [&] { return ReadCanDataDescription(o, bus.Description); }))
    return false;
  if (o.FindField(3) && !ReadRecordArray(
                            o, 16, [&](uint32_t count) { return TrimToCount(bus.InFrames, count); },
                            [&](uint32_t i) { return GrowCharged(o, bus.InFrames, i) && ReadInFrame(o, bus.InFrames[i]); }))
    return false;
  if (o.FindField(4) && !ReadRecordArray(
                            o, 16, [&](uint32_t count) { return TrimToCount(bus.OutFrames, count); },
                            [&](uint32_t i) { return GrowCharged(o, bus.OutFrames, i) && ReadOutFrame(o, bus.OutFrames[i]); }))
    return false;
  if (o.FindField(5) &&
      !ReadRecordArray(
          o, 16, [&](uint32_t count) { return TrimToCount(bus.Schedule, count); },
          [&](uint32_t i) {
            if (!GrowCharged(o, bus.Schedule, i)) return false;
            tLINScheduleItem& item = bus.Schedule[i];
            return TakeDoubles(o, 1, {&item.Delay}) &&
                   TakeRecord(o, 2, [&] { return ReadCanDataFrameDescription(o, item.Frame); });
          }))
    return false;
  // FindField also gives false when reading fails, which looks just like an absent field. This
  // last check keeps such an error from passing as a bus without a schedule.
  return TffReadOk(o);
}

}  // namespace qv::detail
