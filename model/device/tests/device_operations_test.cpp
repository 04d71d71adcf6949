/*
 * Exercises what a whole device does with its items: building the flat input and output lists,
 * finding and renaming inputs, handing out channels and preparing point tables and numbers. Most
 * device tests start from BuildFullDevice or a small hand-made device, change some fields, rebuild
 * the lists and then run the operation. The lists hold pointers to items stored in the device, so
 * they have to be rebuilt after items are added and before AssignChannels runs. Outputs refer to
 * inputs by name, and AssignChannels turns these names into pointers, used marks and channel
 * numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "testing/device_builder.h"
#include "testing/locale_scope.h"

namespace qv {
namespace {

using testing::BuildFullDevice;

// Reads the list as it was last built, so a changed item shows up only after UpdateInputList,
// while a changed name shows at once.
std::vector<std::string> InputListNames(const tDevice& d) {
  std::vector<std::string> names;
  for (const tInput* in : d.Inputs) names.emplace_back(in->Name.text());
  return names;
}

// Order matters because channels are handed out along this list. A table signal stands directly
// before the input that owns it.
TEST(DeviceLists, InputListFollowsTheItemOrder) {
  auto device = BuildFullDevice();
  const std::vector<std::string> expected = {
      "counter", "mpxcode", "m0.0_tab", "m0.0", "m0.1", "m1.0", "ai0_tab", "ai0", "ai1", "di0", "di1",
      "si0", "gps0", "can.frame", "can.s0", "can.s1", "lin.frame", "lin.s0", "f0", "f1", "li0"};
  EXPECT_EQ(InputListNames(*device), expected);
  // The table signals are the analog inputs' own.
  EXPECT_EQ(device->Inputs[2], &device->AnalogInMpx[0][0].TableInput);
  EXPECT_EQ(device->Inputs[6], &device->AnalogIn[0].TableInput);

  // The names start with an empty entry, so while all inputs are named, an input's name sits one
  // place after its place in the list.
  std::vector<std::string> names = {""};
  names.insert(names.end(), expected.begin(), expected.end());
  EXPECT_EQ(*device->InputNames, names);

  // Timers without a channel and analog inputs without a table leave their entries out; unnamed
  // inputs stay in the list but not among the names.
  device->SampleCounter.Channel = 0;
  device->MpxChannelCounter.Channel = 0;
  device->AnalogIn[0].Table.TableName = tSimpleString();
  device->DigitalIn[1].Name = tSimpleString();
  // Setting the fields doesn't touch the lists, so both are rebuilt by hand here.
  device->UpdateInputList();
  device->UpdateInputNames();
  EXPECT_EQ(InputListNames(*device),
            (std::vector<std::string>{"m0.0_tab", "m0.0", "m0.1", "m1.0", "ai0", "ai1", "di0", "", "si0", "gps0",
                                      "can.frame", "can.s0", "can.s1", "lin.frame", "lin.s0", "f0", "f1", "li0"}));
  EXPECT_EQ(device->InputNames->size(), 18u);  // the empty entry and 17 names
}

// Compares addresses, not names: the list has to point at the device's own items, not at copies.
// The three sources of a calculated signal are outputs too, whether or not they name an input.
TEST(DeviceLists, OutputListFollowsTheItemOrder) {
  auto device = BuildFullDevice();
  tDevice& d = *device;
  const std::vector<tOutput*> expected = {
      &d.AnalogOut[0], &d.DigitalOut[0], &d.Display.Items[0], &d.PortOut[0],
      // the CAN frame's condition record and its signal; the LIN frame's signal only
      &d.CAN[0].OutFrames[0].Condition, &d.CAN[0].OutFrames[0].Signals[0], &d.LIN[0].OutFrames[0].Signals[0],
      &d.Calc[0].Sources[0], &d.Calc[0].Sources[1], &d.Calc[0].Sources[2], &d.Calc[1].Sources[0],
      &d.Calc[1].Sources[1], &d.Calc[1].Sources[2], &d.Record.Triggers[0], &d.Record.FastRec[0],
      &d.Record.SlowRec[0], &d.SignalGroups[0].Signals[0], &d.SignalGroups[0].Signals[1], &d.LogicOut[0]};
  EXPECT_EQ(d.Outputs, expected);
}

// Names are compared with case, so "ai1" and "Ai1" can both exist.
TEST(DeviceNames, FindAndUniqueCompareNamesExactly) {
  auto device = BuildFullDevice();
  tDevice& d = *device;
  EXPECT_EQ(d.FindInput(tSimpleString("ai0")), &d.AnalogIn[0]);
  EXPECT_EQ(d.FindInput(tSimpleString("lin.s0")), &d.LIN[0].InFrames[0].Signals[0]);
  EXPECT_EQ(d.FindInput(tSimpleString("AI0")), nullptr);
  EXPECT_EQ(d.FindInput(tSimpleString("clock")), nullptr);  // never in the list
  d.DigitalIn[1].Name = tSimpleString();
  EXPECT_EQ(d.FindInput(tSimpleString()), nullptr);  // unnamed inputs are never found

  // The input's own name counts as unique, because the input being asked about is left out of the
  // comparison.
  EXPECT_TRUE(d.IsUniqueInputName(&d.AnalogIn[0], tSimpleString("ai0")));
  EXPECT_FALSE(d.IsUniqueInputName(&d.AnalogIn[0], tSimpleString("ai1")));
  EXPECT_TRUE(d.IsUniqueInputName(&d.AnalogIn[0], tSimpleString("Ai1")));
  // An empty name is accepted even though DigitalIn[1] is unnamed at this point; uniqueness
  // applies to real names only.
  EXPECT_TRUE(d.IsUniqueInputName(&d.AnalogIn[0], tSimpleString()));
}

TEST(DeviceNames, RenamingAnInputRenamesTheSourcesThatNamedIt) {
  auto device = BuildFullDevice();
  tDevice& d = *device;
  d.RenameInput(&d.AnalogIn[0], tSimpleString("speed"));
  EXPECT_STREQ(d.AnalogIn[0].Name.text(), "speed");
  // The casts give the list one element type, since a braced list can't mix pointers to different
  // derived classes.
  for (const tOutput* out : {static_cast<tOutput*>(&d.AnalogOut[0]), static_cast<tOutput*>(&d.Record.Triggers[0]),
                             static_cast<tOutput*>(&d.CAN[0].OutFrames[0].Signals[0])}) {
    EXPECT_STREQ(out->Source.text(), "speed");
  }
  EXPECT_STREQ(d.PortOut[0].Source.text(), "ai1");
  // Place 8 is ai0's place 7 in the input list plus the leading empty entry, so RenameInput has
  // refreshed the names as well.
  EXPECT_EQ((*d.InputNames)[8], "speed");

  // An unnamed input takes a name without touching the outputs that name no source.
  tInput& unnamed = d.DigitalIn[1];
  unnamed.Name = tSimpleString();
  d.RenameInput(&unnamed, tSimpleString("gear"));
  EXPECT_STREQ(unnamed.Name.text(), "gear");
  // Matching the old, empty name against the sources would have turned these empty ones into
  // "gear" and connected outputs that are meant to stay open.
  EXPECT_TRUE(d.Calc[0].Sources[1].Source.empty());
  EXPECT_TRUE(d.Calc[1].Sources[0].Source.empty());

  // A name that another input holds is refused; the input's own name is accepted.
  d.TryRenameInput(&d.AnalogIn[1], tSimpleString("gear"));
  EXPECT_STREQ(d.AnalogIn[1].Name.text(), "ai1");
  EXPECT_STREQ(d.PortOut[0].Source.text(), "ai1");
  // No input is called "rpm", so this time the rename goes through and the port output's source
  // follows.
  d.TryRenameInput(&d.AnalogIn[1], tSimpleString("rpm"));
  EXPECT_STREQ(d.AnalogIn[1].Name.text(), "rpm");
  EXPECT_STREQ(d.PortOut[0].Source.text(), "rpm");
}

// A del text cuts the source at its first occurrence: "a__b__c" with "__" leaves "a". If it
// doesn't occur, the whole source is used, and an empty one matches at the very start and leaves
// nothing. A malformed tag stays in the result as plain text, and blanks around the whole result
// are trimmed.
TEST(DeviceNames, SourceTemplatesExpandTheFirstTag) {
  struct Case {
    const char* pattern;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"  <src>_avg ", "Speed", "Speed_avg"},
      {"<src del=\"_\">.max", "Temp_1", "Temp.max"},
      {"<src del=\"_\">.max", "Temp", "Temp.max"},
      {"<src del=\"\">.max", "Temp_1", ".max"},
      {"pre <src del=\"__\"> post", "a__b__c", "pre a post"},
      {"<src del=\"_\".max", "Temp_1", "<src del=\"_\".max"},  // no ">" after the quotes
      {"<src del=_>.max", "Temp_1", "<src del=_>.max"},        // no quotes
      {"<src del=\"_>.max", "Temp_1", "<src del=\"_>.max"},    // one quote
      {"a<src>b<src>", "X", "aXb<src>"},
      {"<SRC>", "X", "<SRC>"},
      {"\t plain\r\n", "X", "plain"},
      {"", "X", ""},
  };
  for (const Case& c : cases) {
    // The old content shows that the result is replaced even when the pattern is empty.
    tSimpleString result("old");
    ExpandSrcTemplate(tSimpleString(c.pattern), tSimpleString(c.source), result);
    EXPECT_STREQ(result.text(), c.expected) << c.pattern << " / " << c.source;
  }
}

// The first index of AnalogInMpx is the number of the analog input that carries the sub-inputs. A
// plain analog input or a sub-input's table signal has no base and gives null.
TEST(DeviceNames, MpxBaseInputIsTheChannelOfTheSubInput) {
  auto device = BuildFullDevice();
  tDevice& d = *device;
  EXPECT_EQ(d.FindMpxBaseInput(&d.AnalogInMpx[0][1]), &d.AnalogIn[0]);
  EXPECT_EQ(d.FindMpxBaseInput(&d.AnalogInMpx[1][0]), &d.AnalogIn[1]);
  EXPECT_EQ(d.FindMpxBaseInput(&d.AnalogIn[0]), nullptr);
  EXPECT_EQ(d.FindMpxBaseInput(&d.AnalogInMpx[0][0].TableInput), nullptr);
}

// ---- channel assignment -------------------------------------------------------------------------

// A device with n named CAN signals, each recorded through a fast-cycle record.
std::unique_ptr<tDevice> DeviceWithCanSignals(int n) {
  auto device = std::make_unique<tDevice>();
  device->CAN.SetSize(1);
  device->CAN[0].InFrames.resize(1);
  auto& signals = device->CAN[0].InFrames[0].Signals;
  // Sized before anything is named or listed, as a later resize could move the signals and leave
  // the lists with stale pointers.
  signals.resize(size_t(n));
  device->Record.FastRec.resize(size_t(n));
  for (int i = 0; i < n; ++i) {
    const std::string name = "s" + std::to_string(i);
    // Record i takes signal i as its source by name. That makes each signal used, so each one asks
    // for a channel.
    testing::NameInput(signals[size_t(i)], name.c_str(), InputType::CANSignal, uint32_t(i));
    testing::NameOutput(device->Record.FastRec[size_t(i)], name.c_str());
  }
  device->UpdateInputList();
  device->UpdateOutputList();
  return device;
}

// Replaces the whole list. The size has to be set first, because the copy writes into existing
// elements.
void SetChannels(SimpleVector<int>& list, std::initializer_list<int> channels) {
  list.SetSize(channels.size());
  std::copy(channels.begin(), channels.end(), list.begin());
}

// Channels in signal order; 0 means that the signal got none.
std::vector<uint32_t> CanChannels(const tDevice& d) {
  std::vector<uint32_t> channels;
  for (const tCANIn& s : d.CAN[0].InFrames[0].Signals) channels.push_back(s.Channel);
  return channels;
}

// Four signals meet two normal channels and one constant channel: 3 and 4 go first, then 9 is
// borrowed and counted in ConstTaken, and the fourth signal stays at 0 and is counted in
// ChannelShortage.
TEST(ChannelAssignment, MpcChannelsFirstThenConstThenShortage) {
  auto d = DeviceWithCanSignals(4);
  SetChannels(d->MpcChannels, {3, 4});
  SetChannels(d->ConstChannels, {9});
  d->AssignChannels();
  EXPECT_EQ(CanChannels(*d), (std::vector<uint32_t>{3, 4, 9, 0}));
  EXPECT_EQ(d->ChannelShortage, 1u);
  EXPECT_EQ(d->ConstTaken, 1u);
  // A second run starts again from the first channels.
  d->AssignChannels();
  EXPECT_EQ(CanChannels(*d), (std::vector<uint32_t>{3, 4, 9, 0}));
  // Still 1, not 2: the counters start from zero on each run.
  EXPECT_EQ(d->ChannelShortage, 1u);
}

TEST(ChannelAssignment, VirtualChannelsCountFromTheBase) {
  auto d = DeviceWithCanSignals(3);
  SetChannels(d->MpcChannels, {3, 4});
  d->VirtualSignalBaseAddress = 100;
  d->VirtualSignalCount = 2;
  // With virtual signals set up, channels are 100 and 101 and the third signal gets 0, although
  // the normal channels 3 and 4 were never handed out.
  d->AssignChannels();
  EXPECT_EQ(CanChannels(*d), (std::vector<uint32_t>{100, 101, 0}));
  EXPECT_EQ(d->ChannelShortage, 1u);
}

// A calculated signal can claim channels in its comment, and the other signals must not receive
// them. The second number isn't claimed itself: 20-23 takes 20, 21 and 22, so the first CAN signal
// still gets 23. The key matches in any case.
TEST(ChannelAssignment, FixedCalculationChannelsAreReserved) {
  struct Case {
    const char* comment;
    uint32_t calcChannel;
    std::vector<uint32_t> canChannels;
  };
  const Case cases[] = {
      {"note\r\n[Parameters]\r\nDeviceAddr=20-23\r\n", 20, {23, 5, 0}},
      {"[Parameters]\ndeviceaddr=21", 21, {20, 22, 23}},
      {"[Parameters]\nDeviceAddr=22-20", 22, {20, 21, 23}},  // reversed: the first channel only
      {"[Parameters]\nDeviceAddr=21-", 21, {20, 22, 23}},    // open: the first channel only
      {"DeviceAddr=21", 0, {20, 21, 22}},                     // no parameters: not fixed, not used
      {"[Parameters]\nDeviceAddr=21-2147483647", 21, {20, 5, 0}},  // a huge range ends quickly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    auto d = DeviceWithCanSignals(3);
    SetChannels(d->MpcChannels, {20, 21, 22, 23, 5});
    d->Calc.resize(1);
    testing::NameInput(d->Calc[0], "f0", InputType::Calculated);
    d->Calc[0].Operation = 3;
    d->Calc[0].Comment = tSimpleString(c.comment);
    // The helper built its list before Calc was resized, so without this call f0 would be missing
    // from the list and would get no channel.
    d->UpdateInputList();
    d->AssignChannels();  // the calculated signal is used although no output names it, when fixed
    EXPECT_EQ(d->Calc[0].Channel, c.calcChannel);
    EXPECT_EQ(CanChannels(*d), c.canChannels);
  }
}

// Digits are read up to the first other character, so "12abc" gives 12 and "x" gives 0, while an
// empty value leaves -1. The first DeviceAddr counts, the section name is matched with case, and a
// number too large for 32 bits stops at INT32_MAX.
TEST(ChannelAssignment, DeviceAddrValuesReadAsFarAsTheyGo) {
  struct Case {
    const char* comment;
    int32_t first, last;
  };
  const Case cases[] = {
      {"[Parameters]\nDeviceAddr=12abc", 12, -1}, {"[Parameters]\nDeviceAddr=x", 0, -1},
      {"[Parameters]\nDeviceAddr=", -1, -1},      {"[Parameters]\nOther=1\nDeviceAddr=3-4\nDeviceAddr=5", 3, 4},
      {"[parameters]\nDeviceAddr=3", -1, -1},     {"[Parameters]\nDeviceAddr=99999999999", INT32_MAX, -1},
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    tCalc calc;
    // A leftover from an earlier parse: a comment without the key has to bring it back to -1.
    calc.FixedChannelFirst = 7;
    calc.Comment = tSimpleString(c.comment);
    calc.ParseDeviceAddr();
    EXPECT_EQ(calc.FixedChannelFirst, c.first) << c.comment;
    EXPECT_EQ(calc.FixedChannelLast, c.last) << c.comment;
  }
}

// The operation decides what a calculated signal needs: a normal or a constant channel, a second
// one, or none of its own. A constant saves a normal channel only while Const2 is 0, and the delay
// takes its second channel from the constant list (9) beside its normal one (3).
TEST(ChannelAssignment, CalculationFlagsDecideChannels) {
  struct Case {
    const char* what;
    uint32_t operation;
    double const2;
    bool used;
    uint32_t channel, second;
    uint8_t usedAfter;
  };
  // MPC channels 3 and 4, constant channels 9 and 10.
  const Case cases[] = {
      {"plain operation", 3, 0.0, true, 3, 0, 1},
      {"constant with C2 = 0 takes a constant channel", 2, 0.0, true, 9, 0, 1},
      {"constant with C2 set takes a normal channel", 2, 1.0, true, 3, 0, 1},
      {"delay needs a second channel", 18, 0.0, true, 3, 9, 1},
      {"counter operation writes its source", 20, 0.0, false, 0, 77, 1},
      {"unused signal", 3, 0.0, false, 0, 0, 0},
      {"operation beyond the list has no flags", 40, 0.0, true, 3, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tDevice d;
    SetChannels(d.MpcChannels, {3, 4});
    SetChannels(d.ConstChannels, {9, 10});
    d.Calc.resize(1);
    testing::NameInput(d.Calc[0], "f0", InputType::Calculated);
    d.Calc[0].Operation = c.operation;
    d.Calc[0].Const2 = c.const2;
    // Marker values that show what AssignChannels overwrites. The 55 is replaced or cleared in
    // each case; the 77 survives only for the counter operation, whose second channel isn't
    // assigned here.
    d.Calc[0].SecondChannel = 77;
    d.Calc[0].Channel = 55;
    // Only a record naming f0 makes it used. The counter case has none and still ends up used,
    // because of its operation.
    if (c.used) {
      d.Record.FastRec.resize(1);
      testing::NameOutput(d.Record.FastRec[0], "f0");
    }
    d.UpdateInputList();
    d.UpdateOutputList();
    d.AssignChannels();
    EXPECT_EQ(d.Calc[0].Channel, c.channel);
    EXPECT_EQ(d.Calc[0].SecondChannel, c.second);
    EXPECT_EQ(d.Calc[0].Used, c.usedAfter);
  }
  EXPECT_EQ(CalcOperationFlags(12), 0x210u);
  EXPECT_EQ(CalcOperationFlags(25), 0u);
  // The labels count from 1 and the operation index from 0, so index 24 carries the label 25.
  EXPECT_STREQ(CalcOperationNames[24], "25| Set Quad.-Pos. conditionally: S2 = S3 if S1 <> C1");
}

// The normal channels 30 to 36 go out in list order to those inputs that need one, so 37 is left
// over and the constant channel 50 stays untouched. Inputs with a hardware or driver channel keep
// it, and a used GPS input counts as used without getting a channel.
TEST(ChannelAssignment, FullDeviceGetsChannelsByKindInListOrder) {
  auto device = BuildFullDevice();
  tDevice& d = *device;
  SetChannels(d.MpcChannels, {30, 31, 32, 33, 34, 35, 36, 37});
  SetChannels(d.ConstChannels, {50});
  d.AssignChannels();

  struct Expect {
    const char* name;
    uint32_t channel;
    uint8_t used;
  };
  const Expect expected[] = {
      {"counter", 1, 0},     // hardware channels stay
      {"mpxcode", 2, 0},
      {"m0.0_tab", 30, 1},   // recorded table signal: its owner is used too
      {"m0.0", 31, 1},       // used sub-input: its channel's analog input is used too
      {"m0.1", 0, 0},
      {"m1.0", 0, 0},
      {"ai0_tab", 0, 0},
      {"ai0", 10, 1},
      {"ai1", 11, 1},
      {"di0", 20, 1},        // frequency: the driver's channel
      {"di1", 32, 0},        // switch: a channel whether used or not
      {"si0", 0, 0},
      {"gps0", 0, 1},
      {"can.frame", 0, 0},
      {"can.s0", 0, 0},
      {"can.s1", 33, 1},
      {"lin.frame", 0, 0},
      {"lin.s0", 34, 1},
      {"f0", 35, 1},
      {"f1", 0, 0},
      {"li0", 36, 1},
  };
  // Has to stop the test on a mismatch, since the loop below reads both lists with one index.
  ASSERT_EQ(d.Inputs.size(), std::size(expected));
  for (size_t i = 0; i < d.Inputs.size(); ++i) {
    EXPECT_STREQ(d.Inputs[i]->Name.text(), expected[i].name);
    EXPECT_EQ(d.Inputs[i]->Channel, expected[i].channel) << expected[i].name;
    EXPECT_EQ(d.Inputs[i]->Used, expected[i].used) << expected[i].name;
  }
  EXPECT_EQ(d.ChannelShortage, 0u);
  EXPECT_EQ(d.ConstTaken, 0u);

  // Every output points at the input its source names; an empty or unknown source at none.
  EXPECT_EQ(d.AnalogOut[0].SourceInput, &d.AnalogIn[0]);
  EXPECT_EQ(d.Record.FastRec[0].SourceInput, &d.AnalogInMpx[0][0].TableInput);
  EXPECT_EQ(d.LogicOut[0].SourceInput, &d.LIN[0].InFrames[0].Signals[0]);
  EXPECT_EQ(d.Calc[0].Sources[1].SourceInput, nullptr);
  // This output pointed at ai1 after the first run, so the second run has to clear the pointer
  // when the name matches nothing.
  d.PortOut[0].Source = tSimpleString("nothing");
  d.AssignChannels();
  EXPECT_EQ(d.PortOut[0].SourceInput, nullptr);
}

TEST(ChannelAssignment, ActivateUnusedAndClutchEventsMarkInputs) {
  auto device = BuildFullDevice();
  tDevice& d = *device;
  // An unnamed input has to stay unused even when all unused inputs are activated.
  d.DigitalIn[1].Name = tSimpleString();
  d.UpdateInputList();
  // By the device's setting, or asked for by the caller with the setting left off.
  for (const bool setting : {true, false}) {
    d.ActivateUnusedInput = setting ? 1 : 0;
    d.AssignChannels(!setting);
    for (const tInput* in : d.Inputs) EXPECT_EQ(in->Used, in->Name.empty() ? 0 : 1) << in->Name.text();
    EXPECT_EQ(d.AnalogOut[0].SourceInput, &d.AnalogIn[0]);
    // The caller's request holds for one run only and must not be written into the device's
    // setting.
    EXPECT_EQ(d.ActivateUnusedInput, setting ? 1 : 0);
  }

  // No names and no outputs here, so CerAvailable is the only thing that can mark an input used,
  // and it marks the first analog input alone.
  tDevice cer;
  cer.AnalogIn.SetSize(2);
  cer.CerAvailable = 1;
  cer.UpdateInputList();
  cer.AssignChannels();
  EXPECT_EQ(cer.AnalogIn[0].Used, 1);
  EXPECT_EQ(cer.AnalogIn[1].Used, 0);
}

// ---- tables and numbers -------------------------------------------------------------------------

TEST(PointTables, InterpolateExtrapolatesFromTheEndSegments) {
  using Points = std::vector<tTablePair>;
  struct Case {
    Points points;
    double x, y;
  };
  const Points line = {{0, 0}, {10, 100}};
  const Points peak = {{0, 0}, {10, 100}, {20, 0}};
  // Beyond an end the nearest segment goes on: on the peak, x = 25 lies 5 past the end with slope
  // -10, which gives -50. An empty table gives 0 and a single point gives its own y anywhere. Two
  // points at the same x must not lead to a division by zero.
  const Case cases[] = {
      {line, 15, 150}, {line, -5, -50}, {line, 5, 50},   {{{0, 0}, {0, 5}}, 3, 3}, {{}, 4, 0},
      {{{2, 7}}, 9, 7}, {peak, 10, 100}, {peak, 15, 50}, {peak, 25, -50},          {peak, -1, -10},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(InterpolateTable(c.points, c.x), c.y) << c.x;
}

// Takes the points by value and moves them in, so the brace lists in the tests aren't copied
// twice.
tTableData Table(std::vector<tTablePair> points) {
  tTableData table;
  table.Points = std::move(points);
  return table;
}

// A table becomes whole raw points that always reach from 0 to 65535, with the ends interpolated
// or extrapolated. Points left out after rounding still shape the ends: {100.2, 90} is dropped
// because 100.2 rounds to 100, yet the end follows its slope, 100 + 65335 * 10 / 99.8, about 6647.
TEST(PointTables, UnsignedTableMapsTheRawRange) {
  struct Case {
    const char* what;
    std::vector<tTablePair> points;
    double a, b, c, d;
    tUnsignedPointTable expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"inner points between the ends", {{0, 0}, {100, 200}, {65535, 65535}}, 1, 0, 1, 0,
       {{0, 0}, {100, 200}, {65535, 65535}}},
      {"ends extrapolate beyond the table", {{100, 1000}, {200, 1100}}, 1, 0, 0.5, 0,
       {{0, 450}, {100, 500}, {200, 550}, {65535, 33218}}},
      {"input factor and offset", {{0, 0}, {1000, 10}, {40000, 20}}, 2, -100, 1, 0,
       {{0, 1}, {1900, 10}, {65535, 18}}},
      {"outputs clamp to the raw range", {{0, -50}, {100, 50}, {200, 70000}}, 1, 0, 1, 0,
       {{0, 0}, {100, 50}, {200, 65535}, {65535, 65535}}},
      {"equal raw inputs keep the earlier point", {{0, 0}, {100, 10}, {100.2, 90}, {200, 100}}, 1, 0, 1, 0,
       {{0, 0}, {100, 10}, {200, 100}, {65535, 6647}}},
      {"a point rounding onto the start is dropped", {{0, 0}, {0.3, 50}, {100, 100}}, 1, 0, 1, 0,
       {{0, 0}, {100, 100}, {65535, 32916}}},
      {"a zero input factor spans the first and last values", {{0, 10}, {100, 20}}, 0, 5, 1, 0,
       {{0, 10}, {65535, 20}}},
      {"NaN outputs read as 0", {{0, 0}, {100, 100}}, 1, 0, std::nan(""), 0, {{0, 0}, {100, 0}, {65535, 0}}},
      {"infinite outputs clamp", {{0, 0}, {100, 100}}, 1, 0, inf, 0, {{0, 0}, {100, 65535}, {65535, 65535}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tUnsignedPointTables tables;
    // The first two numbers turn a table x into a raw input, the third scales y. With 2 and -100,
    // x = 1000 becomes 1900; raw 0 belongs to x = 50 and so to y = 0.5, which rounds to 1. The
    // result is the table's index in the list, 0 for the first one stored.
    EXPECT_EQ(MakeUnsignedPointTable(tables, Table(c.points), c.a, c.b, c.c, c.d), 0u);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0], c.expected);
  }
}

TEST(PointTables, EqualTablesAreStoredOnce) {
  tUnsignedPointTables tables;
  // The two tables differ only in the middle y, so a comparison of sizes or end points would
  // wrongly take them for equal.
  const tTableData first = Table({{0, 0}, {100, 20}, {200, 100}});
  const tTableData second = Table({{0, 0}, {100, 80}, {200, 100}});
  EXPECT_EQ(MakeUnsignedPointTable(tables, first, 1, 0, 1, 0), 0u);
  EXPECT_EQ(MakeUnsignedPointTable(tables, second, 1, 0, 1, 0), 1u);
  EXPECT_EQ(MakeUnsignedPointTable(tables, first, 1, 0, 1, 0), 0u);
  EXPECT_EQ(MakeUnsignedPointTable(tables, second, 1, 0, 1, 0), 1u);
  EXPECT_EQ(tables.size(), 2u);
}

// A German locale writes a decimal comma, but the numbers need a point whatever the locale.
// Fourteen significant digits are kept, so 123456789012345678 rounds up to 1.2345678901235e+17.
TEST(ParameterNumbers, FormatLikePercentG14InAnyLocale) {
  testing::GermanLocaleScope german;
  struct Case {
    double value;
    const char* text;
  };
  for (const Case& c : {Case{0.1, "0.1"}, Case{-2.5, "-2.5"}, Case{1.0 / 3, "0.33333333333333"},
                        Case{1e20, "1e+20"}, Case{123456789012345678.0, "1.2345678901235e+17"},
                        Case{0.0, "0"}, Case{65535.0, "65535"}, Case{1e-5, "1e-05"}}) {
    // The old text has to be replaced, not appended to.
    std::string text = "old";
    FormatParameterNumber(c.value, text);
    EXPECT_EQ(text, c.text);
  }
}

}  // namespace
}  // namespace qv
