/*
 * Compares the captions of tree nodes with the records behind them, using a document that holds
 * one device. Most nodes point straight at their record, while calculations and signal groups
 * carry just an index into the list that their parent folder points at. Captions do not follow a
 * change to a record by themselves: a test changes the record, calls one of the document's update
 * methods and then reads the node. Where no caption can be derived, because of the kind, a missing
 * record or an index out of range, the node keeps the text it had.
 */
#include "model/document/node_captions.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"

namespace qv {
namespace {

// The node data refers to the item by a bare pointer. The tests pass local records, which
// therefore have to outlive any caption update of the node.
std::unique_ptr<tTreeNodeData> ItemData(int32_t kind, const void* item) {
  auto data = std::make_unique<tTreeNodeData>(kind, 0);
  data->SetItem(item);
  return data;
}

// Supplies a device node to hang other nodes on. The tree owns the device; the plain pointer lets
// tests change its lists directly.
class NodeCaptions : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<tDevice>();
    device = owned.get();
    device_node = doc.AddChild(doc.DevicesRoot(), "Logger", std::move(owned));
  }
  // A node for the item under a folder of the device, captioned by the document.
  std::string Caption(int32_t kind, const void* item) {
    // Each call adds a new node, so no result carries over from an earlier call with the same
    // record. The text "given" survives if the update finds no caption to set.
    TreeNode* node = doc.AddChild(device_node, "given", ItemData(kind, item));
    doc.UpdateNodeCaption(node);
    return node->Caption();
  }
  template <typename Item>
  static void Set(Item& item, const char* label, const char* name) {
    item.Label = tSimpleString(label);
    item.Name = tSimpleString(name);
  }

  Document doc;
  tDevice* device = nullptr;
  TreeNode* device_node = nullptr;
};

TEST_F(NodeCaptions, InputsShowLabelAndName) {
  tAnalogIn analog;
  Set(analog, "AI1", "");
  // A table name alone adds nothing while the channel itself has no name.
  analog.Table.TableName = tSimpleString("oil");
  EXPECT_EQ(Caption(NodeKind::AnalogIn, &analog), "AI1");  // no name: label alone, table or not
  Set(analog, "AI1", "p");
  // The table name switches the second part on, but its text comes from TableInput.Name: label
  // "AI1", name "p" and table input "p_tab" give "AI1: p / p_tab", and "oil" does not appear.
  analog.TableInput.Name = tSimpleString("p_tab");
  EXPECT_EQ(Caption(NodeKind::AnalogIn, &analog), "AI1: p / p_tab");
  // With the table still named, an empty TableInput.Name leaves the separator standing, so the
  // caption ends in " / ". Clearing the table name is what removes it.
  analog.TableInput.Name = tSimpleString();
  EXPECT_EQ(Caption(NodeKind::AnalogIn, &analog), "AI1: p / ");
  analog.Table.TableName = tSimpleString();
  EXPECT_EQ(Caption(NodeKind::AnalogIn, &analog), "AI1: p");

  tDigitalIn digital;
  Set(digital, "DI2", "speed");
  EXPECT_EQ(Caption(NodeKind::DigitalIn, &digital), "DI2: speed");
  tRS232In serial;
  Set(serial, "SI1", "");
  EXPECT_EQ(Caption(NodeKind::SerialIn, &serial), "SI1");
  tLogicIn logic;
  Set(logic, "LI3", "door");
  EXPECT_EQ(Caption(NodeKind::LogicIn, &logic), "LI3: door");

  tGPSIn gps;
  Set(gps, "Heading", "");
  // 255 and 256 are the two sides of the limit: the mark appears at 256. It goes before the label,
  // and the name is still appended after it.
  gps.GpsValueId = 255;
  EXPECT_EQ(Caption(NodeKind::GPSIn, &gps), "Heading");
  gps.GpsValueId = 256;
  EXPECT_EQ(Caption(NodeKind::GPSIn, &gps), "<AutoCalc> Heading");
  Set(gps, "Heading", "dir");
  EXPECT_EQ(Caption(NodeKind::GPSIn, &gps), "<AutoCalc> Heading: dir");
}

TEST_F(NodeCaptions, MultiplexedSubInputBelowItsChannel) {
  tAnalogIn channel, sub;
  Set(channel, "AI1", "");
  Set(sub, "AI1.2", "slot");
  TreeNode* channel_node = doc.AddChild(device_node, "", ItemData(NodeKind::AnalogIn, &channel));
  // Parent and child have the same kind, so the kind does not tell them apart; each caption comes
  // from the node's own record. One subtree update covers both levels.
  TreeNode* sub_node = doc.AddChild(channel_node, "", ItemData(NodeKind::AnalogIn, &sub));
  doc.UpdateSubtreeCaptions(channel_node);
  EXPECT_EQ(channel_node->Caption(), "AI1");
  EXPECT_EQ(sub_node->Caption(), "AI1.2: slot");
}

// Outputs follow the pattern of inputs with Source in the place of the name: an empty source
// leaves the label alone, without a colon.
TEST_F(NodeCaptions, OutputsShowLabelAndSource) {
  tAnalogOut analog;
  analog.Label = tSimpleString("AO1");
  EXPECT_EQ(Caption(NodeKind::AnalogOut, &analog), "AO1");
  analog.Source = tSimpleString("oil");
  EXPECT_EQ(Caption(NodeKind::AnalogOut, &analog), "AO1: oil");
  tDigitalOut digital;
  digital.Label = tSimpleString("DO2");
  digital.Source = tSimpleString("speed");
  EXPECT_EQ(Caption(NodeKind::DigitalOut, &digital), "DO2: speed");
  tPortOut port;
  port.Label = tSimpleString("PO1");
  EXPECT_EQ(Caption(NodeKind::PortOut, &port), "PO1");
  tLogicOut logic;
  logic.Label = tSimpleString("LO1");
  logic.Source = tSimpleString("x");
  EXPECT_EQ(Caption(NodeKind::LogicOut, &logic), "LO1: x");
}

TEST_F(NodeCaptions, DisplayLinesByMode) {
  struct Case {
    uint32_t mode;
    const char* text;
    const char* source;
    const char* caption;
  };
  // Mode 1 shows the text, modes 2 and 5 the text and the source in brackets, and 6 to 11 a fixed
  // wording that ignores both. Mode 0 and values from 12 up leave the label alone. Empty strings
  // do not drop the punctuation: mode 5 yields "D1.1: " followed by " []", hence the two spaces.
  const Case cases[] = {
      {0, "hello", "oil", "D1.1"},
      {1, "hello", "oil", "D1.1: hello"},
      {1, "", "", "D1.1: "},
      {2, "T", "oil", "D1.1: T [oil]"},
      {5, "", "", "D1.1:  []"},
      {6, "x", "", "D1.1: CPU Load"},
      {7, "", "", "D1.1: Sample Rate"},
      {8, "", "", "D1.1: Memory Usage"},
      {9, "", "", "D1.1: Memory Block"},
      {10, "", "", "D1.1: Date"},
      {11, "", "", "D1.1: Time"},
      {12, "x", "y", "D1.1"},
      {0xFFFFFFFFu, "x", "y", "D1.1"},
  };
  for (const Case& c : cases) {
    // Names the mode in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.mode);
    tDisplayItem item;
    item.Label = tSimpleString("D1.1");
    item.Mode = c.mode;
    item.Text = tSimpleString(c.text);
    item.Source = tSimpleString(c.source);
    EXPECT_EQ(Caption(NodeKind::DisplayItem, &item), c.caption);
  }
}

TEST_F(NodeCaptions, CalculationsAndSignalGroupsThroughTheirFolders) {
  // The folder points at the list object itself and not at its elements, so resizing the list
  // afterwards does not invalidate the pointer.
  TreeNode* calcs = doc.AddChild(device_node, "Calculation", ItemData(NodeKind::CalculationFolder, &device->Calc));
  device->Calc.resize(3);
  // Operation 20 is captioned as a procedure; 3 and 25 show the calculation's name.
  const uint32_t operations[] = {3, 20, 25};
  for (uint32_t i = 0; i < 3; ++i) {
    device->Calc[i].Name = tSimpleString(("f" + std::to_string(i)).c_str());
    device->Calc[i].Operation = operations[i];
    doc.AddChild(calcs, "", std::make_unique<tTreeNodeData>(NodeKind::Calc, i));
  }
  // Numbers the children by position and rebuilds their captions, which start out empty. Indexes
  // count from 0 and captions from 1, so index 0 becomes "F1". The folder's own caption is not
  // touched.
  doc.RenumberChildNodes(calcs);
  EXPECT_EQ(calcs->Child(0)->Caption(), "F1: f0");
  EXPECT_EQ(calcs->Child(1)->Caption(), "F2: <Procedure>");  // a procedure, whatever its name
  EXPECT_EQ(calcs->Child(2)->Caption(), "F3: f2");          // 25 is no operation at all
  EXPECT_EQ(calcs->Caption(), "Calculation");

  // The second of three removed: the rest become F1 and F2 with indexes 0 and 1.
  ASSERT_TRUE(doc.DeleteItem(calcs->Child(1), false));
  ASSERT_EQ(calcs->ChildCount(), 2u);
  EXPECT_EQ(calcs->Child(0)->Caption(), "F1: f0");
  EXPECT_EQ(calcs->Child(1)->Caption(), "F2: f2");
  // The index in the node and the Position in the record are separate values, and both have to
  // follow the removal: "f2" moves from 2 to 1 in each.
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(calcs->Child(i)->Data()->ItemIndex(), i);
    EXPECT_EQ(device->Calc[i].Position, i);
  }

  // An index beyond the list leaves the caption as it is.
  TreeNode* stray = doc.AddChild(calcs, "kept", std::make_unique<tTreeNodeData>(NodeKind::Calc, 7));
  doc.UpdateNodeCaption(stray);
  EXPECT_EQ(stray->Caption(), "kept");

  TreeNode* groups = doc.AddChild(device_node, "Signal Groups", ItemData(NodeKind::SignalGroupFolder, &device->SignalGroups));
  device->SignalGroups.resize(2);
  device->SignalGroups[1].Name = tSimpleString("engine");
  // These nodes have no record pointer; the index is looked up in the list of the parent folder.
  // The first group has no name and so shows just its number.
  for (uint32_t i = 0; i < 2; ++i) doc.AddChild(groups, "", std::make_unique<tTreeNodeData>(NodeKind::SignalGroup, i));
  doc.UpdateSubtreeCaptions(groups);
  EXPECT_EQ(groups->Child(0)->Caption(), "SG1");
  EXPECT_EQ(groups->Child(1)->Caption(), "SG2: engine");
}

TEST_F(NodeCaptions, GPSFolderRefreshesItsItemsOnly) {
  TreeNode* gps = doc.AddChild(device_node, "GPS", ItemData(NodeKind::GPS, &device->GPS));
  tGPSIn in;
  Set(in, "Speed", "v");
  in.GpsValueId = 1;
  TreeNode* item = doc.AddChild(gps, "old", ItemData(NodeKind::GPSIn, &in));
  // Unlike calculations, these children point at their records, yet renumbering the folder
  // refreshes their captions as well and sets each record's position.
  doc.RenumberChildNodes(gps);
  EXPECT_EQ(item->Caption(), "Speed: v");
  EXPECT_EQ(in.Position, 0u);
  // Other kinds, null and data-less nodes are left alone.
  doc.RenumberChildNodes(nullptr);
  doc.UpdateNodeCaption(nullptr);
}

TEST_F(NodeCaptions, MeasurementsAndTheirSignals) {
  TreeNode* m = doc.AddMeasurement(10);
  tMeasurementNode* measurement = doc.GetMeasurement(m);
  EXPECT_EQ(m->Caption(), "M1");
  // Setting names on the records leaves the captions as they are until the subtree is updated.
  // Index 9 is the tenth signal, hence "S10".
  measurement->Signals[9].Name = "Speed";
  measurement->Name = "run";
  doc.UpdateSubtreeCaptions(m);
  EXPECT_EQ(m->Caption(), "M1: run");
  EXPECT_EQ(m->Child(9)->Caption(), "S10: Speed");
}

TEST_F(NodeCaptions, FoldersDevicesBusesAndTriggersKeepTheirCaptions) {
  const int32_t kinds[] = {NodeKind::AnalogInFolder, NodeKind::Bus, NodeKind::Control, NodeKind::Trigger,
                           NodeKind::MemoryCycle, NodeKind::CANInFrame, NodeKind::CANIn};
  // The record has a label so that a caption built from it would differ from "given". One trigger
  // record stands in for all kinds, which works because none of them reads it; a kind that gains a
  // caption rule needs a record of its own type.
  tTriggerItem trigger;
  trigger.Label = tSimpleString("T1");
  for (int32_t kind : kinds) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(Caption(kind, &trigger), "given");
  }
  doc.UpdateNodeCaption(device_node);
  EXPECT_EQ(device_node->Caption(), "Logger");
  // An item node whose record is not set keeps its caption.
  EXPECT_EQ(Caption(NodeKind::AnalogIn, nullptr), "given");
  // An empty result means that no caption is derived, which is different from an empty caption.
  EXPECT_FALSE(ItemNodeCaption(*doc.DevicesRoot()).has_value());
}

}  // namespace
}  // namespace qv
