/*
 * Derives the scales of a device's inputs from their settings and looks up the frames and signals
 * of a bus. Each Update turns two user points into the raw and physical ends of the Scale fields,
 * and several also set the Ref fields, which relate raw values to a reference quantity such as
 * volts or seconds. These are derived copies, so Update must run again after a setting changes.
 * The analog Update also refreshes the table signal and the tree nodes of the multiplexed
 * sub-inputs.
 */
#include "model/device/device_items.h"

#include <memory>

#include "model/base/tree_node.h"
#include "model/device/device.h"
#include "model/device/device_buses.h"
#include "model/device/device_document.h"

namespace qv {

// Puts v on the line through (a0, b0) and (a1, b1), without clamping or rounding: 2.5 on 0..10 to
// 0..4000 gives 1000, and 11 gives 4400. Equal a0 and a1 define no line, so v comes back unchanged
// instead of a division by zero.
double MapLinear(double v, double a0, double b0, double a1, double b1) {
  const double span = a1 - a0;
  if (span == 0.0) return v;
  return b0 + (v - a0) * (b1 - b0) / span;
}

// ---- timer --------------------------------------------------------------------------------------

void tTimerIn::Update() {
  // The signal's own scale is the identity, so it shows plain counts; the time per count goes into
  // the reference below.
  ScaleRaw0 = 0.0, ScalePhys0 = 0.0, ScaleRaw1 = 1.0, ScalePhys1 = 1.0;
  Unit = tSimpleString();
  RefRaw0 = 0.0, RefValue0 = 0.0, RefRaw1 = 1.0, RefValue1 = TimeBase.Get(0);
  RefUnit = tSimpleString("s");
  Range0 = 0.0, Range100 = 65535.0;
}

// ---- analog -------------------------------------------------------------------------------------

tAnalogIn::tAnalogIn() {
  TableInput.Owner = this;
  TableInput.TypeCode = InputType::Table;
}

void tAnalogIn::Update() {
  ScalePhys0 = Phys0;
  ScalePhys1 = Phys1;
  // The user's points are in volts, so the converter's two points carry them to raw values. With 0
  // V at raw 0 and 10 V at raw 60000, a Volt0 of 2 becomes 12000.
  ScaleRaw0 = MapLinear(Volt0, ConverterVolt0, ConverterRaw0, ConverterVolt1, ConverterRaw1);
  ScaleRaw1 = MapLinear(Volt1, ConverterVolt0, ConverterRaw0, ConverterVolt1, ConverterRaw1);
  RefRaw0 = ConverterRaw0, RefValue0 = ConverterVolt0, RefRaw1 = ConverterRaw1, RefValue1 = ConverterVolt1;
  RefUnit = tSimpleString("V");
  if (!Table.TableName.empty()) UpdateTableInput();
  if (TreeNode) UpdateMpxNodes();
}

void tAnalogIn::UpdateTableInput() {
  tAnalogTableIn& t = TableInput;
  // The name is built from the input's current name, so a rename reaches the table signal at the
  // next Update.
  ExpandSrcTemplate(TableSignalName, Name, t.Name);
  t.Unit = TableUnit;
  double x0 = Table.TableScale2[0], y0 = Table.TableScale2[1], x1 = Table.TableScale2[2], y1 = Table.TableScale2[3];
  // A degenerate second scale: the table signal spans the whole raw range between the two bits.
  if (x0 == x1 || y0 == y1) x0 = TableBit0, y0 = 0.0, x1 = TableBit1, y1 = 65535.0;
  // From here x0 differs from x1 and, unless both table bits are equal, MapLinear has a real line
  // to work with. The x values serve as reference values and the y values as raw ones.
  t.TypeCode = InputType::Table;
  t.Position = Position;
  t.RefValue0 = x0, t.RefRaw0 = y0, t.RefValue1 = x1, t.RefRaw1 = y1;
  t.RefUnit = Table.TableXUnit;
  t.ScalePhys0 = TablePhys0;
  t.ScaleRaw0 = MapLinear(TablePhys0, x0, y0, x1, y1);
  t.ScalePhys1 = TablePhys1;
  t.ScaleRaw1 = MapLinear(TablePhys1, x0, y0, x1, y1);
  t.Range0 = TableRange0;
  t.Range100 = TableRange100;
}

// Sub-input nodes follow the multiplexer switch: off removes them, on adds one per sub-input of this
// channel when there are none yet.
void tAnalogIn::UpdateMpxNodes() {
  DeviceDocument* window = Device ? Device->Window : nullptr;
  if (!window) return;
  if (!MpxSignal) {
    // Runs backwards because each deletion shortens the child list; counting up would skip nodes.
    for (size_t i = TreeNode->ChildCount(); i-- > 0;) {
      // The qualified name is needed because the member TreeNode hides the class inside this
      // method.
      qv::TreeNode* child = TreeNode->Child(i);
      if (child->Kind() == NodeKind::AnalogIn) {
        // The sub-input outlives its node, so its pointer is cleared before the deletion would
        // leave it dangling. A pointer that already names another node is left alone.
        if (tAnalogIn* sub = child->Data()->ItemAs<tAnalogIn>(); sub && sub->TreeNode == child) sub->TreeNode = nullptr;
      }
      window->DeleteNode(child);
    }
    return;
  }
  // Any existing child blocks the adding, so repeated updates create no duplicates. Device is not
  // null here, since the window was obtained through it.
  if (TreeNode->ChildCount() != 0 || Position >= Device->AnalogInMpx.size()) return;
  for (tAnalogIn& sub : Device->AnalogInMpx[Position]) {
    auto data = std::make_unique<tTreeNodeData>(NodeKind::AnalogIn, 0);
    data->SetItem(&sub);
    sub.TreeNode = window->AddChild(TreeNode, "", std::move(data));
    // The caption is requested after TreeNode is stored, so the sub-input and its node are already
    // linked.
    window->UpdateNodeCaption(sub.TreeNode);
  }
}

// Runs the converter backwards, from raw values to volts, because the volts are what Update starts
// from. Raw values stored directly in the Scale fields would be overwritten by the next Update.
void tAnalogIn::SetCharacteristic(double phys0, double raw0, double phys1, double raw1) {
  Phys0 = phys0;
  Phys1 = phys1;
  Volt0 = MapLinear(raw0, ConverterRaw0, ConverterVolt0, ConverterRaw1, ConverterVolt1);
  Volt1 = MapLinear(raw1, ConverterRaw0, ConverterVolt0, ConverterRaw1, ConverterVolt1);
  Update();
}

// ---- digital ------------------------------------------------------------------------------------

namespace {

// Counts per physical unit for one pulse per count, by frequency unit.
double PulsesPerUnit(tDigitalIn& in) {
  // The result is the pulse frequency of one unit of speed. At 4 pulses per turn, 1 rpm gives 4 /
  // 60 Hz; with a circumference of 2, 1 km/h gives 4 / (2 * 3.6), about 0.56 Hz. A zero
  // circumference is replaced in the input itself, which is why the parameter is not const.
  switch (in.FreqUnit) {
    case 1:  // rpm
      return in.Pulses / 60.0;
    case 2:  // kph
      if (in.Circumference == 0.0) in.Circumference = 1.96;
      return in.Pulses / (in.Circumference * 3.6);
    case 3:  // m/s
      if (in.Circumference == 0.0) in.Circumference = 1.96;
      return in.Pulses / in.Circumference;
    default:  // Hz
      return in.Pulses;
  }
}

double PulseUnitDivisor(int32_t exponent) {
  switch (exponent) {
    case -9: return 1e9;
    case -6: return 1e6;
    case -3: return 1e3;
    default: return 1.0;
  }
}

}  // namespace

void tDigitalIn::Update() {
  // These two corrections come first because Resolution is a divisor below and both values enter
  // CountFactor. They change the stored settings, not just local copies.
  if (Resolution <= 0.0) Resolution = 1.0;
  if (Pulses <= 0.0) Pulses = 1.0;
  CountFactor = Resolution * PulsesPerUnit(*this);
  ScalePhys0 = Phys0, ScalePhys1 = Phys1;
  // Raw values count steps of Resolution: a Freq1 of 100 at a resolution of 0.5 becomes 200. Mode
  // 3 replaces both values below.
  ScaleRaw0 = Freq0 / Resolution, ScaleRaw1 = Freq1 / Resolution;
  switch (Mode) {
    case 0:  // frequency
      RefRaw1 = Pulses;
      RefValue1 = Pulses * CountFactor;
      RefUnit = tSimpleString("Hz");
      break;
    case 1:  // switch
    case 2:  // quadrature
      RefRaw1 = 1.0, RefValue1 = 1.0;
      RefUnit = tSimpleString();
      break;
    case 3: {  // pulse duration
      // The resolution is in seconds, while the user's points are in the chosen unit. With 1e-6 s
      // and exponent -3, s is 0.001 ms, so a point at 2 ms becomes raw 2000.
      const double s = PulseResolution * PulseUnitDivisor(PulseUnit);
      ScaleRaw0 = Freq0 / s, ScaleRaw1 = Freq1 / s;
      RefRaw1 = 1.0, RefValue1 = PulseResolution;
      RefUnit = tSimpleString("s");
      break;
    }
    default:  // up-down counter: the reference stays
      break;
  }
}

// ---- serial, calculated, GPS, CAN ----------------------------------------------------------------

void tRS232In::Update() { ScalePhys0 = Phys0, ScaleRaw0 = Bit0, ScalePhys1 = Phys1, ScaleRaw1 = Bit1; }

void tCalc::Update() { ScalePhys0 = Phys0, ScaleRaw0 = Bit0, ScalePhys1 = Phys1, ScaleRaw1 = Bit1; }

// The user's points are given in the GPS reference unit and pass through the receiver's two
// reference points to become raw values.
void tGPSIn::Update() {
  ScaleRaw0 = MapLinear(Ref0, GpsRef0, GpsRaw0, GpsRef1, GpsRaw1);
  ScaleRaw1 = MapLinear(Ref1, GpsRef0, GpsRaw0, GpsRef1, GpsRaw1);
  ScalePhys0 = Phys0, ScalePhys1 = Phys1;
  RefRaw0 = GpsRaw0, RefValue0 = GpsRef0, RefRaw1 = GpsRaw1, RefValue1 = GpsRef1;
  RefUnit = GpsRefUnit;
}

void tCANIn::Update() {
  double raw0, value0, raw1, value1;
  // The four locals are uninitialized until this call fills them, so it must precede both
  // mappings.
  Signal.GetScalePoints(raw0, value0, raw1, value1);
  ScaleRaw0 = MapLinear(Ref0, value0, raw0, value1, raw1);
  ScaleRaw1 = MapLinear(Ref1, value0, raw0, value1, raw1);
  ScalePhys0 = Phys0, ScalePhys1 = Phys1;
  RefRaw0 = raw0, RefValue0 = value0, RefRaw1 = raw1, RefValue1 = value1;
  RefUnit = Signal.Unit;
}

// ---- buses --------------------------------------------------------------------------------------

tCANInFrame::tCANInFrame() { FrameInput.TypeCode = InputType::FrameCounter; }

namespace {

template <typename T>
T* At(std::vector<T>& list, int32_t index) {
  // The pointer leads into the vector's own storage, so adding or removing elements can invalidate
  // it; callers should not keep it across such changes.
  return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

tCANInFrame* tCAN::GetInFrame(int32_t frame) { return At(InFrames, frame); }

tCANOutFrame* tCAN::GetOutFrame(int32_t frame) { return At(OutFrames, frame); }

// A bad frame index ends the lookup with null before the signal index is looked at.
tCANIn* tCAN::GetInSignal(int32_t frame, int32_t signal) {
  tCANInFrame* f = GetInFrame(frame);
  return f ? At(f->Signals, signal) : nullptr;
}

tCANOut* tCAN::GetOutSignal(int32_t frame, int32_t signal) {
  tCANOutFrame* f = GetOutFrame(frame);
  return f ? At(f->Signals, signal) : nullptr;
}

}  // namespace qv
