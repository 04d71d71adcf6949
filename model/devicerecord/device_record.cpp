/*
 * Stores the settings of one device as nested tagged fields and lays such stored settings over a
 * device that already exists in the document. A record is a run of numbered fields ended by the
 * number 0, and writer and reader go through the field numbers in the same ascending order.
 * WriteDeviceSettings writes the general record as field 1, then the item arrays and sub-records.
 * ReadDeviceSettings takes over inside that general record, leaves it and hands the remaining
 * fields to ReadItems. The number of CAN buses travels from the general record to ReadBuses
 * through the split variable. Most items are filled by position into what the device already has,
 * whereas calculations and signal groups are created in the document tree as they are read.
 */
#include "model/devicerecord/device_record.h"

#include "model/devicerecord/device_record_internal.h"

namespace qv {

using namespace detail;

namespace {

// Length of the stored slot array, written in full whatever MpxTimeSlots says, and the bound that
// keeps the reader inside MpxSlotChannel and MpxSlotSettings. Both must hold at least this many
// entries.
constexpr uint32_t kMpxSlots = 16;

// ---- writing ----------------------------------------------------------------------------------

bool WriteGeneral(TffObject& o, const tDevice& d) {
  // Field 1 has to come first: the import lists a device by it, and ReadGeneral starts behind it
  // at field 2. The && chain stops at the first write that fails.
  bool ok = WriteText(o, 1, d.Id) && WriteText(o, 2, d.Port) && WriteText(o, 3, d.LongName) &&
            WriteText(o, 4, d.ShortName) && WriteText(o, 5, d.Name) && WriteText(o, 6, d.Comment) &&
            WriteScaledFactorField(o, 7, d.SampleCounter.TimeBase) && o.WriteFieldUInt(8, d.RateRatio, 4) &&
            WriteFlag(o, 9, d.ActivateUnusedInput) && WriteFlag(o, 10, d.IgnoreCalibration) &&
            WriteText(o, 11, d.SampleCounter.Name);
  if (d.CalcCycleRateMin.mantissa != 0.0) ok = ok && WriteScaledFactorField(o, 12, d.CalcCycle);
  if (d.MaxMpxMode > 0) {
    ok = ok && WriteFlag(o, 13, d.MpxEnabled) && WriteFlag(o, 14, d.MpxSlowMode) &&
         o.WriteFieldUInt(15, d.MpxTimeSlots, 2) && o.WriteArrayHeader(16, kMpxSlots);
    // Each slot is a small record of its own: field 1 the channel, field 2 the settings, then the
    // closing 0.
    for (uint32_t i = 0; i < kMpxSlots; ++i) {
      ok = ok && o.WriteFieldUInt(1, d.MpxSlotChannel[i], 2) && o.WriteFieldUInt(2, d.MpxSlotSettings[i], 2) &&
           o.WriteNumber(0);
    }
    ok = ok && WriteText(o, 17, d.MpxChannelCounter.Name);
  }
  // Needed only when LIN buses follow the CAN buses in array 5. With 2 CAN buses and 1 LIN bus it
  // stores 2, and the reader puts elements 0 and 1 into CAN and element 2 into LIN[0]. Without LIN
  // buses the field is left out and the reader counts every bus as CAN.
  if (!d.LIN.empty()) ok = ok && o.WriteFieldUInt(18, static_cast<uint32_t>(d.CAN.size()), 1);
  return ok && o.WriteNumber(0);
}

// Writes the count, then each element followed by its closing 0, so write_one must write the
// element's fields only. An empty list still writes a header with count 0. After a failure no
// further element is attempted.
template <typename List, typename WriteOne>
bool WriteArray(TffObject& o, uint32_t id, const List& items, WriteOne write_one) {
  bool ok = o.WriteArrayHeader(id, static_cast<uint32_t>(items.size()));
  for (const auto& item : items) ok = ok && write_one(item) && o.WriteNumber(0);
  return ok;
}

// Writes its own field number 12 and the closing 0. Fields 9 to 11 depend on what the device
// supports, and ReadRecording applies the same three conditions to the receiving device.
bool WriteRecording(TffObject& o, const tDevice& d) {
  const tRecord& r = d.Record;
  std::vector<const tSimpleString*> fast, slow;
  for (const tOutput& out : r.FastRec) fast.push_back(&out.Source);
  for (const tOutput& out : r.SlowRec) slow.push_back(&out.Source);
  // The 12 opens the recording record and the 1 a nested record for the two source lists. The
  // first 0 closes only the nested one, so the triggers that follow become field 2 of the
  // recording itself.
  bool ok = o.WriteNumber(12) && o.WriteNumber(1) && WriteTextArray(o, 1, fast) && WriteTextArray(o, 2, slow) &&
            o.WriteNumber(0);
  ok = ok && WriteArray(o, 2, r.Triggers, [&](const tTriggerItem& t) {
         return o.WriteFieldUInt(1, t.Condition, 1) && WriteText(o, 2, t.Source) && o.WriteFieldDouble(3, t.Threshold);
       });
  ok = ok && o.WriteFieldUInt(3, r.MemorySize, 4) && WriteFlag(o, 4, r.RingBuffer) &&
       WriteFlag(o, 5, r.EnableExtTrigger) && WriteFlag(o, 6, r.StaticTrigger) && WriteFlag(o, 7, r.EnableStartStop) &&
       WriteFlag(o, 8, r.EnableClear);
  if (d.InvExtStaticTrigger) ok = ok && WriteFlag(o, 9, r.InvertedStaticTrigger);
  if (d.MultiBlockSupport) ok = ok && o.WriteFieldUInt(10, r.MultiBlock, 1);
  if (d.StopTimer) ok = ok && o.WriteFieldDouble(11, r.StopTime);
  // Written by value, while the reader asks for StartTriggerMode: a trigger of 0 leaves no field
  // behind.
  if (r.StartTrigger != 0) ok = ok && o.WriteFieldUInt(12, r.StartTrigger, 1);
  return ok && o.WriteNumber(0);
}

// The integer widths of 4, 2 and 2 bytes match the TakeU32 and TakeU16 calls in ReadClutchEvents;
// change them only together.
bool WriteClutchEvents(TffObject& o, const tDevice& d) {
  return o.WriteNumber(13) && WriteFlag(o, 1, d.CerEnabled) && o.WriteFieldDouble(2, d.CerStartThr) &&
         o.WriteFieldDouble(3, d.CerStopThr) && o.WriteFieldDouble(4, d.CerDelay) &&
         o.WriteFieldDouble(5, d.CerSlowSamplingRate) && o.WriteFieldUInt(6, d.CerMaxSlowSamples, 4) &&
         o.WriteFieldUInt(7, d.CerDistanceDivisor, 2) && o.WriteFieldUInt(8, d.CerEventSaveCounter, 2) &&
         o.WriteNumber(0);
}

bool WriteGPS(TffObject& o, const tGPS& g) {
  bool ok = o.WriteNumber(17) && WriteFlag(o, 1, g.Enabled) && o.WriteFieldUInt(2, g.Baudrate, 4) &&
            o.WriteFieldUInt(3, g.MessageCode, 4) && o.WriteFieldUInt(4, g.TriggerCode, 4) &&
            o.WriteFieldUInt(5, g.Options, 4) && o.WriteFieldUInt(6, g.Rate, 4) &&
            o.WriteFieldDouble(7, g.CutoffFreq) && o.WriteFieldUInt(8, g.FilterOrder, 4);
  // Unlike the arrays written unconditionally by WriteDeviceSettings, an empty input list leaves
  // no field 128.
  if (!g.Inputs.empty()) ok = ok && WriteArray(o, 128, g.Inputs, [&](const tGPSIn& in) { return WriteGPSIn(o, in); });
  return ok && o.WriteNumber(0);
}

// ---- reading ----------------------------------------------------------------------------------

// Field 18 of the general record, the number of stored buses that are CAN buses, into split when
// it is there.
bool ReadBusSplit(TffObject& o, int64_t& split) {
  // A missing field is not an error. split then keeps the caller's -1, which differs from a stored
  // 0: -1 makes every bus a CAN bus, 0 makes every bus a LIN bus.
  if (!o.FindField(18)) return true;
  uint8_t can_count = 0;
  if (!ReadU8Value(o, can_count)) return false;
  split = can_count;
  return true;
}

// Reads fields 2 to 18 of the general record; split receives field 18 when it is there.
bool ReadGeneral(TffObject& o, tDevice& d, int64_t& split) {
  // Begins at field 2 because the caller has already stepped over the driver Id, which is not
  // compared with the receiving device. That is what lets settings move to another model.
  if (!TakeText(o, 2, d.Port) || !TakeText(o, 3, d.LongName) || !TakeText(o, 4, d.ShortName) ||
      !TakeText(o, 5, d.Name) || !TakeText(o, 6, d.Comment))
    return false;
  // The older protocol's devices keep their driver's timing and multiplexer settings. Field 18 is
  // read all the same: it says which stored buses are LIN buses, and without it a LIN bus would be
  // read as a CAN bus the device does not have and dropped.
  if (d.F6BProtocol) return ReadBusSplit(o, split) && TffReadOk(o);
  if (o.FindField(7)) {
    if (!ReadScaledFactorValue(o, d.SampleCounter.TimeBase)) return false;
    d.SampleCounter.Update();
  }
  if (!TakeU32(o, 8, d.RateRatio) || !TakeFlag(o, 9, d.ActivateUnusedInput)) return false;
  // The stored flag goes through a copy, so that a damaged field still fails the read while the
  // value is applied only if UseDeviceCalibration is 0.
  uint8_t ignore_calibration = d.IgnoreCalibration;
  if (!TakeFlag(o, 10, ignore_calibration)) return false;
  if (d.UseDeviceCalibration == 0) d.IgnoreCalibration = ignore_calibration;
  // Same pattern: the stored name is read in any case but replaces the counter's name only if the
  // counter has a channel. Update follows the change.
  tSimpleString counter_name = d.SampleCounter.Name;
  if (!TakeText(o, 11, counter_name)) return false;
  if (d.SampleCounter.Channel != 0) {
    d.SampleCounter.Name = counter_name;
    d.SampleCounter.Update();
  }
  if (d.CalcCycleRateMin.mantissa != 0.0 && !TakeScaled(o, 12, d.CalcCycle)) return false;
  // This tests the receiving device, not the stored one. A device without multiplexer modes passes
  // over fields 13 to 17 even if the file has them.
  if (d.MaxMpxMode > 0) {
    if (!TakeFlag(o, 13, d.MpxEnabled) || !TakeFlag(o, 14, d.MpxSlowMode) || !TakeU16(o, 15, d.MpxTimeSlots))
      return false;
    // Elements from index 16 on are accepted without being stored, so an overlong array neither
    // writes past the slot arrays nor fails the read.
    if (o.FindField(16) && !ReadRecordArray(o, 16, [&](uint32_t i) {
          return i >= kMpxSlots || (TakeU16(o, 1, d.MpxSlotChannel[i]) && TakeU16(o, 2, d.MpxSlotSettings[i]));
        }))
      return false;
    tSimpleString mpx_name = d.MpxChannelCounter.Name;
    if (!TakeText(o, 17, mpx_name)) return false;
    if (d.MpxChannelCounter.Channel != 0) {
      d.MpxChannelCounter.Name = mpx_name;
      d.MpxChannelCounter.Update();
    }
  }
  return ReadBusSplit(o, split) && TffReadOk(o);
}

// Distributes the single bus array over the two lists. split is a copy, so replacing -1 by the
// element count stays local; this must happen before the first element is assigned.
bool ReadBuses(TffObject& o, tDevice& d, int64_t split) {
  return ReadRecordArray(
      o, sizeof(tCAN),
      [&](uint32_t count) {
        if (split < 0) split = count;  // without the split count every stored bus is a CAN bus
        return true;
      },
      [&](uint32_t i) {
        tCAN* target = nullptr;
        // With split 1 and three stored buses, element 0 goes to CAN[0], element 1 to LIN[0] and
        // element 2 to LIN[1]. If the device has only one LIN bus, element 2 finds no target and
        // is read into scratch.
        if (i < split) {
          if (i < d.CAN.size()) target = &d.CAN[i];
        } else if (static_cast<uint64_t>(i - split) < d.LIN.size()) {
          target = &d.LIN[static_cast<size_t>(i - split)];
        }
        if (target) return ReadBus(o, *target);
        tCAN scratch;  // a bus the device no longer has is read and dropped
        return ReadBus(o, scratch);
      });
}

// Looks at direct children only and returns the first match, or null. node must not be null.
TreeNode* ChildOfKind(TreeNode* node, int32_t kind) {
  for (size_t i = 0; i < node->ChildCount(); ++i) {
    if (node->Child(i)->Kind() == kind) return node->Child(i);
  }
  return nullptr;
}

// Creates a new item in the folder for each element the file stores, as the element is read, and
// reads the element into the list by position; a false count costs no more than the elements really
// there. Without the folder the elements fill what the list holds.
template <typename List, typename ReadOne>
bool ReadCreated(TffObject& o, Document& document, TreeNode* folder, List& list, uint64_t item_memory,
                 ReadOne read_one) {
  return ReadRecordArray(o, 16, [&](uint32_t i) {
    // The memory is charged before the item is created, so a refused charge adds nothing to the
    // tree. list[i] is looked up after the insertion, which may have changed the list.
    if (folder && (!o.Charge(item_memory) || !document.InsertItem(folder))) return false;
    return i >= list.size() || read_one(list[i]);
  });
}

bool ReadRecording(TffObject& o, tDevice& d) {
  tRecord& r = d.Record;
  // The source lists take the stored length instead of keeping the device's: three stored names
  // give three entries, whatever was there before. If the field is missing the list stays as it
  // is, and TffReadOk tells a missing field from a failed read.
  const auto read_names = [&](uint32_t id, std::vector<tOutput>& list) {
    if (!o.FindField(id)) return TffReadOk(o);
    std::vector<std::string> names;
    if (!ReadTextArray(o, names) || !ResizeCharged(o, list, static_cast<uint32_t>(names.size()))) return false;
    for (size_t i = 0; i < names.size(); ++i) {
      list[i].Source.Assign(names[i].data(), static_cast<uint32_t>(names[i].size()));
    }
    return true;
  };
  if (!TakeRecord(o, 1, [&] { return read_names(1, r.FastRec) && read_names(2, r.SlowRec); })) return false;
  if (o.FindField(2) && !ReadByPosition(o, r.Triggers, [&](tTriggerItem& t) {
        return TakeU8(o, 1, t.Condition) && TakeText(o, 2, t.Source) && TakeDoubles(o, 3, {&t.Threshold});
      }))
    return false;
  if (!TakeU32(o, 3, r.MemorySize) || !TakeFlag(o, 4, r.RingBuffer) || !TakeFlag(o, 5, r.EnableExtTrigger) ||
      !TakeFlag(o, 6, r.StaticTrigger) || !TakeFlag(o, 7, r.EnableStartStop) || !TakeFlag(o, 8, r.EnableClear))
    return false;
  if (d.InvExtStaticTrigger && !TakeFlag(o, 9, r.InvertedStaticTrigger)) return false;
  if (d.MultiBlockSupport && !TakeU8(o, 10, r.MultiBlock)) return false;
  if (d.StopTimer && !TakeDoubles(o, 11, {&r.StopTime})) return false;
  if (d.StartTriggerMode && !TakeU8(o, 12, r.StartTrigger)) return false;
  return TffReadOk(o);
}

bool ReadClutchEvents(TffObject& o, tDevice& d) {
  return TakeFlag(o, 1, d.CerEnabled) && TakeDoubles(o, 2, {&d.CerStartThr}) && TakeDoubles(o, 3, {&d.CerStopThr}) &&
         TakeDoubles(o, 4, {&d.CerDelay}) && TakeDoubles(o, 5, {&d.CerSlowSamplingRate}) &&
         TakeU32(o, 6, d.CerMaxSlowSamples) && TakeU16(o, 7, d.CerDistanceDivisor) &&
         TakeU16(o, 8, d.CerEventSaveCounter);
}

// The member list is resized to the stored names. Position is not in the file; it is set again
// from the order of the names, counting from 0.
bool ReadSignalGroup(TffObject& o, tSignalGroup& group) {
  if (!TakeText(o, 1, group.Name)) return false;
  if (!o.FindField(2)) return TffReadOk(o);
  std::vector<std::string> names;
  if (!ReadTextArray(o, names) || !ResizeCharged(o, group.Signals, static_cast<uint32_t>(names.size()))) return false;
  for (size_t i = 0; i < names.size(); ++i) {
    group.Signals[i].Source.Assign(names[i].data(), static_cast<uint32_t>(names[i].size()));
    group.Signals[i].Position = static_cast<uint32_t>(i);
  }
  return true;
}

bool ReadGPS(TffObject& o, tGPS& g) {
  if (!TakeFlag(o, 1, g.Enabled) || !TakeU32(o, 2, g.Baudrate) || !TakeU32(o, 3, g.MessageCode) ||
      !TakeU32(o, 4, g.TriggerCode) || !TakeU32(o, 5, g.Options) || !TakeU32(o, 6, g.Rate) ||
      !TakeDoubles(o, 7, {&g.CutoffFreq}) || !TakeU32(o, 8, g.FilterOrder))
    return false;
  // ReadGPSIn receives the whole input list and no index, so stored inputs are not matched by
  // position here.
  if (o.FindField(128) && !ReadRecordArray(o, 16, [&](uint32_t) { return ReadGPSIn(o, g.Inputs); })) return false;
  return TffReadOk(o);
}

// Fields 2 to 17 of the element, after its general record.
bool ReadItems(TffObject& o, Document& document, TreeNode* node, tDevice& d, int64_t split) {
  if (o.FindField(2)) {
    const bool ok = ReadRecordArray(o, 16, [&](uint32_t i) {
      // Inputs beyond those of the receiving device are passed over without failing, which happens
      // when the settings come from a larger model.
      if (i >= d.AnalogIn.size()) return true;
      // AnalogInMpx may be shorter than AnalogIn; an input without a counterpart there is read
      // with null, just as it was written.
      return ReadAnalogIn(o, d, d.AnalogIn[i], i < d.AnalogInMpx.size() ? &d.AnalogInMpx[i] : nullptr);
    });
    if (!ok) return false;
  }
  if (o.FindField(3) && !ReadByPosition(o, d.DigitalIn, [&](tDigitalIn& in) { return ReadDigitalIn(o, in); }))
    return false;
  if (!TakeRecord(o, 4, [&] {
        uint32_t baudrate = 0;
        if (!TakeU32(o, 1, baudrate)) return false;
        // A rate of 0 does not replace the one the device already has.
        if (baudrate != 0) d.RS232.Baudrate = baudrate;
        return !o.FindField(2) || ReadByPosition(o, d.RS232.Inputs, [&](tRS232In& in) { return ReadRS232In(o, in); });
      }))
    return false;
  if (o.FindField(5)) {
    if (!ReadBuses(o, d, split)) return false;
    // ReadBus works on the bus data alone and knows nothing of the tree, so the nodes below each
    // bus are rebuilt once all buses are read.
    for (size_t i = 0; i < node->ChildCount(); ++i) {
      if (node->Child(i)->Kind() == NodeKind::Bus) document.RebuildCANNodes(node->Child(i));
    }
  }
  // Calculations are created before the input list is refreshed below, so that the port outputs
  // are read against a list made after them.
  if (o.FindField(7) && !ReadCreated(o, document, ChildOfKind(node, NodeKind::CalculationFolder), d.Calc,
                                     sizeof(tCalc) + sizeof(TreeNode), [&](tCalc& c) { return ReadCalc(o, c); }))
    return false;
  if (o.FindField(8) && !ReadByPosition(o, d.AnalogOut, [&](tAnalogOut& out) { return ReadAnalogOut(o, out); }))
    return false;
  if (o.FindField(9) && !ReadByPosition(o, d.DigitalOut, [&](tDigitalOut& out) { return ReadDigitalOut(o, out); }))
    return false;
  // An old port output record takes its scaling from its source input, found through the input list.
  d.UpdateInputList();
  if (o.FindField(10) && !ReadByPosition(o, d.PortOut, [&](tPortOut& out) { return ReadPortOut(o, d, out); }))
    return false;
  if (!TakeRecord(o, 11, [&] {
        return TakeText(o, 1, d.Display.InfoText) &&
               (!o.FindField(2) ||
                ReadByPosition(o, d.Display.Items, [&](tDisplayItem& item) { return ReadDisplayItem(o, item); }));
      }))
    return false;
  if (!TakeRecord(o, 12, [&] { return ReadRecording(o, d); })) return false;
  if (!TakeRecord(o, 13, [&] { return ReadClutchEvents(o, d); })) return false;
  if (o.FindField(14) &&
      !ReadCreated(o, document, ChildOfKind(node, NodeKind::SignalGroupFolder), d.SignalGroups,
                   sizeof(tSignalGroup) + sizeof(TreeNode), [&](tSignalGroup& g) { return ReadSignalGroup(o, g); }))
    return false;
  if (o.FindField(15) && !ReadByPosition(o, d.LogicIn, [&](tLogicIn& in) { return ReadLogicIn(o, in); })) return false;
  if (o.FindField(16) && !ReadByPosition(o, d.LogicOut, [&](tLogicOut& out) { return ReadLogicOut(o, out); }))
    return false;
  return TakeRecord(o, 17, [&] { return ReadGPS(o, d.GPS); });
}

}  // namespace

// Writes one complete device element. Fields 2, 3 and 7 to 11 are written even when their lists
// are empty; the others depend on content or on the device's abilities. The return value is that
// of the closing 0.
bool WriteDeviceSettings(TffObject& o, const tDevice& d) {
  // The results of the single writes show in the file's state and in the closing write.
  o.WriteNumber(1);
  WriteGeneral(o, d);
  WriteArray(o, 2, d.AnalogIn, [&](const tAnalogIn& in) {
    // The callback gets only the element, so its index comes from its address. This holds because
    // WriteArray passes references into d.AnalogIn and not copies. For an empty list the callback
    // does not run and element 0 is not touched.
    const size_t i = static_cast<size_t>(&in - &d.AnalogIn[0]);
    return WriteAnalogIn(o, d, in, i < d.AnalogInMpx.size() ? &d.AnalogInMpx[i] : nullptr);
  });
  WriteArray(o, 3, d.DigitalIn, [&](const tDigitalIn& in) { return WriteDigitalIn(o, in); });
  if (!d.RS232.Inputs.empty()) {
    o.WriteNumber(4);
    o.WriteFieldUInt(1, d.RS232.Baudrate, 4);
    WriteArray(o, 2, d.RS232.Inputs, [&](const tRS232In& in) { return WriteRS232In(o, in); });
    o.WriteNumber(0);
  }
  if (!d.CAN.empty() || !d.LIN.empty()) {
    o.WriteArrayHeader(5, static_cast<uint32_t>(d.CAN.size() + d.LIN.size()));
    // CAN before LIN is the order that field 18 relies on; swapping the two would send buses to
    // the wrong list on reading.
    for (const auto* buses : {&d.CAN, &d.LIN}) {
      for (const tCAN& bus : *buses) {
        // WriteBus leaves the closing 0 of the array element to its caller.
        if (WriteBus(o, bus)) o.WriteNumber(0);
      }
    }
  }
  WriteArray(o, 7, d.Calc, [&](const tCalc& calc) { return WriteCalc(o, calc); });
  WriteArray(o, 8, d.AnalogOut, [&](const tAnalogOut& out) { return WriteAnalogOut(o, out); });
  WriteArray(o, 9, d.DigitalOut, [&](const tDigitalOut& out) { return WriteDigitalOut(o, out); });
  WriteArray(o, 10, d.PortOut, [&](const tPortOut& out) { return WritePortOut(o, out); });
  o.WriteNumber(11);
  WriteText(o, 1, d.Display.InfoText);
  WriteArray(o, 2, d.Display.Items, [&](const tDisplayItem& item) { return WriteDisplayItem(o, item); });
  o.WriteNumber(0);
  // The triggers decide for the whole record: without any, the source lists and memory settings
  // are not stored either.
  if (!d.Record.Triggers.empty()) WriteRecording(o, d);
  if (d.CerAvailable) WriteClutchEvents(o, d);
  if (!d.SignalGroups.empty()) {
    WriteArray(o, 14, d.SignalGroups, [&](const tSignalGroup& group) {
      std::vector<const tSimpleString*> names;
      for (const tOutput& member : group.Signals) names.push_back(&member.Source);
      return WriteText(o, 1, group.Name) && WriteTextArray(o, 2, names);
    });
  }
  if (!d.LogicIn.empty()) WriteArray(o, 15, d.LogicIn, [&](const tLogicIn& in) { return WriteLogicIn(o, in); });
  if (!d.LogicOut.empty()) {
    WriteArray(o, 16, d.LogicOut, [&](const tLogicOut& out) { return WriteLogicOut(o, out); });
  }
  // The settings of a disabled GPS are not stored, so reading the file back leaves the device's
  // own in place.
  if (d.GPS.Enabled) WriteGPS(o, d.GPS);
  return o.WriteNumber(0);
}

// The cursor must stand in the general record just behind the driver Id. Returns false if node is
// null or its data is not a tDevice. There is no rollback: when a later field fails, the settings
// read so far stay in the device and the list and caption updates at the end are skipped.
bool ReadDeviceSettings(TffObject& o, Document& document, TreeNode* node) {
  tDevice* device = node ? dynamic_cast<tDevice*>(node->Data()) : nullptr;
  if (!device) return false;
  tDevice& d = *device;
  // Loaded settings count as not yet programmed.
  d.LastProgramTime = 0.0;
  d.LastProgramActivateUnused = 0;
  int64_t split = -1;
  // Leaving the general record returns to the device element, whose own fields 2 to 17 ReadItems
  // then looks for.
  if (!ReadGeneral(o, d, split) || !LeaveRecord(o)) return false;
  if (!ReadItems(o, document, node, d, split)) return false;
  // ReadItems refreshed the input list midway, before the signal groups and logic inputs were
  // read, so it is brought up to date again.
  d.UpdateInputList();
  d.UpdateOutputList();
  d.UpdateInputNames();
  // Item captions show names and sources, so they follow the lists.
  document.UpdateSubtreeCaptions(node);
  return true;
}

// Gives one description per multiplexer name used in the frame, in order of first use, replacing
// what list held. Signals without a name are skipped. Names A, none, B, A give two entries, the A
// taken from the first signal. This relies on MpxSignal.Name being equal to the signal's MpxName,
// since the search compares the two.
void CollectMultiplexerDescriptions(const tCANInFrame& frame, std::vector<tCanDataChan>& list) {
  list.clear();
  for (const tCANIn& signal : frame.Signals) {
    if (signal.Signal.MpxName.empty()) continue;
    bool known = false;
    for (const tCanDataChan& description : list) known = known || description.Name == signal.Signal.MpxName;
    if (!known) list.push_back(signal.MpxSignal);
  }
}

}  // namespace qv
