// The document's operations on devices: finding a node's device, inserting and deleting calculated
// signals and signal groups, the CAN frame and signal nodes of a bus, and attaching a
// characteristic-curve table to an analog input; and what a device does to the document holding it
// (marking it modified, the sub-input nodes of a multiplexed channel).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/analog_in_table_choice.h"
#include "model/document/document.h"
#include "model/settings/settings.h"
#include "platform/safe_file.h"
#include "testing/device_builder.h"
#include "testing/settings_scope.h"

namespace qv {
namespace {

// The payload starts with item 0 unless the caller passes one. The fixtures below rely on that
// default and attach the record afterwards with SetItem, or leave it out when the test needs
// nothing but the kind.
std::unique_ptr<tTreeNodeData> Data(int32_t kind, uintptr_t item = 0) {
  return std::make_unique<tTreeNodeData>(kind, item);
}

// A document with one device under "Devices" that has a calculation folder and a signal-group
// folder; the device belongs to the document as device creation leaves it.
class DeviceDocument : public ::testing::Test {
 protected:
  // The raw pointer is taken before the move, because AddChild takes ownership of the device and
  // leaves `owned` empty. From then on the device lives as long as its node in `doc`.
  DeviceDocument() {
    auto owned = std::make_unique<tDevice>();
    device = owned.get();
    // SetModified reaches the document through this link, so without it a changed device would
    // leave doc.Modified at 0.
    device->Window = &doc;
    device_node = doc.AddChild(doc.DevicesRoot(), "Logger", std::move(owned));
    device->Node = device_node;
    calcs = doc.AddChild(device_node, "", Data(NodeKind::CalculationFolder));
    // The folder node points at the device's list itself, not at an element, so the link stays
    // good when the list grows and moves its elements.
    calcs->Data()->SetItem(&device->Calc);
    groups = doc.AddChild(device_node, "", Data(NodeKind::SignalGroupFolder));
    groups->Data()->SetItem(&device->SignalGroups);
    // Any nonzero time would do: SetModified clears it to 0, so a test can tell a device that
    // counts as changed from one that kept its programmed state.
    device->LastProgramTime = 46000.5;
  }

  // This compares addresses, not contents, so a pointer left over from before the list moved its
  // elements does not match.
  bool Contains(const std::vector<tInput*>& list, const tInput* input) const {
    return std::find(list.begin(), list.end(), input) != list.end();
  }

  // The document owns the device and the nodes; the four pointers below merely borrow them and
  // become invalid once the matching node is deleted.
  Document doc;
  tDevice* device = nullptr;
  TreeNode* device_node = nullptr;
  TreeNode* calcs = nullptr;
  TreeNode* groups = nullptr;
};

TEST_F(DeviceDocument, NodesFindTheirDevice) {
  TreeNode* input = doc.AddChild(calcs, "", Data(NodeKind::Calc));
  // The node lies two levels below the device, so the lookup has to climb through the folder. The
  // device's own node counts as well, while the root above it yields null.
  EXPECT_EQ(doc.GetDevice(input), device);
  EXPECT_EQ(doc.GetDevice(device_node), device);
  EXPECT_EQ(doc.GetDevice(doc.DevicesRoot()), nullptr);
  EXPECT_EQ(doc.GetFirstDevice(), device);
  // A device-kind node whose data is no device has none.
  Document other;
  // The kind says device but the payload is a plain tTreeNodeData, so the lookup must check what
  // the payload really is before handing it out as a tDevice.
  other.AddChild(other.DevicesRoot(), "", Data(NodeKind::Device));
  EXPECT_EQ(other.GetFirstDevice(), nullptr);
}

// Stands in for the dialog: it records which document it was opened for and adds a device itself,
// as the document adds none on its own. With `choose` false it returns without adding anything,
// like a cancelled dialog.
class FakeAddDeviceDialog : public AddDeviceDialog {
 public:
  void Execute(Document& document) override {
    shown_for = &document;
    if (choose) document.AddChild(document.DevicesRoot(), "Chosen", std::make_unique<tDevice>());
  }
  Document* shown_for = nullptr;
  bool choose = true;
};

TEST_F(DeviceDocument, InsertOnDevicesOpensTheAddDeviceDialog) {
  EXPECT_FALSE(doc.InsertItem(doc.DevicesRoot()));  // no window, no dialog

  FakeAddDeviceDialog dialog;
  // The document is given the address of a local object, which is destroyed before the fixture's
  // document. No insert on the devices root may therefore follow the end of the test body.
  doc.SetAddDeviceDialog(&dialog);
  EXPECT_TRUE(doc.InsertItem(doc.DevicesRoot()));
  EXPECT_EQ(dialog.shown_for, &doc);
  // The count is the fixture's "Logger" plus "Chosen". The check is fatal because Child(1) on the
  // next line needs a second child.
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 2u);
  EXPECT_EQ(doc.DevicesRoot()->Child(1)->Caption(), "Chosen");

  dialog.choose = false;  // cancelled: still done as far as the insert goes
  EXPECT_TRUE(doc.InsertItem(doc.DevicesRoot()));
  EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 2u);
}

// Records the document and adds one measurement, so a test can see both that the command ran and
// that it worked on the right document.
class FakeMeasurementImport : public MeasurementImportCommand {
 public:
  void Execute(Document& document) override {
    ran_for = &document;
    document.AddMeasurement(1);
  }
  Document* ran_for = nullptr;
};

TEST_F(DeviceDocument, InsertOnMeasurementBlocksRunsTheMeasurementImport) {
  FakeMeasurementImport import;
  doc.SetMeasurementImportCommand(&import);
  EXPECT_TRUE(doc.InsertItem(doc.MeasurementsRoot()));
  EXPECT_EQ(import.ran_for, &doc);
  EXPECT_EQ(doc.MeasurementsRoot()->ChildCount(), 1u);
}

TEST_F(DeviceDocument, InsertOnOtherNodesDoesNothing) {
  TreeNode* analog_folder = doc.AddChild(device_node, "", Data(NodeKind::AnalogInFolder));
  TreeNode* item = doc.AddChild(analog_folder, "AI1", Data(NodeKind::AnalogIn));
  TreeNode* measurement = doc.AddMeasurement(1);
  // The measurements root is refused here because no import command has been set; with one set,
  // the same insert succeeds in the test above.
  for (TreeNode* node : {device_node, analog_folder, item, measurement, doc.MeasurementsRoot()}) {
    EXPECT_FALSE(doc.InsertItem(node)) << node->Kind();
  }
  EXPECT_FALSE(doc.InsertItem(nullptr));
  // A folder outside any device has no list to append to.
  TreeNode* stray = doc.AddChild(doc.DevicesRoot(), "", Data(NodeKind::CalculationFolder));
  // The stray folder has the right kind but hangs beside the device, not below it. The kind alone
  // is thus not enough for an insert, which must also find a device.
  EXPECT_FALSE(doc.InsertItem(stray));
  EXPECT_TRUE(device->Calc.empty());
  EXPECT_TRUE(device->SignalGroups.empty());
  EXPECT_EQ(doc.Modified, 0);
}

TEST_F(DeviceDocument, InsertedCalculationIsAConstantLabelledByItsPosition) {
  // Several inserts are made so that the list has to grow while earlier records are already listed
  // in Inputs and Outputs, which hold plain addresses.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(doc.InsertItem(calcs));
  ASSERT_EQ(device->Calc.size(), 4u);
  ASSERT_EQ(calcs->ChildCount(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    const tTreeNodeData* data = calcs->Child(i)->Data();
    EXPECT_EQ(data->Kind, NodeKind::Calc);
    EXPECT_EQ(data->ItemIndex(), i);
    // Labels count from one while Position and the item index count from zero: the record at index
    // 3 is labelled "F4".
    EXPECT_EQ(std::string(device->Calc[i].Label.text()), "F" + std::to_string(i + 1));
    EXPECT_EQ(device->Calc[i].Position, i);
  }
  const tCalc& calc = device->Calc[3];
  EXPECT_EQ(calc.TypeCode, InputType::Calculated);
  EXPECT_EQ(calc.Operation, 2u);
  EXPECT_STREQ(calc.Unit.text(), "bit");
  EXPECT_TRUE(calc.Name.empty());
  EXPECT_EQ(calc.Const1, 0.0);
  EXPECT_EQ(calc.Const2, 0.0);
  EXPECT_EQ(calc.Const3, 0.0);
  EXPECT_EQ(calc.Phys0, 0.0);
  EXPECT_EQ(calc.Bit0, 0.0);
  EXPECT_EQ(calc.Phys1, 1.0);
  EXPECT_EQ(calc.Bit1, 1.0);
  EXPECT_EQ(calc.ScalePhys1, 1.0);
  EXPECT_EQ(calc.Range0, 0.0);
  EXPECT_EQ(calc.Range100, 65535.0);
  // The lists follow the calculated signals wherever growing the list moved them.
  for (const tCalc& c : device->Calc) EXPECT_TRUE(Contains(device->Inputs, &c));
  // Each calculation contributes its three sources: 4 x 3 = 12, and the last entry is the third
  // source of the fourth calculation.
  EXPECT_EQ(device->Outputs.size(), 12u);
  EXPECT_EQ(device->Outputs.back(), &device->Calc[3].Sources[2]);
  // Inserting a calculation does not count as a change of the device, but the document now holds
  // more than its file, so closing it asks to save.
  EXPECT_EQ(device->LastProgramTime, 46000.5);
  // Four inserts still leave 1 here, so Modified works as a flag and not as a counter.
  EXPECT_EQ(doc.Modified, 1);
}

TEST_F(DeviceDocument, InsertedSignalGroupMarksTheDeviceChanged) {
  ASSERT_TRUE(doc.InsertItem(groups));
  ASSERT_TRUE(doc.InsertItem(groups));
  ASSERT_EQ(device->SignalGroups.size(), 2u);
  ASSERT_EQ(groups->ChildCount(), 2u);
  EXPECT_EQ(groups->Child(1)->Kind(), NodeKind::SignalGroup);
  EXPECT_EQ(groups->Child(1)->Data()->ItemIndex(), 1u);
  EXPECT_TRUE(device->SignalGroups[1].Name.empty());
  EXPECT_TRUE(device->SignalGroups[1].Signals.empty());
  // Unlike inserting a calculation, inserting a group clears the programming time.
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_EQ(doc.Modified, 1);
}

TEST_F(DeviceDocument, DeletingASignalGroupRemovesItsRecordAndShiftsTheFollowingIndices) {
  const char* names[] = {"a", "b", "c", "d"};
  for (const char* name : names) {
    ASSERT_TRUE(doc.InsertItem(groups));
    // The reference is fetched anew in each pass, because the next insert may move the groups and
    // leave an older reference dangling.
    tSignalGroup& group = device->SignalGroups.back();
    group.Name = tSimpleString(name);
    group.Signals.resize(2);
    group.Signals[0].Source = tSimpleString(name);
  }
  // The members were added to the records directly, behind the document's back, so the output list
  // has to be rebuilt by hand. Four groups with two members each give 8 entries.
  device->UpdateOutputList();
  ASSERT_EQ(device->Outputs.size(), 8u);
  // The inserts above set the flag and cleared the time. Both are put back so that the checks
  // below show the effect of the deletion alone.
  doc.Modified = 0;
  device->LastProgramTime = 46000.5;

  EXPECT_TRUE(doc.DeleteItem(groups->Child(1), false));
  // The document is marked modified; the device keeps its programmed state.
  EXPECT_EQ(doc.Modified, 1);
  EXPECT_EQ(device->LastProgramTime, 46000.5);
  ASSERT_EQ(device->SignalGroups.size(), 3u);
  ASSERT_EQ(groups->ChildCount(), 3u);
  const char* left[] = {"a", "c", "d"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(device->SignalGroups[i].Name.text(), left[i]);
    EXPECT_EQ(groups->Child(i)->Data()->ItemIndex(), i);
  }
  // The output list holds the remaining members only (a stale entry would read freed memory).
  ASSERT_EQ(device->Outputs.size(), 6u);
  // The entries follow the order of the groups: "a" fills positions 0 and 1, so position 2 is the
  // first member of "c", which has moved into the place of "b".
  EXPECT_STREQ(device->Outputs[2]->Source.text(), "c");

  // This removes "d" at the end, where nothing has to shift, and then "a" at the front, which
  // moves "c" from index 1 to index 0.
  EXPECT_TRUE(doc.DeleteItem(groups->Child(2), false));
  EXPECT_TRUE(doc.DeleteItem(groups->Child(0), false));
  ASSERT_EQ(device->SignalGroups.size(), 1u);
  EXPECT_STREQ(device->SignalGroups[0].Name.text(), "c");
  EXPECT_EQ(groups->Child(0)->Data()->ItemIndex(), 0u);
}

// ---- CAN nodes ----------------------------------------------------------------------------------

class CanDocument : public DeviceDocument {
 protected:
  CanDocument() {
    // The bus must exist before its address is taken. `bus` points into the device's list, so a
    // test must not resize that list afterwards.
    device->CAN.SetSize(1);
    bus = &device->CAN[0];
    bus->BusType = BusType::CAN;
    bus_node = doc.AddChild(device_node, "CAN", Data(NodeKind::Bus));
    bus_node->Data()->SetItem(bus);
    // Bus and node refer to each other: the node's item leads to the bus, and BusNode leads back.
    bus->BusNode = bus_node;
    in_folder = doc.AddChild(bus_node, "Input", Data(NodeKind::ReceivedFrames));
    in_folder->Data()->SetItem(&bus->InFrames);
    out_folder = doc.AddChild(bus_node, "Output", Data(NodeKind::TransmittedFrames));
    out_folder->Data()->SetItem(&bus->OutFrames);
  }

  // Fills the bus record and nothing else: nodes and the device's lists follow when
  // RebuildCANNodes runs. Each signal gets two names, the signal's own, which becomes the node
  // caption, and a prefixed one, which FindInput looks up. "Gear", for example, is shown as "Gear"
  // and found as "user.Gear".
  void AddInFrame(const char* name, std::vector<const char*> signals) {
    tCANInFrame& frame = bus->InFrames.emplace_back();
    frame.Frame.Name = tSimpleString(name);
    for (const char* signal : signals) {
      tCANIn& in = frame.Signals.emplace_back();
      in.TypeCode = InputType::CANSignal;
      in.Signal.Name = tSimpleString(signal);
      in.Name = tSimpleString((std::string("user.") + signal).c_str());
    }
  }
  // As with received frames, no node is made here. Adding a frame can move the earlier ones, so
  // tests reach frames by index and keep no references across calls.
  void AddOutFrame(const char* name, std::vector<const char*> signals) {
    tCANOutFrame& frame = bus->OutFrames.emplace_back();
    frame.Frame.Name = tSimpleString(name);
    for (const char* signal : signals) frame.Signals.emplace_back().Signal.Name = tSimpleString(signal);
  }

  // The subtree below a folder as "caption(kind)" lines, children indented.
  static std::vector<std::string> Outline(const TreeNode* folder) {
    // Two levels are walked, frames and their signals. Kinds are printed as numbers, so the
    // expected texts depend on the numeric values of NodeKind: 16 and 17 for a received frame and
    // its signal, 19 and 20 for a transmitted frame and its signal.
    std::vector<std::string> lines;
    for (size_t i = 0; i < folder->ChildCount(); ++i) {
      const TreeNode* frame = folder->Child(i);
      lines.push_back(frame->Caption() + "(" + std::to_string(frame->Kind()) + ")");
      for (size_t j = 0; j < frame->ChildCount(); ++j) {
        const TreeNode* signal = frame->Child(j);
        lines.push_back("  " + signal->Caption() + "(" + std::to_string(signal->Kind()) + ")");
      }
    }
    return lines;
  }

  tCAN* bus = nullptr;
  TreeNode* bus_node = nullptr;
  TreeNode* in_folder = nullptr;
  TreeNode* out_folder = nullptr;
};

TEST_F(CanDocument, RebuildMirrorsTheBusFramesAndMarksTheDeviceChanged) {
  // Nodes left from an earlier state of the bus go.
  TreeNode* stale = doc.AddChild(in_folder, "Old", Data(NodeKind::CANInFrame));
  // The stale frame gets a child so that the rebuild has to remove a whole subtree and not just a
  // leaf.
  doc.AddChild(stale, "gone", Data(NodeKind::CANIn));
  doc.AddChild(out_folder, "Older", Data(NodeKind::CANOutFrame));

  AddInFrame("Engine", {"Speed", "Torque"});
  AddInFrame("Gearbox", {"Gear"});
  AddOutFrame("Command", {"Set"});
  doc.RebuildCANNodes(bus_node);

  EXPECT_EQ(Outline(in_folder), (std::vector<std::string>{"Engine(16)", "  Speed(17)", "  Torque(17)",
                                                          "Gearbox(16)", "  Gear(17)"}));
  EXPECT_EQ(Outline(out_folder), (std::vector<std::string>{"Command(19)", "  Set(20)"}));
  // Frame nodes hold the frame's position, signal nodes the signal's position in its frame.
  EXPECT_EQ(in_folder->Child(1)->Data()->ItemIndex(), 1u);
  const TreeNode* torque = in_folder->Child(0)->Child(1);
  EXPECT_EQ(torque->Data()->ItemIndex(), 1u);
  // The link is kept in both directions: the node holds the signal's index and the record holds
  // the node's address. A rebuild has to renew the record's side, or it would point to a deleted
  // node.
  EXPECT_EQ(bus->InFrames[0].Signals[1].TreeNode, torque);
  EXPECT_EQ(in_folder->Child(1)->Child(0)->Data()->ItemIndex(), 0u);
  EXPECT_EQ(out_folder->Child(0)->Child(0)->Data()->ItemIndex(), 0u);

  // The device's lists now hold the bus's signals, and the device counts as changed.
  EXPECT_NE(device->FindInput(tSimpleString("user.Gear")), nullptr);
  EXPECT_TRUE(std::find(device->Outputs.begin(), device->Outputs.end(), &bus->OutFrames[0].Signals[0]) !=
              device->Outputs.end());
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_EQ(doc.Modified, 1);

  // After the frames change, a second rebuild replaces every node.
  bus->InFrames.erase(bus->InFrames.begin());
  bus->OutFrames.clear();
  // Until this call the old nodes still describe the erased frames. Afterwards "Gearbox" has index
  // 0, and the inputs of the erased "Engine" frame have left the device's list too.
  doc.RebuildCANNodes(bus_node);
  EXPECT_EQ(Outline(in_folder), (std::vector<std::string>{"Gearbox(16)", "  Gear(17)"}));
  EXPECT_TRUE(Outline(out_folder).empty());
  EXPECT_EQ(device->FindInput(tSimpleString("user.Speed")), nullptr);
}

TEST_F(CanDocument, RebuildIgnoresNodesThatAreNoBus) {
  AddInFrame("Engine", {"Speed"});
  doc.RebuildCANNodes(nullptr);
  // The folder lies directly below a bus, yet the rebuild does not climb to it; the node passed in
  // must be the bus node itself.
  doc.RebuildCANNodes(in_folder);
  doc.RebuildCANNodes(device_node);
  EXPECT_EQ(in_folder->ChildCount(), 0u);
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_EQ(device->LastProgramTime, 46000.5);
}

TEST_F(CanDocument, DeletingTheOnlySignalOfAFrameRemovesTheFrameAndRenumbersTheFramesAfterIt) {
  AddInFrame("Engine", {"Speed"});
  AddInFrame("Gearbox", {"Gear", "Clutch"});
  AddInFrame("Brake", {"Pressure"});
  doc.RebuildCANNodes(bus_node);
  // The rebuild has marked the document and cleared the time, so both are reset to make the effect
  // of the deletion visible.
  doc.Modified = 0;
  device->LastProgramTime = 46000.5;

  // "Speed" is the only signal of "Engine", so the frame record goes with it. "Gearbox" moves from
  // index 1 to 0 and "Brake" from 2 to 1, and their nodes must be renumbered to match, or later
  // operations would reach the wrong frame.
  ASSERT_TRUE(doc.DeleteItem(in_folder->Child(0)->Child(0), false));
  EXPECT_EQ(Outline(in_folder), (std::vector<std::string>{"Gearbox(16)", "  Gear(17)", "  Clutch(17)",
                                                          "Brake(16)", "  Pressure(17)"}));
  ASSERT_EQ(bus->InFrames.size(), 2u);
  EXPECT_STREQ(bus->InFrames[0].Frame.Name.text(), "Gearbox");
  EXPECT_EQ(in_folder->Child(0)->Data()->ItemIndex(), 0u);
  EXPECT_EQ(in_folder->Child(1)->Data()->ItemIndex(), 1u);
  EXPECT_EQ(device->FindInput(tSimpleString("user.Speed")), nullptr);
  EXPECT_NE(device->FindInput(tSimpleString("user.Pressure")), nullptr);
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_EQ(doc.Modified, 1);

  // One of two signals: only the signal goes, and the one after it moves up.
  ASSERT_TRUE(doc.DeleteItem(in_folder->Child(0)->Child(0), false));
  EXPECT_EQ(Outline(in_folder), (std::vector<std::string>{"Gearbox(16)", "  Clutch(17)", "Brake(16)",
                                                          "  Pressure(17)"}));
  ASSERT_EQ(bus->InFrames[0].Signals.size(), 1u);
  EXPECT_STREQ(bus->InFrames[0].Signals[0].Signal.Name.text(), "Clutch");
  EXPECT_EQ(in_folder->Child(0)->Child(0)->Data()->ItemIndex(), 0u);
  // The moved record still knows its node.
  EXPECT_EQ(bus->InFrames[0].Signals[0].TreeNode, in_folder->Child(0)->Child(0));
  EXPECT_EQ(device->FindInput(tSimpleString("user.Gear")), nullptr);

  // A frame node itself is not deleted.
  EXPECT_FALSE(doc.DeleteItem(in_folder->Child(0), false));
  EXPECT_EQ(bus->InFrames.size(), 2u);
}

TEST_F(CanDocument, DeletingATransmittedSignalRebuildsTheOutputList) {
  AddOutFrame("Command", {"Set", "Reset"});
  AddOutFrame("Status", {"State"});
  doc.RebuildCANNodes(bus_node);
  // This marks the "Reset" record itself. After "Set" is deleted the mark must turn up at index 0,
  // which shows that the whole record moved and not just its caption.
  bus->OutFrames[0].Signals[1].Source = tSimpleString("kept");

  ASSERT_TRUE(doc.DeleteItem(out_folder->Child(0)->Child(0), false));
  EXPECT_EQ(Outline(out_folder), (std::vector<std::string>{"Command(19)", "  Reset(20)", "Status(19)", "  State(20)"}));
  EXPECT_STREQ(bus->OutFrames[0].Signals[0].Source.text(), "kept");
  // "State" is the only signal of "Status", so here too the frame disappears with its last signal.
  ASSERT_TRUE(doc.DeleteItem(out_folder->Child(1)->Child(0), false));
  EXPECT_EQ(Outline(out_folder), (std::vector<std::string>{"Command(19)", "  Reset(20)"}));
  ASSERT_EQ(bus->OutFrames.size(), 1u);
  // Only live records are listed: the condition and the one signal left.
  EXPECT_EQ(device->Outputs, (std::vector<tOutput*>{&bus->OutFrames[0].Condition, &bus->OutFrames[0].Signals[0]}));

  // Indices that name no record change nothing.
  out_folder->Child(0)->Child(0)->Data()->SetItemIndex(5);
  // Index 5 is out of range for a frame with one signal. The deletion is refused before anything
  // is touched, so record and node both stay.
  EXPECT_FALSE(doc.DeleteItem(out_folder->Child(0)->Child(0), false));
  EXPECT_EQ(bus->OutFrames[0].Signals.size(), 1u);
  EXPECT_EQ(out_folder->Child(0)->ChildCount(), 1u);
}

TEST_F(DeviceDocument, DeletingACalculationMarksTheDeviceChangedAndKeepsReferencesByName) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc.InsertItem(calcs));
  device->Calc[1].Name = tSimpleString("doomed");
  // The third calculation refers to the second by name, not by address or index, so deleting the
  // second cannot leave a dangling pointer.
  device->Calc[2].Sources[0].Source = tSimpleString("doomed");
  ASSERT_TRUE(doc.DeleteItem(calcs->Child(1), false));
  ASSERT_EQ(device->Calc.size(), 2u);
  // The former "F3" is now second, and both its caption and its stored label are renumbered to
  // "F2". Its source still names "doomed", though no calculation has that name any more.
  EXPECT_EQ(calcs->Child(1)->Caption(), "F2");
  EXPECT_STREQ(device->Calc[1].Label.text(), "F2");
  EXPECT_STREQ(device->Calc[1].Sources[0].Source.text(), "doomed");
  // Two calculations remain with three sources each: 2 x 3 = 6.
  EXPECT_EQ(device->Outputs.size(), 6u);
  EXPECT_EQ(device->Outputs.back(), &device->Calc[1].Sources[2]);
  EXPECT_FALSE(Contains(device->Inputs, nullptr));
  EXPECT_EQ(device->Inputs.size(), 2u);
  // Inserting calculations leaves the time alone, so the zero comes from the deletion. Deleting a
  // signal group, by contrast, keeps the time.
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_EQ(doc.Modified, 1);
}

TEST_F(DeviceDocument, DeletingASignalGroupRenumbersTheCaptionsAndMarksTheDocument) {
  const char* names[] = {"a", "", "c"};
  for (const char* name : names) {
    ASSERT_TRUE(doc.InsertItem(groups));
    device->SignalGroups.back().Name = tSimpleString(name);
  }
  // The names were written straight into the records, so the captions have to be refreshed by
  // hand.
  doc.UpdateSubtreeCaptions(groups);
  doc.Modified = 0;
  ASSERT_TRUE(doc.DeleteItem(groups->Child(0), false));
  // The caption is "SG" with the position counted from one, followed by the name if there is one.
  // The unnamed group moves from second to first and reads "SG1"; the group "c" moves from third
  // to second and reads "SG2: c".
  EXPECT_EQ(groups->Child(0)->Caption(), "SG1");
  EXPECT_EQ(groups->Child(1)->Caption(), "SG2: c");
  EXPECT_EQ(doc.Modified, 1);
}

// ---- characteristic-curve tables ---------------------------------------------------------------

class TableChoice : public ::testing::Test {
 protected:
  TableChoice() {
    // The directories have to exist before WriteTable puts files into them.
    for (const char* dir : {"calc", "calcbin"}) std::filesystem::create_directories(scope.File(dir));
    SetDirectory("Calc", scope.File("calc") + "/");
    SetDirectory("CalcBin", scope.File("calcbin") + "/");
    // The position in this list is what Choose takes. Entry 0 stands for no table, "missing" never
    // gets a file, and "broken" gets one that cannot be loaded.
    choice.Entries = {"", "curve", "upper", "missing", "broken"};
  }

  // A table whose input column is in "V" and whose output column, in "bar", maps raw 0..65535 to
  // -1..9 with the working range 0..8.
  void WriteTable(const std::string& dir, const std::string& file, const std::string& points) {
    // The data file shares the table file's name up to the first dot, so "upper.TAB" goes with
    // "upper.dat".
    const std::string stem = file.substr(0, file.find('.'));
    // A fatal check inside a helper leaves the helper but not the calling test, and it requires
    // the helper to return void.
    ASSERT_TRUE(ReplaceFileContents(scope.File(dir + "/" + file),
                                    "[Table]\nExt=dat\n"
                                    "Chan0=In,V,0,0,0,0,0,0, 0,0,0,0,0,0\n"
                                    "Chan1=Out,bar,0,0,0,0,0,0, 0,65535,-1,9,0,8\n"));
    ASSERT_TRUE(ReplaceFileContents(scope.File(dir + "/" + stem + ".dat"), points));
  }

  bool Choose(size_t entry) {
    // The selection is set first, as a user's click would do, and the call then acts on it. On
    // failure the call itself puts Selected back to 0.
    choice.Selected = entry;
    return AnalogInItemTableNameChange(doc, choice);
  }

  testing::SettingsScope scope;
  Document doc;
  AnalogInTableChoice choice;
};

TEST_F(TableChoice, TakesOverPointsUnitsAndScalesPreferringCalc) {
  // The same table name exists in both directories with different contents. Two points here
  // against three in "calc" let the point count show which file was read.
  WriteTable("calcbin", "curve.tab", "0 5\n1 6\n");
  WriteTable("calc", "curve.tab", "0 1\n1 4\n2 9\n");
  tTableData& table = choice.Table;
  // A nonzero value is planted so that the later check for 0 proves that taking over a table
  // resets it.
  table.Value1 = 7;
  ASSERT_TRUE(Choose(1));
  EXPECT_EQ(choice.Selected, 1u);
  EXPECT_STREQ(table.TableName.text(), "curve");
  ASSERT_EQ(table.Points.size(), 3u);
  EXPECT_EQ(table.Points[2].x, 2.0);
  EXPECT_EQ(table.Points[2].y, 9.0);
  EXPECT_STREQ(table.TableText1.text(), "V");
  EXPECT_STREQ(table.TableXUnit.text(), "bar");
  // The output scale as (curve value, raw value) pairs; the input column's mapping is invalid.
  EXPECT_EQ(std::vector<double>(table.TableScale2, table.TableScale2 + 4), (std::vector<double>{-1, 0, 9, 65535}));
  EXPECT_EQ(std::vector<double>(table.TableScale1, table.TableScale1 + 4), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(table.TableRange[0], 0.0);
  EXPECT_EQ(table.TableRange[1], 8.0);
  EXPECT_EQ(table.Value1, 0u);

  // A table only in "CalcBin" is found there, its extension matched without regard to case.
  WriteTable("calcbin", "upper.TAB", "0 0\n10 100\n");
  ASSERT_TRUE(Choose(2));
  EXPECT_STREQ(table.TableName.text(), "upper");
  ASSERT_EQ(table.Points.size(), 2u);
  EXPECT_EQ(table.Points[1].y, 100.0);
}

TEST_F(TableChoice, ATableThatCannotBeLoadedResetsTheChoiceOnly) {
  WriteTable("calc", "curve.tab", "0 1\n1 4\n");
  // Both rows have the input value 0, which leaves a single point, and a table with one point is
  // refused.
  WriteTable("calc", "broken.tab", "0 1\n0 2\n");  // one point only
  ASSERT_TRUE(Choose(1));
  // Entry 3 has no file and entry 4 has an unusable one. In both cases the selection falls back to
  // 0 while the table data still holds the earlier "curve".
  for (size_t entry : {size_t(3), size_t(4)}) {
    EXPECT_FALSE(Choose(entry)) << entry;
    EXPECT_EQ(choice.Selected, 0u);
    EXPECT_STREQ(choice.Table.TableName.text(), "curve");
    EXPECT_EQ(choice.Table.Points.size(), 2u);
  }
}

TEST_F(TableChoice, NoTableLeavesOnlyTheInputScale) {
  tTableData& table = choice.Table;
  WriteTable("calc", "curve.tab", "0 1\n1 4\n");
  ASSERT_TRUE(Choose(1));
  // The input scale is changed by hand so that its survival can be told apart from a reset to a
  // default.
  table.TableScale1[0] = 3.0;
  table.Value2 = 5;
  ASSERT_TRUE(Choose(0));
  EXPECT_TRUE(table.TableName.empty());
  EXPECT_TRUE(table.TableText1.empty());
  EXPECT_TRUE(table.TableXUnit.empty());
  EXPECT_TRUE(table.Points.empty());
  // Without a table the output scale falls back to the pairs (0, 0) and (1, 1), which map each
  // value to itself, and the range to 0..1.
  EXPECT_EQ(std::vector<double>(table.TableScale2, table.TableScale2 + 4), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(table.TableRange[0], 0.0);
  EXPECT_EQ(table.TableRange[1], 1.0);
  EXPECT_EQ(table.Value2, 0u);
  EXPECT_EQ(table.TableScale1[0], 3.0);
  // A choice beyond the box counts as no table.
  EXPECT_TRUE(Choose(9));
  EXPECT_TRUE(table.Points.empty());
}

TEST(Device, SetModifiedClearsTheProgrammingTimeAndMarksTheDocument) {
  tDevice alone;
  alone.LastProgramTime = 46000.5;
  // This device has no document behind it, so SetModified must manage without one and still clear
  // the time.
  alone.SetModified();
  EXPECT_EQ(alone.LastProgramTime, 0.0);

  Document document;
  auto owned = std::make_unique<tDevice>();
  tDevice* device = owned.get();
  document.AddChild(document.DevicesRoot(), "device", std::move(owned));
  device->Window = &document;
  device->LastProgramTime = 46000.5;
  ASSERT_EQ(document.Modified, 0);
  device->SetModified();
  EXPECT_EQ(device->LastProgramTime, 0.0);
  EXPECT_EQ(document.Modified, 1);
}

// A device in a document whose second analog channel has a node and sixteen sub-inputs.
struct MpxFixture {
  // The document owns the device and the channel node; the two pointers are borrowed from it.
  Document document;
  tDevice* device = nullptr;
  TreeNode* channelNode = nullptr;

  MpxFixture() {
    auto owned = std::make_unique<tDevice>();
    device = owned.get();
    device->Window = &document;
    TreeNode* deviceNode = document.AddChild(document.DevicesRoot(), "device", std::move(owned));
    device->Node = deviceNode;
    device->AnalogIn.SetSize(2);
    // The two lists run in parallel: the entry at index 1 holds the sub-inputs of the channel at
    // index 1. The entry at index 0 stays empty, which gives the tests a channel without
    // sub-inputs.
    device->AnalogInMpx.SetSize(2);
    device->AnalogInMpx[1].SetSize(16);
    tAnalogIn& channel = device->AnalogIn[1];
    // Update needs these links: the device to reach the sub-inputs, the position to pick the right
    // entry, and the node to hang the children on.
    channel.Device = device;
    channel.Position = 1;
    auto data = std::make_unique<tTreeNodeData>(NodeKind::AnalogIn, 0);
    data->SetItem(&channel);
    channelNode = document.AddChild(deviceNode, "AI2", std::move(data));
    channel.TreeNode = channelNode;
  }
};

TEST(InputItems, MultiplexerSwitchAddsAndRemovesSubInputNodes) {
  MpxFixture f;
  tAnalogIn& channel = f.device->AnalogIn[1];

  channel.MpxSignal = 1;
  // Setting MpxSignal changes no nodes by itself; the tree follows when Update runs.
  channel.Update();
  ASSERT_EQ(f.channelNode->ChildCount(), 16u);
  for (size_t i = 0; i < 16; ++i) {
    TreeNode* child = f.channelNode->Child(i);
    EXPECT_EQ(child->Kind(), NodeKind::AnalogIn);
    EXPECT_EQ(child->Data()->ItemAs<tAnalogIn>(), &f.device->AnalogInMpx[1][i]);
    // Each sub-input must know its node just as the node knows its sub-input.
    EXPECT_EQ(f.device->AnalogInMpx[1][i].TreeNode, child);
  }
  channel.Update();  // already there: nothing added
  EXPECT_EQ(f.channelNode->ChildCount(), 16u);

  channel.MpxSignal = 0;
  channel.Update();
  EXPECT_EQ(f.channelNode->ChildCount(), 0u);
  // Switching off deletes the nodes but keeps the sub-input records, so their node pointers must
  // be cleared or they would dangle.
  EXPECT_EQ(f.device->AnalogInMpx[1][0].TreeNode, nullptr);

  channel.MpxSignal = 1;
  channel.Update();
  EXPECT_EQ(f.channelNode->ChildCount(), 16u);
  // Switching on again attaches new nodes to the same records, in the same order.
  EXPECT_EQ(f.channelNode->Child(15)->Data()->ItemAs<tAnalogIn>(), &f.device->AnalogInMpx[1][15]);
}

TEST(InputItems, MultiplexerNodesNeedAChannelWithSubInputs) {
  MpxFixture f;
  // The first channel has no sub-inputs; a channel outside the list adds nothing either.
  tAnalogIn& first = f.device->AnalogIn[0];
  first.Device = f.device;
  // The first channel borrows the second channel's node, so any child added by mistake would show
  // up in the counts below.
  first.TreeNode = f.channelNode;
  first.MpxSignal = 1;
  first.Position = 0;
  first.Update();
  EXPECT_EQ(f.channelNode->ChildCount(), 0u);
  // Position 7 lies beyond both two-element lists, so Update has to check the range before it
  // indexes them.
  first.Position = 7;
  first.Update();
  EXPECT_EQ(f.channelNode->ChildCount(), 0u);
}

// Every item lives in exactly one container; the sanitizers report a double or missing free.
TEST(Device, DestroyingAFullDeviceThroughItsNodeFreesEveryItemOnce) {
  Document document;
  auto device = testing::BuildFullDevice();
  device->GPS.MessageList = std::make_unique<tStringList>(tStringList{"GGA", "RMC"});
  device->RS232.BaudrateList = std::make_unique<tStringList>(tStringList{"9600"});
  device->Display.ModeList->push_back("Text");
  device->CAN[0].Description.Name = tSimpleString("bus");
  // Inputs and Outputs hold addresses of items that live in other containers. They must not be
  // empty here, or the test could not show that destroying the device leaves those items to their
  // real owners.
  ASSERT_FALSE(device->Inputs.empty());
  ASSERT_FALSE(device->Outputs.empty());
  TreeNode* node = document.AddChild(document.DevicesRoot(), "device", std::move(device));
  // Ownership went to the node with the move above, so deleting the node destroys the device and
  // everything it holds.
  document.DeleteNode(node);
  EXPECT_EQ(document.DevicesRoot()->ChildCount(), 0u);
}

}  // namespace
}  // namespace qv
