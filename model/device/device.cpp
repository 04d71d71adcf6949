/*
 * Gives a new device its starting state and holds the texts and flag words of the calculation
 * operations. Both tables share one zero-based index, so an operation must keep the same position
 * in each. SetModified is the way a change reaches both the programming state and the document.
 */
#include "model/device/device.h"

#include "model/device/device_document.h"

namespace qv {

tDeviceUserData::tDeviceUserData() {
  // The slot array has no initializer in its declaration, so its elements are indeterminate until
  // this loop runs.
  for (uint32_t i = 0; i < 16; ++i) MpxSlotChannel[i] = i;
  MpxChannelCounter.TypeCode = InputType::MpxCode;
  MpxChannelCounter.Label = tSimpleString("MpxCode");
}

tDevice::tDevice() : InputNames(std::make_unique<tStringList>()) {
  Kind = NodeKind::Device;
  Display.ModeList = std::make_unique<tStringList>();
}

tDevice::~tDevice() = default;

void tDevice::NodeHook(tTreeNodeData* other) { (void)dynamic_cast<tDevice*>(other); }

void tDevice::SetModified() {
  // Zero is the mark for "not programmed since the last change", so it is set even when the device
  // has no document.
  LastProgramTime = 0.0;
  if (Window) Window->MarkModified();
}

const char* const CalcOperationNames[kCalcOperationCount] = {
    "01| External Function: y = L1(S1,S2,S3,C1,C2,C3)",
    "02| Char. Curve Lookup: y = L1[S1]",
    "03| Constant: y = C1",
    "04| Linear Transform: y = C1*S1+C2",
    "05| Sum: y = (S1+S2)/[C1]",
    "06| Difference: y = ([C1]+S1-S2)/[C2]",
    "07| Product: y = (S1*S2)/[C1]",
    "08| Ratio: y = (S1*[C1])/S2",
    "09| Equality: y = 1 if S1 = S2 else 0",
    "10| Less Than: y = 1 if S1 < S2 else 0",
    "11| Less Than or Equal To: y = 1 if S1 <= S2 else 0",
    "12| Condition: y = S2 if S1 <> 0 else S3",
    "13| Set constant conditionally: S2 = S3 if S1 <> C1",
    "14| And: y = S1 & S2",
    "15| Or: y = S1 | S2",
    "16| Exclusive Or: y = S1 ^ S2",
    "17| Intel <-> Motorola",
    "18| Mirror bits (lsb -> msb, msb -> lsb)",
    "19| Delay: y(k) = S1(k-1)",
    "20| Define Counter",
    "21| Increment Counter: S1 = S1 + S2",
    "22| Decrement Counter: S1 = S1 - S2",
    "23| Set Counter conditionally: S2 = C2 if S1 <> C1",
    "24| Read Counter: y = S1 / S2",
    "25| Set Quad.-Pos. conditionally: S2 = S3 if S1 <> C1",
};

// Each word combines kCalcFlag bits. Index 12, text "13|", holds 0x210: 0x200 demands a constant
// as S2 and 0x10 says the operation writes into a source.
uint32_t CalcOperationFlags(uint32_t operation) {
  static constexpr uint32_t kFlags[kCalcOperationCount] = {
      1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x210, 0, 0, 0, 0, 0, 4, 0x0C, 0x30, 0x30, 0x50, 0x20, 0x110};
  return operation < kCalcOperationCount ? kFlags[operation] : 0;
}

}  // namespace qv
