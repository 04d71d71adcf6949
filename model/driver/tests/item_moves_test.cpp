// Moving items in the tree of a device made from a driver description: which moves are refused,
// what an exchange takes along (settings, multiplexed sub-inputs, whole signal groups) and what it
// leaves (labels, channels, nodes), and how captions follow. Also the deletions such a device
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/driver/tests/driver_test_support.h"
#include "model/measurement/measurement.h"
#include "testing/described_device.h"

namespace qv {
namespace {

using testing::DescribedDeviceMaker;

using testing::SimpleText;

// Each test gets a fresh document holding one described device and two measurements. The tests
// lean on what that device starts with: the first analog input is named "oil" and has sixteen
// sub-input nodes, the second is unnamed, the first digital input is "speed", and the first CAN
// bus has one receive frame with two signals.
class ItemMoves : public ::testing::Test {
 protected:
  // Unchanged() comes last, so that marks left by adding the device and the measurements don't
  // count as changes in the test.
  void SetUp() override {
    device = maker.Add(doc);
    ASSERT_NE(device, nullptr) << maker.error;
    doc.AddMeasurement(2);
    doc.AddMeasurement(1);
    Unchanged();
  }
  TreeNode* Folder(int32_t kind) const { return DescribedDeviceMaker::FindChild(device->Node, kind); }
  // Forgets earlier changes, so that a test sees only what its move changed.
  void Unchanged() {
    doc.Modified = 0;
    // Any value other than zero would do: Changed() looks for the reset to 0.0, which would not
    // show from a zero start.
    device->LastProgramTime = 46000.5;
  }
  // Both marks are needed: a move that sets Modified but keeps the old program time, or the
  // reverse, fails here.
  bool Changed() const { return doc.Modified == 1 && device->LastProgramTime == 0.0; }

  DescribedDeviceMaker maker;
  Document doc;
  // Set by SetUp and not owned by the fixture.
  tDevice* device = nullptr;
};

// The refused moves run one after another on the same document and the state is compared once at
// the end, so a change made by any of them shows.
TEST_F(ItemMoves, RefusedMovesChangeNothing) {
  TreeNode* analog = Folder(NodeKind::AnalogInFolder);
  TreeNode* measurement = doc.MeasurementsRoot()->Child(0);
  // The path runs from the bus node to its first folder and then to the first frame, whose
  // children are the signals.
  TreeNode* can_frame = device->CAN[0].BusNode->Child(0)->Child(0);
  struct Case {
    const char* what;
    TreeNode* node;
  };
  // The cases have two kinds of reason. The last analog input and sub-input sixteen have no
  // sibling after them to exchange with. The GPS item, the CAN signal and the measurement do have
  // one, and are refused for what they are.
  const Case cases[] = {
      {"null", nullptr},
      {"a root", doc.DevicesRoot()},
      {"the last analog input", analog->Child(1)},
      {"the last sub-input of a channel", analog->Child(0)->Child(15)},
      {"the only analog output", Folder(NodeKind::AnalogOutFolder)->Child(0)},
      {"a folder before a folder", analog},
      {"a bus before a bus", device->CAN[0].BusNode},
      {"a GPS item", Folder(NodeKind::GPS)->Child(0)},
      {"a logic input", Folder(NodeKind::LogicInFolder)->Child(0)},
      {"a logic output", Folder(NodeKind::LogicOutFolder)->Child(0)},
      {"a CAN signal", can_frame->Child(0)},
      {"a measurement", measurement},
      {"a measurement signal", measurement->Child(0)},
  };
  const std::string gps_name = SimpleText(device->GPS.Inputs[0].Name);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(doc.MoveItemDown(c.node));
  }
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_EQ(device->LastProgramTime, 46000.5);
  EXPECT_EQ(SimpleText(device->GPS.Inputs[0].Name), gps_name);
  EXPECT_EQ(SimpleText(device->CAN[0].InFrames[0].Signals[0].Signal.Name), "rx.a");
  EXPECT_EQ(analog->Child(0)->Caption(), "AI1: oil");
}

// Exchanges AI1 and AI2 twice: first with sub-input lists of equal length, then with lists of 8
// and 16 records.
TEST_F(ItemMoves, AnalogInputsExchangeSettingsAndAllSixteenSubInputs) {
  TreeNode* analog = Folder(NodeKind::AnalogInFolder);
  for (size_t k = 0; k < 16; ++k) {
    // All 32 records get their own name, so one left behind or put in the wrong place is noticed.
    // The second channel has these records too, although it shows no sub-input nodes at first.
    device->AnalogInMpx[0][k].Name = tSimpleString(("a" + std::to_string(k)).c_str());
    device->AnalogInMpx[1][k].Name = tSimpleString(("b" + std::to_string(k)).c_str());
  }
  // Only Phys1 is written; ScalePhys1 is left alone, so finding 250 there after the move proves it
  // was worked out anew and not just carried over.
  device->AnalogIn[0].Phys1 = 250.0;
  const uint32_t channels[] = {device->AnalogIn[0].Channel, device->AnalogIn[1].Channel};
  // Editing a sub-input of the first channel, whose multiplexer moves away.
  doc.Select(analog->Child(0));
  doc.EditNode = analog->Child(0)->Child(3);

  ASSERT_TRUE(doc.MoveItemDown(analog->Child(0)));
  // These references name positions, not settings: after the move "first" is still AI1, now
  // holding what the unnamed AI2 held.
  const tAnalogIn& first = device->AnalogIn[0];
  const tAnalogIn& second = device->AnalogIn[1];
  EXPECT_TRUE(first.Name.empty());
  EXPECT_EQ(SimpleText(second.Name), "oil");
  EXPECT_EQ(second.ScalePhys1, 250.0);  // derived data recomputed from the arrived settings
  EXPECT_EQ(SimpleText(first.Label), "AI1");
  EXPECT_EQ(SimpleText(second.Label), "AI2");
  EXPECT_EQ(first.Channel, channels[0]);
  EXPECT_EQ(second.Channel, channels[1]);
  // MpxSignal travels with the settings and decides which channel shows sub-input nodes: AI1 now
  // has 0 and no children, AI2 has 1 and sixteen.
  EXPECT_EQ(first.MpxSignal, 0);
  EXPECT_EQ(second.MpxSignal, 1);
  for (size_t k = 0; k < 16; ++k) {
    EXPECT_EQ(SimpleText(device->AnalogInMpx[1][k].Name), "a" + std::to_string(k));
    EXPECT_EQ(SimpleText(device->AnalogInMpx[0][k].Name), "b" + std::to_string(k));
    // Labels count from one and belong to the position: record 2 of the second channel is "AI2.3",
    // even though its name "a2" came from AI1.
    EXPECT_EQ(SimpleText(device->AnalogInMpx[1][k].Label), "AI2." + std::to_string(k + 1));
  }
  // The nodes stay; the sub-input nodes follow the multiplexer, with captions of the new settings.
  EXPECT_EQ(analog->Child(0)->Caption(), "AI1");
  EXPECT_EQ(analog->Child(1)->Caption(), "AI2: oil");
  EXPECT_EQ(analog->Child(0)->ChildCount(), 0u);
  ASSERT_EQ(analog->Child(1)->ChildCount(), 16u);
  EXPECT_EQ(analog->Child(1)->Child(2)->Caption(), "AI2.3: a2");
  // The lookup by name must give the address of the record where the settings now lie.
  EXPECT_EQ(device->FindInput(tSimpleString("oil")), &second);
  EXPECT_EQ(device->FindInput(tSimpleString("a2")), &device->AnalogInMpx[1][2]);
  EXPECT_TRUE(Changed());
  // The selection stays on the channel; the node being edited went with the sub-input nodes.
  EXPECT_EQ(doc.Selected(), analog->Child(0));
  EXPECT_EQ(doc.EditNode, nullptr);

  // Lists of different lengths: only the main channels exchange.
  device->AnalogInMpx[0].SetSize(8);
  // "oil" and its MpxSignal return to AI1, which shows 8 nodes because its own list now has 8
  // records. "a0" stays in the second list, whose records remain without nodes.
  ASSERT_TRUE(doc.MoveItemDown(analog->Child(0)));
  EXPECT_EQ(SimpleText(device->AnalogIn[0].Name), "oil");
  EXPECT_EQ(SimpleText(device->AnalogInMpx[1][0].Name), "a0");
  EXPECT_EQ(analog->Child(0)->ChildCount(), 8u);
  EXPECT_EQ(analog->Child(1)->ChildCount(), 0u);
}

TEST_F(ItemMoves, SubInputsOfOneChannelExchangeOnlyTheirOwnSettings) {
  TreeNode* channel = Folder(NodeKind::AnalogInFolder)->Child(0);
  device->AnalogInMpx[0][0].Name = tSimpleString("low");
  device->AnalogInMpx[0][1].Name = tSimpleString("high");
  device->AnalogInMpx[1][0].Name = tSimpleString("other");
  // Names written straight into the records don't reach the captions. After this the first node
  // reads "AI1.1: low", so "AI1.1: high" below must come from the move.
  doc.UpdateSubtreeCaptions(channel);
  ASSERT_TRUE(doc.MoveItemDown(channel->Child(0)));
  EXPECT_EQ(channel->Child(0)->Caption(), "AI1.1: high");
  EXPECT_EQ(channel->Child(1)->Caption(), "AI1.2: low");
  EXPECT_EQ(SimpleText(device->AnalogIn[0].Name), "oil");
  EXPECT_EQ(SimpleText(device->AnalogInMpx[1][0].Name), "other");
  EXPECT_TRUE(Changed());
}

TEST_F(ItemMoves, DigitalInputsAndOutputsGuardTheirSharedChannels) {
  TreeNode* inputs = Folder(NodeKind::DigitalInFolder);
  TreeNode* outputs = Folder(NodeKind::DigitalOutFolder);
  // An input whose output has a source cannot move, nor can its neighbour move onto it.
  for (size_t busy : {0u, 1u}) {
    // With output 0 busy the moving input is blocked, with output 1 busy its target is. The source
    // is cleared after each round so that only one output is busy at a time.
    SCOPED_TRACE(busy);
    device->DigitalOut[busy].Source = tSimpleString("oil");
    EXPECT_FALSE(doc.MoveItemDown(inputs->Child(0)));
    device->DigitalOut[busy].Source = tSimpleString();
  }
  EXPECT_EQ(doc.Modified, 0);
  ASSERT_TRUE(doc.MoveItemDown(inputs->Child(0)));
  EXPECT_EQ(inputs->Child(1)->Caption(), "DI2: speed");
  EXPECT_TRUE(device->DigitalIn[0].Name.empty());

  // An output moves only between channels whose inputs are switches.
  device->DigitalOut[0].Source = tSimpleString("oil");
  device->DigitalIn[0].Mode = 1;
  // The moving output's own input is still in mode 1; the neighbour's mode 3 alone is enough to
  // refuse the move.
  device->DigitalIn[1].Mode = 3;
  EXPECT_FALSE(doc.MoveItemDown(outputs->Child(0)));
  device->DigitalIn[1].Mode = 1;
  // The input move above has already left its marks, and without this Changed() would pass on
  // them.
  Unchanged();
  ASSERT_TRUE(doc.MoveItemDown(outputs->Child(0)));
  EXPECT_EQ(outputs->Child(0)->Caption(), "DO1");
  EXPECT_EQ(outputs->Child(1)->Caption(), "DO2: oil");
  EXPECT_TRUE(Changed());
}

// A move is refused in both directions of use: when the second calculation reads the first, and
// when the first reads the second. The names sit in source slots 1 and 2, so looking at the first
// slot alone would miss them.
TEST_F(ItemMoves, CalculationsThatUseEachOtherStayInOrder) {
  TreeNode* calcs = Folder(NodeKind::CalculationFolder);
  tCalc& first = device->Calc[0];
  tCalc& second = device->Calc[1];
  first.Name = tSimpleString("base");
  second.Sources[1].Source = tSimpleString("base");
  EXPECT_FALSE(doc.MoveItemDown(calcs->Child(0)));
  second.Sources[1].Source = tSimpleString();
  second.Name = tSimpleString("derived");
  first.Sources[2].Source = tSimpleString("derived");
  EXPECT_FALSE(doc.MoveItemDown(calcs->Child(0)));
  EXPECT_EQ(doc.Modified, 0);

  // An unnamed calculation matches no empty source name.
  first.Sources[2].Source = tSimpleString();
  first.Name = tSimpleString();
  first.Operation = 3;
  first.Phys1 = 7.0;
  ASSERT_TRUE(doc.MoveItemDown(calcs->Child(0)));
  EXPECT_EQ(SimpleText(first.Name), "derived");
  EXPECT_EQ(second.Operation, 3u);
  // ScalePhys1 is never written in this test; the 7 is derived from the Phys1 that arrived with
  // the move.
  EXPECT_EQ(second.ScalePhys1, 7.0);
  EXPECT_EQ(SimpleText(first.Label), "F1");
  EXPECT_EQ(SimpleText(second.Label), "F2");
  EXPECT_EQ(calcs->Child(0)->Caption(), "F1: derived");
  EXPECT_EQ(calcs->Child(1)->Caption(), "F2");
  EXPECT_TRUE(Changed());
}

TEST_F(ItemMoves, SignalGroupsExchangeWholeRecordsAndKeepTheirNumbers) {
  TreeNode* groups = Folder(NodeKind::SignalGroupFolder);
  // A second group is inserted so that the first has a neighbour to exchange with; Unchanged()
  // below then clears the marks of that insertion.
  ASSERT_TRUE(doc.InsertItem(groups));
  device->SignalGroups[0].Name = tSimpleString("engine");
  device->SignalGroups[0].Signals.resize(1);
  device->SignalGroups[0].Signals[0].Source = tSimpleString("oil");
  device->SignalGroups[1].Name = tSimpleString("brakes");
  Unchanged();
  ASSERT_TRUE(doc.MoveItemDown(groups->Child(0)));
  EXPECT_EQ(groups->Child(0)->Caption(), "SG1: brakes");
  EXPECT_EQ(groups->Child(1)->Caption(), "SG2: engine");
  ASSERT_EQ(device->SignalGroups[1].Signals.size(), 1u);
  // The output list points at the member where it now lies.
  const tOutput* member = &device->SignalGroups[1].Signals[0];
  // The search compares addresses, not names, so an entry still pointing at the member's old place
  // would not count.
  EXPECT_NE(std::find(device->Outputs.begin(), device->Outputs.end(), member), device->Outputs.end());
  EXPECT_TRUE(Changed());
}

TEST_F(ItemMoves, SerialInputsAndDisplayLinesCarryTheirSettingsAndCaptions) {
  TreeNode* serial = Folder(NodeKind::Serial);
  device->RS232.Inputs[1].Name = tSimpleString("gear");
  device->RS232.Inputs[1].Address = 12;
  ASSERT_TRUE(doc.MoveItemDown(serial->Child(0)));
  // The label is read from the record at the position, while "gear" and its address 12 came up
  // from the second input.
  EXPECT_EQ(serial->Child(0)->Caption(), SimpleText(device->RS232.Inputs[0].Label) + ": gear");
  EXPECT_EQ(device->RS232.Inputs[0].Address, 12u);

  TreeNode* display = Folder(NodeKind::Display);
  // This stays bound to the third position, so after the move it is the emptied line and its
  // caption is the label alone.
  tDisplayItem& line = device->Display.Items[2];
  line.Mode = 2;
  line.Text = tSimpleString("Oil");
  line.Source = tSimpleString("oil");
  doc.UpdateNodeCaption(display->Child(2));
  ASSERT_TRUE(doc.MoveItemDown(display->Child(1)));  // up from the third line
  EXPECT_EQ(display->Child(1)->Caption(), SimpleText(device->Display.Items[1].Label) + ": Oil [oil]");
  EXPECT_EQ(display->Child(2)->Caption(), SimpleText(line.Label));
  EXPECT_EQ(SimpleText(device->Display.Items[1].Source), "oil");
}

// Refused deletions must leave the document unmarked; the CAN frame can go only by way of its
// signals.
TEST_F(ItemMoves, ChannelItemsFramesAndFoldersAreNeverDeleted) {
  TreeNode* can_frame = device->CAN[0].BusNode->Child(0)->Child(0);
  for (TreeNode* node : {Folder(NodeKind::AnalogInFolder)->Child(0), Folder(NodeKind::AnalogOutFolder)->Child(0),
                         Folder(NodeKind::Display)->Child(0), Folder(NodeKind::GPS)->Child(1), can_frame,
                         Folder(NodeKind::CalculationFolder), Folder(NodeKind::Display)}) {
    SCOPED_TRACE(node->Caption());
    EXPECT_FALSE(doc.DeleteItem(node, true));
  }
  EXPECT_EQ(device->CAN[0].InFrames.size(), 1u);
  EXPECT_EQ(doc.Modified, 0);
  // Its signals do go, the frame with the last of them.
  ASSERT_TRUE(doc.DeleteItem(can_frame->Child(1), true));
  // The frame goes with this signal, so can_frame is not used afterwards and the check below
  // reaches the frame folder through the bus node.
  ASSERT_TRUE(doc.DeleteItem(can_frame->Child(0), true));
  EXPECT_TRUE(device->CAN[0].InFrames.empty());
  EXPECT_EQ(device->CAN[0].BusNode->Child(0)->ChildCount(), 0u);
}

}  // namespace
}  // namespace qv
