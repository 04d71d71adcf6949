// Operations on a device as a whole: the flat input and output lists, input names, name templates,
// channel assignment, and the point tables and numbers of the device parameter file.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string_view>

#include "model/device/device.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv {

// ---- lists and names ----------------------------------------------------------------------------

void tDevice::UpdateInputList() {
  // The lists hold pointers into the device's containers, so they must be rebuilt after an item is
  // added, removed or moved. The order matters twice: FindInput takes the first input with a
  // matching name, and AssignChannels hands out channels in this order. A table signal stands
  // before the sub-input it is derived from, because AssignChannels marks the owner as used while
  // visiting the table signal, and the owner must still be ahead to get its own channel.
  Inputs.clear();
  if (SampleCounter.Channel != 0) Inputs.push_back(&SampleCounter);
  if (MpxChannelCounter.Channel != 0) Inputs.push_back(&MpxChannelCounter);
  for (SimpleVector<tAnalogIn>& channel : AnalogInMpx) {
    for (tAnalogIn& sub : channel) {
      if (!sub.Table.TableName.empty()) Inputs.push_back(&sub.TableInput);
    }
    for (tAnalogIn& sub : channel) Inputs.push_back(&sub);
  }
  for (tAnalogIn& in : AnalogIn) {
    if (!in.Table.TableName.empty()) Inputs.push_back(&in.TableInput);
  }
  for (tAnalogIn& in : AnalogIn) Inputs.push_back(&in);
  for (tDigitalIn& in : DigitalIn) Inputs.push_back(&in);
  for (tRS232In& in : RS232.Inputs) Inputs.push_back(&in);
  for (tGPSIn& in : GPS.Inputs) {
    // Inputs with an id of 256 or more stay out of the list, so no output can find them by name.
    if (in.GpsValueId < 256) Inputs.push_back(&in);
  }
  for (SimpleVector<tCAN>* buses : {&CAN, &LIN}) {
    for (tCAN& bus : *buses) {
      for (tCANInFrame& frame : bus.InFrames) {
        Inputs.push_back(&frame.FrameInput);
        for (tCANIn& signal : frame.Signals) Inputs.push_back(&signal);
      }
    }
  }
  for (tCalc& calc : Calc) Inputs.push_back(&calc);
  for (tLogicIn& in : LogicIn) Inputs.push_back(&in);
}

void tDevice::UpdateOutputList() {
  // Whatever carries a Source name belongs in this list, since RenameInput and AssignChannels
  // reach sources through it alone.
  Outputs.clear();
  for (tAnalogOut& out : AnalogOut) Outputs.push_back(&out);
  for (tDigitalOut& out : DigitalOut) Outputs.push_back(&out);
  for (tDisplayItem& item : Display.Items) Outputs.push_back(&item);
  for (tPortOut& out : PortOut) Outputs.push_back(&out);
  for (tCAN& bus : CAN) {
    for (tCANOutFrame& frame : bus.OutFrames) {
      Outputs.push_back(&frame.Condition);
      for (tCANOut& signal : frame.Signals) Outputs.push_back(&signal);
    }
  }
  // LIN frames are sent by schedule, never on a condition.
  for (tCAN& bus : LIN) {
    for (tCANOutFrame& frame : bus.OutFrames) {
      for (tCANOut& signal : frame.Signals) Outputs.push_back(&signal);
    }
  }
  for (tCalc& calc : Calc) {
    // Operands count as outputs too, so an input used only in a calculation is still marked as
    // used.
    for (tOutput& source : calc.Sources) Outputs.push_back(&source);
  }
  for (tTriggerItem& trigger : Record.Triggers) Outputs.push_back(&trigger);
  for (tOutput& record : Record.FastRec) Outputs.push_back(&record);
  for (tOutput& record : Record.SlowRec) Outputs.push_back(&record);
  for (tSignalGroup& group : SignalGroups) {
    for (tOutput& record : group.Signals) Outputs.push_back(&record);
  }
  for (tLogicOut& out : LogicOut) Outputs.push_back(&out);
}

void tDevice::UpdateInputNames() {
  InputNames->clear();
  // The first entry is an empty name and stands for "no source".
  InputNames->emplace_back();
  for (const tInput* in : Inputs) {
    if (!in->Name.empty()) InputNames->emplace_back(in->Name.text(), in->Name.length());
  }
}

tInput* tDevice::FindInput(const tSimpleString& name) const {
  // Without this test an output that has no source would be searched for like any other. Where two
  // inputs share a name, the one earlier in Inputs is found.
  if (name.empty()) return nullptr;
  for (tInput* in : Inputs) {
    if (!in->Name.empty() && in->Name == name) return in;
  }
  return nullptr;
}

bool tDevice::IsUniqueInputName(const tInput* input, const tSimpleString& name) const {
  // The empty name may occur more than once, because unnamed inputs are never looked up.
  if (name.empty()) return true;
  for (const tInput* in : Inputs) {
    if (in != input && in->Name == name) return false;
  }
  return true;
}

void tDevice::RenameInput(tInput* input, const tSimpleString& name) {
  const tSimpleString oldName = input->Name;
  const tSimpleString newName = name;  // name may be one of the strings changed below
  // Unnamed inputs must skip this loop: an empty old name equals the Source of every unconnected
  // output, and all of those would be tied to the new name.
  if (!oldName.empty()) {
    for (tOutput* out : Outputs) {
      if (out->Source == oldName) out->Source = newName;
    }
  }
  input->Name = newName;
  UpdateInputNames();
}

// If another listed input already has the name, nothing changes and the caller is not told.
void tDevice::TryRenameInput(tInput* input, const tSimpleString& name) {
  if (IsUniqueInputName(input, name)) RenameInput(input, name);
}

// The sub-inputs in AnalogInMpx[j] belong to AnalogIn[j]. The search compares addresses, not
// names, and gives null for an input that is not a sub-input or whose base index does not exist.
tAnalogIn* tDevice::FindMpxBaseInput(const tInput* input) {
  for (size_t j = 0; j < AnalogInMpx.size(); ++j) {
    for (const tAnalogIn& sub : AnalogInMpx[j]) {
      if (static_cast<const tInput*>(&sub) == input) return j < AnalogIn.size() ? &AnalogIn[j] : nullptr;
    }
  }
  return nullptr;
}

namespace {

std::string_view View(const tSimpleString& s) { return {s.text(), s.length()}; }

// The new string is complete before the target changes, so the text may be a view into the target
// itself.
void AssignText(tSimpleString& target, std::string_view text) {
  tSimpleString made(text.data(), static_cast<uint32_t>(text.size()));
  target = std::move(made);
}

}  // namespace

// Replaces the first tag in the trimmed pattern; "<src>" is tried before the form with a
// delimiter. With pattern <src del="_">_T and source "p_raw", the delimiter is "_", the source is
// cut to "p" and the result is "p_T". A tag without its closing quote or bracket leaves the
// pattern as it is. The result may be the same string as either argument, as it is written last.
void ExpandSrcTemplate(const tSimpleString& pattern, const tSimpleString& source, tSimpleString& result) {
  const std::string_view t = TrimSpaceAndControls(View(pattern));
  const std::string_view src = View(source);
  std::string expanded(t);
  if (const size_t at = t.find("<src>"); at != std::string_view::npos) {
    expanded = std::string(t.substr(0, at)).append(src).append(t.substr(at + 5));
  } else if (const size_t tag = t.find("<src del="); tag != std::string_view::npos) {
    const size_t open = t.find('"', tag);
    const size_t close = open == std::string_view::npos ? open : t.find('"', open + 1);
    if (close != std::string_view::npos) {
      const std::string_view delimiter = t.substr(open + 1, close - open - 1);
      const size_t end = t.find('>', close);
      if (end != std::string_view::npos) {
        // A delimiter that the source lacks gives npos, and substr then takes the whole source. An
        // empty delimiter takes nothing of it.
        const size_t cut = delimiter.empty() ? 0 : src.find(delimiter);
        expanded = std::string(t.substr(0, tag)).append(src.substr(0, cut)).append(t.substr(end + 1));
      }
    }
  }
  AssignText(result, expanded);
}

// ---- channels -----------------------------------------------------------------------------------

void tDevice::ResetChannels() {
  // All counters start again, also those of the mode not in use, so that a shortage is never left
  // over from an earlier run.
  MpcCursor = ConstCursor = 0;
  ConstTaken = ChannelShortage = 0;
  VirtualCursor = 0;
  UsedChannels.clear();
}

bool tDevice::IsChannelUsed(int channel) const {
  return std::find(UsedChannels.begin(), UsedChannels.end(), channel) != UsedChannels.end();
}

// Hands out the next channel, or 0 after counting a shortage. When VirtualSignalCount is set, the
// numbers come from that range alone: base 100 and count 3 give 100, 101, 102 and then 0.
// Otherwise MpcChannels are used up before ConstChannels.
int tDevice::NextChannel() {
  if (VirtualSignalCount != 0) {
    if (VirtualCursor < VirtualSignalCount) return static_cast<int>(VirtualSignalBaseAddress + VirtualCursor++);
    ++ChannelShortage;
    return 0;
  }
  if (MpcCursor < MpcChannels.size()) return MpcChannels[MpcCursor++];
  if (ConstCursor < ConstChannels.size()) {
    // Counts only the constant channels taken because MpcChannels ran out, not those that
    // NextConstChannel takes by preference.
    ++ConstTaken;
    return ConstChannels[ConstCursor++];
  }
  ++ChannelShortage;
  return 0;
}

int tDevice::NextConstChannel() {
  // The reverse preference of NextChannel over the same two cursors, so neither method hands out
  // an entry the other has already taken.
  if (ConstCursor < ConstChannels.size()) return ConstChannels[ConstCursor++];
  if (MpcCursor < MpcChannels.size()) return MpcChannels[MpcCursor++];
  ++ChannelShortage;
  return 0;
}

// Skips reserved channels. Each call of NextChannel moves a cursor on or returns 0, so the loop
// ends. The channel returned is not added to UsedChannels; the cursors alone keep it from being
// given out again.
int tDevice::NextFreeChannel() {
  for (;;) {
    const int channel = NextChannel();
    if (channel == 0 || !IsChannelUsed(channel)) return channel;
  }
}

int tDevice::NextFreeConstChannel() {
  // NextConstChannel knows only the two channel lists, so the virtual range has to be handled
  // here.
  if (VirtualSignalCount != 0) return NextFreeChannel();
  for (;;) {
    const int channel = NextConstChannel();
    if (channel == 0 || !IsChannelUsed(channel)) return channel;
  }
}

namespace {

// A decimal number from the start of the text as far as it goes ("12abc" is 12, no digits is 0).
int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Limiting the value at every digit keeps the 64-bit product from overflowing, however long
    // the number is.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(value);
}

// ASCII only: the process locale must not decide which names match.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

// The value of the first line "name=value" whose name matches without regard to case.
std::string_view LineValue(std::string_view text, std::string_view name) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    // The name must fill everything before the first equals sign, spaces included; further equals
    // signs belong to the value.
    if (equals != std::string_view::npos && EqualsIgnoringCase(line.substr(0, equals), name))
      return line.substr(equals + 1);
  }
  return {};
}

}  // namespace

// "DeviceAddr=100-104" gives 100 and 104, and "DeviceAddr=100" gives 100 and -1. Both fields are
// reset first, so a line deleted from the comment releases its channels.
void tCalc::ParseDeviceAddr() {
  FixedChannelFirst = -1;
  FixedChannelLast = -1;
  const std::string_view comment = View(Comment);
  if (comment.find("[Parameters]") == std::string_view::npos) return;
  const std::string_view value = LineValue(comment, "DeviceAddr");
  if (value.empty()) return;
  if (const size_t dash = value.find('-'); dash != std::string_view::npos) {
    FixedChannelFirst = LeadingNumber(value.substr(0, dash));
    FixedChannelLast = LeadingNumber(value.substr(dash + 1));
  } else {
    FixedChannelFirst = LeadingNumber(value);
  }
}

int64_t tDevice::HighestChannelOffered() const {
  int64_t highest = 0;
  // The sum is made in 64 bits so that a high base address cannot wrap around.
  if (VirtualSignalCount != 0) return int64_t(VirtualSignalBaseAddress) + VirtualSignalCount - 1;
  for (int c : MpcChannels) highest = std::max<int64_t>(highest, c);
  for (int c : ConstChannels) highest = std::max<int64_t>(highest, c);
  return highest;
}

// Needs current Inputs and Outputs lists. It works in passes that build on each other: find the
// used inputs, reserve fixed channels, then hand out the rest. An input left with channel 0 is
// either unused or met a shortage.
void tDevice::AssignChannels(bool activate_unused) {
  ResetChannels();
  for (tInput* in : Inputs) in->Used = 0;

  // Which inputs are recorded, and which input each output takes.
  const bool all_named = ActivateUnusedInput || activate_unused;
  if (all_named) {
    for (tInput* in : Inputs) {
      if (!in->Name.empty()) in->Used = 1;
    }
  }
  for (tOutput* out : Outputs) {
    out->SourceInput = FindInput(out->Source);
    if (out->SourceInput && !all_named) out->SourceInput->Used = 1;
  }

  // Fixed channels of calculated signals are reserved before anything is handed out. A range runs
  // from its first channel up to, not including, its last; a reversed or open range reserves only
  // its first channel. Channels above the highest one the sources can hand out need no reservation,
  // which keeps a huge range typed into a comment from filling memory.
  const int64_t highest = HighestChannelOffered();
  for (tInput* in : Inputs) {
    tCalc* calc = in->TypeCode == InputType::Calculated ? dynamic_cast<tCalc*>(in) : nullptr;
    if (!calc) continue;
    calc->ParseDeviceAddr();
    if (calc->FixedChannelFirst < 0) continue;
    UsedChannels.push_back(calc->FixedChannelFirst);
    // A fixed channel makes the calculation used even if no output names it.
    calc->Used = 1;
    // For "100-104" with 110 as the highest channel, 100 to 103 are reserved; with 102 as the
    // highest, the end is 103 and the range stops at 102.
    const int64_t end = std::min<int64_t>(calc->FixedChannelLast, highest + 1);
    for (int64_t c = int64_t(calc->FixedChannelFirst) + 1; c < end; ++c) UsedChannels.push_back(int(c));
  }

  for (tInput* in : Inputs) {
    switch (in->TypeCode) {
      case InputType::CANSignal:
      case InputType::Logic:
      case InputType::FrameCounter:
        in->Channel = in->Used ? static_cast<uint32_t>(NextFreeChannel()) : 0;
        break;
      case InputType::Calculated:
        if (auto* calc = dynamic_cast<tCalc*>(in)) {
          const uint32_t flags = CalcOperationFlags(calc->Operation);
          // Tested before Used, so such an operation counts as used whether or not an output
          // refers to it, and it takes no channel of its own.
          if (flags & kCalcFlagWritesSource) {
            calc->Used = 1;
            calc->Channel = 0;
          } else if (!calc->Used) {
            calc->Channel = 0;
            calc->SecondChannel = 0;
          } else {
            if (calc->FixedChannelFirst >= 0) {
              calc->Channel = static_cast<uint32_t>(calc->FixedChannelFirst);
            } else if (calc->Operation == 2 && calc->Const2 == 0.0) {
              // Operation 2 with a zero Const2 draws on the constant channels first, which saves
              // the others for changing signals.
              calc->Channel = static_cast<uint32_t>(NextFreeConstChannel());
            } else {
              calc->Channel = static_cast<uint32_t>(NextFreeChannel());
            }
            calc->SecondChannel = (flags & kCalcFlagSecondChannel) ? static_cast<uint32_t>(NextFreeConstChannel()) : 0;
          }
        }
        break;
      case InputType::Digital:
        if (auto* digital = dynamic_cast<tDigitalIn*>(in)) {
          // Mode 1, the switch, gets a channel even when unused. The other modes return to the
          // driver's channel, which also undoes an assignment made while the input was a switch.
          digital->Channel = digital->Mode == 1 ? static_cast<uint32_t>(NextFreeChannel()) : digital->DriverChannel;
        }
        break;
      case InputType::Table:
        if (in->Used) {
          if (auto* table = dynamic_cast<tAnalogTableIn*>(in); table && table->Owner) table->Owner->Used = 1;
          in->Channel = static_cast<uint32_t>(NextFreeChannel());
        } else {
          in->Channel = 0;
        }
        break;
      case InputType::MpxAnalog:
        if (in->Used) {
          // The base input carries the multiplexed signal, so it has to be recorded along with the
          // sub-input.
          if (tAnalogIn* base = FindMpxBaseInput(in)) base->Used = 1;
          in->Channel = static_cast<uint32_t>(NextFreeChannel());
        } else {
          in->Channel = 0;
        }
        break;
      default:  // hardware channels stay as the driver set them
        break;
    }
  }

  // Clutch-event recording watches the first analog input.
  if (CerAvailable && !AnalogIn.empty()) AnalogIn[0].Used = 1;
}

// ---- tables and numbers -------------------------------------------------------------------------

double InterpolateTable(const std::vector<tTablePair>& points, double x) {
  // Expects x in ascending order. The search stops at the last segment, so values outside the
  // table continue the line of the nearest segment. With points (0,0), (10,100), (20,150), x = 15
  // gives 125 and x = 30 gives 200.
  const size_t n = points.size();
  if (n == 0) return 0.0;
  if (n == 1) return points[0].y;
  size_t i = 0;
  while (i < n - 2 && !(points[i + 1].x > x)) ++i;
  const tTablePair& p = points[i];
  const tTablePair& q = points[i + 1];
  // Two points with equal x have no slope; returning here avoids a division by zero.
  if (q.x == p.x) return x;
  return p.y + (x - p.x) * (q.y - p.y) / (q.x - p.x);
}

namespace {

// Rounds a raw value to the 16-bit range; NaN reads as 0.
uint16_t ToRaw16(double v) {
  // NaN passes through clamp unchanged and has no defined integer value. The cast cuts off
  // decimals, so callers add 0.5 first: 12.6 arrives as 13.1 and becomes 13.
  if (std::isnan(v)) return 0;
  return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

}  // namespace

// Turns the table into raw pairs, with a and b scaling x and c and d scaling y, and returns the
// index of the list in tables. For points (0,0), (0.5,2), (1,3) with a = 65535, c = 1000 and b = d
// = 0, the list is (0,0), (32768,2000), (65535,3000).
size_t MakeUnsignedPointTable(tUnsignedPointTables& tables, const tTableData& table, double a, double b, double c,
                              double d) {
  const std::vector<tTablePair>& points = table.Points;
  tUnsignedPointTable list;
  if (a == 0.0) {
    // Every value maps to the same raw input: span the table's first and last values.
    const double low = points.empty() ? 0.0 : points.front().y;
    const double high = points.empty() ? 0.0 : points.back().y;
    list.push_back({0, ToRaw16(low * c + d + 0.5)});
    list.push_back({65535, ToRaw16(high * c + d + 0.5)});
  } else {
    // The x values that belong to the two ends of the raw range, found by solving a * x + b for 0
    // and 65535.
    const double xLow = (0.0 - b) / a;
    const double xHigh = (65535.0 - b) / a;
    list.push_back({0, ToRaw16(InterpolateTable(points, xLow) * c + d + 0.5)});
    size_t k = 0;
    while (k < points.size() && points[k].x <= xLow) ++k;
    for (; k < points.size(); ++k) {
      if (points[k].x < xHigh)
        list.push_back({ToRaw16(a * points[k].x + b + 0.5), ToRaw16(c * points[k].y + d + 0.5)});
    }
    list.push_back({65535, ToRaw16(InterpolateTable(points, xHigh) * c + d + 0.5)});
  }

  // Of points with equal X the earlier one stays.
  size_t kept = 0;
  // Compacts in place, with kept as the index of the last entry retained. X values 0, 0, 5, 5,
  // 65535 become 0, 5, 65535. The list has at least two entries here, so the first always exists.
  for (size_t i = 1; i < list.size(); ++i) {
    if (list[i].X != list[kept].X) list[++kept] = list[i];
  }
  list.resize(kept + 1);

  // Equal lists share one entry. New ones are only appended, so indexes returned earlier stay
  // valid.
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i] == list) return i;
  }
  tables.push_back(std::move(list));
  return tables.size() - 1;
}

// Fourteen significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
void FormatParameterNumber(double value, std::string& text) { text = FormatC("%.14g", value); }

}  // namespace qv
