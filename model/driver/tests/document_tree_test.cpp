// The configuration tree of a document whose device was made from a driver description: node
// kinds, parents, folder order and item references; the lookups; the port list refresh.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/document/recording_options.h"
#include "model/driver/device_port_list.h"
#include "model/measurement/measurement.h"
#include "testing/described_device.h"

namespace qv {
namespace {

using testing::DescribedDeviceMaker;

// The kind of the node each kind hangs on.
const std::map<int32_t, std::set<int32_t>> kParentKinds = {
    {2, {0}},   {3, {2}},   {4, {3}},   {5, {4, 5}}, {6, {3}},   {7, {6}},   {8, {3}},   {9, {8}},
    {10, {3}},  {11, {10}}, {12, {3}},  {13, {12}},  {14, {3}},  {15, {14}}, {16, {15}}, {17, {16}},
    {18, {14}}, {19, {18}}, {20, {19}}, {21, {3}},   {22, {21}}, {23, {3}},  {24, {23}}, {25, {3}},
    {26, {25}}, {27, {3}},  {28, {27}}, {29, {28}},  {30, {27}}, {31, {30}}, {32, {0}},  {33, {32}},
    {34, {33}}, {35, {3}},  {36, {35}}, {40, {3}},   {41, {3}},  {42, {41}}, {43, {3}},  {44, {43}},
    {45, {3}},  {46, {45}},
};

// Kinds whose item reference is a position in a list rather than a record.
bool RefersByIndex(int32_t kind) {
  // For these kinds the test expects ItemIndex() to equal the node's position among its siblings.
  // RefersToNothing is asked first, so a kind must not be in both groups.
  return kind == NodeKind::Calc || kind == NodeKind::SignalGroup || kind == NodeKind::Measurement ||
         kind == NodeKind::CANInFrame || kind == NodeKind::CANIn || kind == NodeKind::CANOutFrame ||
         kind == NodeKind::CANOut;
}

// Kinds that stand for no record.
bool RefersToNothing(int32_t kind) {
  // Device is listed although its node does carry data: that data is the device itself, and the
  // test below exempts it from the check for an Item of 0.
  switch (kind) {
    case NodeKind::Devices: case NodeKind::AnalogInFolder: case NodeKind::AnalogOutFolder:
    case NodeKind::DigitalInFolder: case NodeKind::DigitalOutFolder: case NodeKind::PortOutFolder:
    case NodeKind::RecordingFolder: case NodeKind::Measurements: case NodeKind::LogicInFolder:
    case NodeKind::LogicOutFolder: case NodeKind::Device:
      return true;
    default:
      return false;
  }
}

// Appends a node and then its whole subtree, parents before children. The vector is not cleared,
// so calls for several roots can gather into one list; the pointers stay owned by the tree.
void Walk(const TreeNode* node, std::vector<const TreeNode*>& out) {
  out.push_back(node);
  for (size_t i = 0; i < node->ChildCount(); ++i) Walk(node->Child(i), out);
}

// Gives each test a fresh document with one described device and two measurements, so a test may
// change either without affecting the next.
class DocumentTree : public ::testing::Test {
 protected:
  void SetUp() override {
    device = maker.Add(doc);
    // A fatal failure here keeps the test body from running, so the bodies can use device without
    // checking it; maker.error tells why the description was refused.
    ASSERT_NE(device, nullptr) << maker.error;
    // Two measurements are needed by the lookup test, where positions 0 and 1 must exist and 2
    // must be the first one past the end.
    doc.AddMeasurement(2);
    doc.AddMeasurement(1);
  }
  // Devices and measurements hang on two separate roots, so both have to be walked to meet all the
  // kinds.
  std::vector<const TreeNode*> Nodes() const {
    std::vector<const TreeNode*> nodes;
    Walk(doc.DevicesRoot(), nodes);
    Walk(doc.MeasurementsRoot(), nodes);
    return nodes;
  }

  DescribedDeviceMaker maker;
  Document doc;
  // Borrowed from what maker.Add returns; the fixture does not delete it.
  tDevice* device = nullptr;
};

// Checks each node against the parent table and its item reference, and gathers the kinds met, so
// the final comparison can tell whether the described device exercises them all.
TEST_F(DocumentTree, EveryKindHangsOnItsParentKind) {
  std::set<int32_t> seen;
  for (const TreeNode* node : Nodes()) {
    const int32_t kind = node->Kind();
    // Names the node in each failure message; without it a failure inside the loop would not show
    // which node was wrong.
    SCOPED_TRACE(node->Caption() + " kind " + std::to_string(kind));
    seen.insert(kind);
    // Must come before the at() below, which throws for a kind missing from the table.
    ASSERT_TRUE(kParentKinds.count(kind));
    // A root has no parent and counts as parent kind 0, which the table allows for kinds 2 and 32
    // only. Kind 5 alone has two possible parents, 4 and 5, so it may nest in itself.
    EXPECT_TRUE(kParentKinds.at(kind).count(node->Parent() ? node->Parent()->Kind() : 0));
    const tTreeNodeData* data = node->Data();
    // Only the data of devices and measurements links back to its node. Data is used without a
    // null check, so every node in both trees is expected to have some.
    if (kind == NodeKind::Device || kind == NodeKind::Measurement) {
      EXPECT_EQ(data->Node, node);
    } else {
      EXPECT_EQ(data->Node, nullptr);
    }
    if (RefersToNothing(kind)) {
      if (kind != NodeKind::Device) {
        EXPECT_EQ(data->Item, 0u);
      }
    } else if (RefersByIndex(kind)) {
      // The stored position must match the node's place under its parent: the third child has to
      // hold 2. Reordering nodes without updating their data breaks this.
      EXPECT_EQ(data->ItemIndex(), node->Index());
    } else {
      EXPECT_NE(data->Item, 0u);
    }
  }
  // Every kind a tree can hold is there: 2 to 46 but 37, 38 and 39.
  std::set<int32_t> expected;
  // The range 2 to 46 has 45 numbers, and leaving out three gives 42 kinds, the same as the
  // table's entries. Comparing whole sets reports missing kinds as well as unexpected ones.
  for (int32_t k = 2; k <= 46; ++k) {
    if (k < 37 || k > 39) expected.insert(k);
  }
  EXPECT_EQ(seen, expected);
}

// The positions fixed here are used by number in the other tests: 0 is "Analog Input", 5 is
// "CAN1", 8 is "Calculation" and 16 is "Signal Groups". A folder inserted among them shifts those
// indexes.
TEST_F(DocumentTree, DeviceFoldersStandInTheirOrder) {
  const TreeNode* device_node = device->Node;
  ASSERT_NE(device_node, nullptr);
  std::vector<std::string> order;
  for (size_t i = 0; i < device_node->ChildCount(); ++i) order.push_back(device_node->Child(i)->Caption());
  const std::vector<std::string> expected = {
      "Analog Input", "Digital Input", "GPS", "Serial Input", "Logic Input", "CAN1", "CAN2", "LIN",
      "Calculation", "Analog Output", "Digital Output", "Logic Output", "Port Output", "Clutch Events",
      "Display", "Recording", "Signal Groups"};
  EXPECT_EQ(order, expected);

  // Buses are looked up by caption, so this part does not depend on their position in the list
  // above.
  for (const char* bus : {"CAN1", "CAN2", "LIN"}) {
    const TreeNode* bus_node = nullptr;
    for (size_t i = 0; i < device_node->ChildCount(); ++i) {
      if (device_node->Child(i)->Caption() == bus) bus_node = device_node->Child(i);
    }
    // These checks are fatal because the lines after them dereference the node and take its
    // children 0 and 1.
    ASSERT_NE(bus_node, nullptr);
    ASSERT_EQ(bus_node->ChildCount(), 2u);
    EXPECT_EQ(bus_node->Child(0)->Caption(), "Input");
    EXPECT_EQ(bus_node->Child(1)->Caption(), "Output");
  }
  // Position 15 is "Recording" in the expected list above.
  const TreeNode* recording = device_node->Child(15);
  ASSERT_EQ(recording->ChildCount(), 2u);
  EXPECT_EQ(recording->Child(0)->Caption(), "Memory");
  EXPECT_EQ(recording->Child(1)->Caption(), "Control");
  ASSERT_EQ(recording->Child(0)->ChildCount(), 2u);
  EXPECT_EQ(recording->Child(0)->Child(0)->Caption(), "Fast Cycle");
  EXPECT_EQ(recording->Child(0)->Child(1)->Caption(), "Slow Cycle");
}

// Covers the caption forms: a label with a name as "AI1: oil", a label alone as "AI2", and a GPS
// value with the "<AutoCalc>" mark in front.
TEST_F(DocumentTree, ItemNodesCarryTheirCaptions) {
  const TreeNode* device_node = device->Node;
  const TreeNode* analog = device_node->Child(0);
  EXPECT_EQ(analog->Child(0)->Caption(), "AI1: oil");
  ASSERT_EQ(analog->Child(0)->ChildCount(), 16u);  // the multiplexed sub-inputs
  // Sub-inputs are numbered from one in the caption, so child 2 is "AI1.3".
  EXPECT_EQ(analog->Child(0)->Child(2)->Caption(), "AI1.3");
  EXPECT_EQ(analog->Child(1)->Caption(), "AI2");
  EXPECT_EQ(device_node->Child(1)->Child(0)->Caption(), "DI1: speed");
  const TreeNode* gps = device_node->Child(2);
  EXPECT_EQ(gps->Child(0)->Caption(), "Speed");
  EXPECT_EQ(gps->Child(1)->Caption(), "<AutoCalc> Heading");
  const TreeNode* calcs = device_node->Child(8);
  ASSERT_EQ(calcs->ChildCount(), 2u);
  // Calculations count from one too: child 1 is "F2".
  EXPECT_EQ(calcs->Child(1)->Caption(), "F2");
  EXPECT_EQ(device_node->Child(16)->Child(0)->Caption(), "SG1");
}

TEST_F(DocumentTree, Lookups) {
  EXPECT_EQ(doc.GetFirstDevice(), device);
  // The path runs through CAN1, its "Input" folder, the first frame and that frame's second
  // signal, so the lookup starts four levels below the device's node.
  const TreeNode* deep = device->Node->Child(5)->Child(0)->Child(0)->Child(1);  // a CAN signal
  EXPECT_EQ(doc.GetDevice(const_cast<TreeNode*>(deep)), device);
  EXPECT_EQ(doc.GetDevice(nullptr), nullptr);
  // A node in the device branch belongs to no measurement, so the answer is null and not the
  // nearest or first one.
  EXPECT_EQ(doc.GetMeasurement(const_cast<TreeNode*>(deep)), nullptr);

  tMeasurementNode* first = doc.GetFirstMeasurement();
  ASSERT_NE(first, nullptr);
  TreeNode* second_node = doc.MeasurementsRoot()->Child(1);
  auto* second = dynamic_cast<tMeasurementNode*>(second_node->Data());
  EXPECT_EQ(doc.GetMeasurement(second_node->Child(0)), second);
  struct Case {
    int n;
    tMeasurementNode* expected;
  };
  // Positions below zero are treated as 0 and give the first measurement, while those past the end
  // give null: with two measurements, -5 yields the first and 2 yields nothing.
  for (const Case& c : {Case{-5, first}, Case{0, first}, Case{1, second}, Case{2, nullptr}, Case{99, nullptr}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(doc.GetMeasurementByIndex(c.n), c.expected);
  }
  EXPECT_EQ(doc.GetMeasurementIndex(first), 0);
  EXPECT_EQ(doc.GetMeasurementIndex(second), 1);
  EXPECT_EQ(doc.GetMeasurementIndex(nullptr), -1);
  // Exists outside the document, so it shows that a measurement which was not added is reported as
  // -1, just like null.
  tMeasurementNode stranger;
  EXPECT_EQ(doc.GetMeasurementIndex(&stranger), -1);

  // A document holding only its two roots.
  Document empty;
  EXPECT_EQ(empty.GetFirstDevice(), nullptr);
  EXPECT_EQ(empty.GetFirstMeasurement(), nullptr);
  EXPECT_EQ(empty.GetMeasurementByIndex(0), nullptr);
  // Here first is a real measurement, but of another document, so the index must still be -1.
  EXPECT_EQ(empty.GetMeasurementIndex(first), -1);
}

// Both checks pass the same arguments, and only the selection changes between them, so the
// different answers show that the device is taken from the selected node.
TEST_F(DocumentTree, CalcSourceCheckUsesTheSelectedNodesDevice) {
  // The mode is changed before UpdateInputList runs, so the list is refreshed with the new mode in
  // place.
  device->DigitalIn[0].Mode = 2;  // "speed" counts a quadrature signal
  device->UpdateInputList();
  // Without a selection there is no device whose digital inputs could serve.
  EXPECT_FALSE(doc.IsValidCalcSource(device->Calc, 1, "speed", 24, 1));
  // Child 8 is the "Calculation" folder and its child 1 is "F2".
  doc.Select(device->Node->Child(8)->Child(1));
  EXPECT_TRUE(doc.IsValidCalcSource(device->Calc, 1, "speed", 24, 1));
}

TEST(DocumentOptions, ADocumentStartsFromTheProgramsRecordingOptions) {
  // The options are global to the program, so they are put back at the end for later tests. Keep
  // the checks in between non-fatal: an ASSERT that failed would return before the restore.
  const tOnlineRecordingOptions saved = OnlineRecordingOptions;
  OnlineRecordingOptions.MaxDuration = 12.5;
  OnlineRecordingOptions.UseRingBuffer = false;
  Document doc;
  EXPECT_EQ(doc.RecordingOptions, OnlineRecordingOptions);
  OnlineRecordingOptions.MaxSize = 7;  // later changes belong to documents opened later
  // The 1000 is the value MaxSize had when the document was opened; seeing 7 here would mean that
  // the document shares the global options instead of holding its own.
  EXPECT_EQ(doc.RecordingOptions.MaxSize, 1000u);
  OnlineRecordingOptions = saved;
}

// ---- port list ----------------------------------------------------------------------------------

class ListBox : public PortListControl {
 public:
  // Gives the chosen item, or the separate text when the index is -1 or outside the list, so an
  // index left over from a longer list does no harm.
  std::string Text() const override { return index >= 0 && index < Count() ? items[size_t(index)] : text; }
  int ItemIndex() const override { return index; }
  void SetItemIndex(int i) override { index = i; }
  int Count() const override { return static_cast<int>(items.size()); }
  // Clearing also drops the selection, so code that refills the list has to set the index again.
  void Clear() override { items.clear(), index = -1; }
  void Add(const std::string& item) override { items.push_back(item); }
  // What the user chose.
  void Choose(const std::string& item) {
    // If the item is absent the earlier selection stays, and among equal items the last one is
    // chosen.
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] == item) index = static_cast<int>(i);
    }
  }
  std::vector<std::string> items;
  int index = -1;
  std::string text;
};

class PortList : public DocumentTree {
 protected:
  void SetUp() override {
    // Must run first, since the selection at the end of this method needs the device made there.
    DocumentTree::SetUp();
    // A second driver whose loggers may stand for the first one's configurations, and an unrelated one.
    maker.client.AddDriverText(maker.scratch.File("newer.dat"),
                               "[Info]\nId=EVERY200\nCompatible=EVERY100\n[English]\nShortName=E2\nLongName=E2\n");
    maker.client.AddDriverText(maker.scratch.File("other.dat"),
                               "[Info]\nId=OTHER\n[English]\nShortName=O\nLongName=O\n");
    // Read only after both driver texts have been added, so that the list includes them.
    maker.drivers.ReadDriverList();
    // Selects an analog input and not the device's node itself, so the refresh has to find the
    // device from a node below it.
    doc.Select(device->Node->Child(0)->Child(1));
  }
  // The driver list is brought up to date first because the port box is filled from it. No
  // reported configuration is passed, so this counts as a refresh that is no notification.
  void Refresh() {
    maker.drivers.UpdateDeviceList();
    UpdateDevicePortList(doc, maker.drivers, &port_box);
  }
  ListBox port_box;
};

TEST_F(PortList, OffersOfflineAndTheCompatiblePorts) {
  maker.client.Connect("/dev/ttyS0", 1);
  maker.client.Connect("/dev/ttyS1", 3);  // OTHER
  maker.client.Connect("/dev/ttyUSB0", 2);  // EVERY200
  device->LastProgramTime = 46000.5;
  Refresh();
  // "offline" comes first, and the port of the unrelated driver is left out although a logger is
  // connected there.
  EXPECT_EQ(port_box.items, (std::vector<std::string>{"offline", "/dev/ttyS0", "/dev/ttyUSB0"}));
  EXPECT_EQ(port_box.index, 0);
  // The time set before the refresh was not zero, so this shows that an ordinary refresh marks the
  // device as not programmed.
  EXPECT_EQ(device->LastProgramTime, 0.0);
}

// A notification names the configuration it reports: one the programming read its devices from
// (its own search's, handled late) leaves the device programmed; any other, or a refresh that is no
// notification, has it programmed afresh.
TEST_F(PortList, OnlyANotificationOfTheConfigurationProgrammedKeepsTheDeviceProgrammed) {
  maker.client.Connect("/dev/ttyS0", 1);
  maker.client.config_handle = 7;
  maker.drivers.UpdateDeviceList();
  const struct {
    // In the last case both handles are 0 and yet the device is not kept: 0 stands for no
    // configuration, so equality alone is not enough.
    uint32_t programmed, reported;
    bool kept;
  } cases[] = {{7, 7, true}, {7, 8, false}, {7, 0, false}, {0, 7, false}, {0, 0, false}};
  for (const auto& c : cases) {
    // Set again in each round, because a round that does not keep the device leaves the time at 0.
    device->LastProgramTime = 46000.5;
    device->LastProgramConfig = c.programmed;
    UpdateDevicePortList(doc, maker.drivers, &port_box, nullptr, c.reported);
    EXPECT_EQ(device->LastProgramTime != 0.0, c.kept) << c.programmed << " reported " << c.reported;
  }
}

// Follows one port through being chosen, lost, remembered and found again. The steps build on each
// other, so their order matters.
TEST_F(PortList, ARememberedPortIsSelectedAgainWhenItReconnects) {
  maker.client.Connect("/dev/ttyS0", 1);
  Refresh();
  port_box.Choose("/dev/ttyS0");

  maker.client.UpdatePort("/dev/ttyS0");  // the logger is gone
  Refresh();
  EXPECT_EQ(port_box.items, std::vector<std::string>{"offline"});
  EXPECT_EQ(port_box.index, 0);
  // The box now shows "offline", so the document's LastPortName is what carries the choice across
  // the gap.
  EXPECT_EQ(doc.LastPortName, "/dev/ttyS0");
  Refresh();  // "offline" shown: the port stays remembered
  EXPECT_EQ(doc.LastPortName, "/dev/ttyS0");

  maker.client.Connect("/dev/ttyS0", 1);
  Refresh();
  EXPECT_EQ(port_box.items, (std::vector<std::string>{"offline", "/dev/ttyS0"}));
  EXPECT_EQ(port_box.index, 1);

  // Choosing "offline" on purpose keeps it when nothing changes... until the port comes back.
  port_box.index = 0;
  // A further port changes the list, and the selection is expected back at index 1, where the
  // remembered /dev/ttyS0 stood before.
  maker.client.Connect("/dev/ttyS9", 1);
  Refresh();
  EXPECT_EQ(port_box.index, 1);
}

TEST_F(PortList, WithoutADeviceSelectedOnlyTheImportListFollows) {
  maker.client.Connect("/dev/ttyS0", 1);
  // A marker entry that a refresh would replace, so finding it unchanged proves that the port box
  // was left alone.
  port_box.items = {"untouched"};
  port_box.index = 0;
  // The measurements root belongs to no device, so the refresh has no device whose ports it could
  // offer.
  doc.Select(doc.MeasurementsRoot());
  maker.drivers.UpdateDeviceList();
  ListBox import_list;
  import_list.items = {"stale"};
  import_list.index = 0;
  UpdateDevicePortList(doc, maker.drivers, &port_box, &import_list);
  EXPECT_EQ(port_box.items, std::vector<std::string>{"untouched"});
  // The import list takes all the lines of the driver list unfiltered, and its old selection is
  // dropped rather than carried over to an unrelated entry.
  EXPECT_EQ(import_list.items, maker.drivers.Lines);
  EXPECT_EQ(import_list.index, -1);
}

}  // namespace
}  // namespace qv
