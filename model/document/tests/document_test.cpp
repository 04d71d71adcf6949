/*
 * Checks the document's node tree through the calls that build, relabel and delete it. Device
 * branches are put together by hand with AddChild, while AddMeasurement makes the node, the record
 * behind it and its signal nodes in one call. Nodes own their data objects, so tests keep raw
 * pointers only to look at them. Where freeing order matters, the data writes to a log that is
 * declared before the document and read after the document's scope has closed.
 */
#include "model/document/document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/measurement/measurement.h"
#include "testing/scratch_directory.h"

namespace {

using namespace qv;

// Node data that records its own destruction, to show that every data object is freed exactly
// once and children before their parents.
struct DestructionLog {
  std::vector<std::string> destroyed;
};

// Holds the log by reference, so the log must outlive each node that carries this data. The name
// is recorded in the derived destructor, while name_ is still alive, and the entry therefore marks
// the moment the owning node lets go of its data.
class LoggedData : public tTreeNodeData {
 public:
  LoggedData(DestructionLog& log, int32_t kind, std::string name)
      : tTreeNodeData(kind, 0), log_(log), name_(std::move(name)) {}
  ~LoggedData() override { log_.destroyed.push_back(name_); }

 private:
  DestructionLog& log_;
  std::string name_;
};

// Makes plain node data with just a kind and an item word, for nodes that need no record of their
// own. The item word can serve as an index, as the calculation nodes below use it.
std::unique_ptr<tTreeNodeData> Data(int32_t kind, uintptr_t item = 0) {
  return std::make_unique<tTreeNodeData>(kind, item);
}

TEST(Document, StartsWithBothRootsAndNoFile) {
  Document doc;
  EXPECT_EQ(doc.DevicesRoot()->Caption(), "Devices");
  EXPECT_EQ(doc.DevicesRoot()->Kind(), NodeKind::Devices);
  EXPECT_EQ(doc.MeasurementsRoot()->Caption(), "Measurement Blocks");
  EXPECT_EQ(doc.MeasurementsRoot()->Kind(), NodeKind::Measurements);
  EXPECT_TRUE(doc.Untitled);
  EXPECT_EQ(doc.Modified, 0);
  EXPECT_EQ(doc.FileName, "");
  EXPECT_EQ(doc.GetFirstDevice(), nullptr);
  EXPECT_EQ(doc.GetFirstMeasurement(), nullptr);
}

TEST(Document, DeletingFreesEveryDataObjectOnceChildrenFirst) {
  DestructionLog log;
  {
    Document doc;
    TreeNode* device = doc.AddChild(doc.DevicesRoot(), "Logger", std::make_unique<LoggedData>(log, 3, "device"));
    TreeNode* folder = doc.AddChild(device, "", std::make_unique<LoggedData>(log, 4, "folder"));
    doc.AddChild(folder, "AI1", std::make_unique<LoggedData>(log, 5, "ai1"));
    doc.AddChild(folder, "AI2", std::make_unique<LoggedData>(log, 5, "ai2"));
    doc.AddChild(doc.DevicesRoot(), "Other", std::make_unique<LoggedData>(log, 3, "other"));
    // The selected node is AI2, two levels below the node deleted next, so the selection has to be
    // cleared for a whole subtree and not only for the deleted node itself.
    doc.Select(folder->Child(1));

    doc.DeleteNode(device);
    // Siblings go last to first, and a parent follows its children: ai2, ai1, folder, then device.
    EXPECT_EQ(log.destroyed, (std::vector<std::string>{"ai2", "ai1", "folder", "device"}));
    EXPECT_EQ(doc.Selected(), nullptr);
    ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 1u);
    EXPECT_EQ(doc.DevicesRoot()->Child(0)->Caption(), "Other");

    // A root keeps itself and loses its children.
    doc.DeleteNode(doc.DevicesRoot());
    EXPECT_EQ(doc.DevicesRoot()->ChildCount(), 0u);
    EXPECT_EQ(doc.DevicesRoot()->Kind(), NodeKind::Devices);
    // Four entries from the Logger branch plus "other" make five; the root's own data is not
    // logged.
    EXPECT_EQ(log.destroyed.size(), 5u);

    doc.AddChild(doc.DevicesRoot(), "Left", std::make_unique<LoggedData>(log, 3, "left"));
  }
  // The document frees what is left when it goes.
  EXPECT_EQ(log.destroyed.size(), 6u);
  EXPECT_EQ(log.destroyed.back(), "left");
}

TEST(Document, GoingAwayRemovesItsTemporaryFileThenDevicesBeforeMeasurements) {
  qv::testing::ScratchDirectory scratch;
  const std::string converted = scratch.File("converted.krx");
  // The unnamed stream is closed at the end of this statement, so the file exists and is no longer
  // open when the document goes away.
  std::ofstream(converted) << "x";
  DestructionLog log;
  {
    Document doc;
    doc.TemporaryFileName = converted;
    // The measurement is added before the device on purpose: the expected order then cannot come
    // from the order of insertion.
    doc.AddChild(doc.MeasurementsRoot(), "M1", std::make_unique<LoggedData>(log, 33, "measurement"));
    doc.AddChild(doc.DevicesRoot(), "Logger", std::make_unique<LoggedData>(log, 3, "device"));
  }
  EXPECT_FALSE(std::filesystem::exists(converted));
  EXPECT_EQ(log.destroyed, (std::vector<std::string>{"device", "measurement"}));
  // A temporary file already gone is no error.
  Document doc;
  doc.TemporaryFileName = converted;
}

TEST(Document, MeasurementCaptionsCarryNumberAndName) {
  Document doc;
  TreeNode* first = doc.AddMeasurement(3);
  TreeNode* second = doc.AddMeasurement(0);
  EXPECT_EQ(first->Caption(), "M1");
  EXPECT_EQ(second->Caption(), "M2");
  ASSERT_EQ(first->ChildCount(), 3u);
  EXPECT_EQ(first->Child(0)->Caption(), "S1");
  EXPECT_EQ(first->Child(2)->Caption(), "S3");
  EXPECT_EQ(second->ChildCount(), 0u);

  // The lookup starts at a signal node and has to climb to the measurement that holds it.
  tMeasurementNode* m = doc.GetMeasurement(first->Child(2));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Node, first);
  EXPECT_EQ(m->Kind, NodeKind::Measurement);
  // Item indexes count from 0 while captions count from 1, so M1 has index 0 and M2 has index 1.
  EXPECT_EQ(m->ItemIndex(), 0u);
  EXPECT_EQ(doc.GetMeasurement(second)->ItemIndex(), 1u);
  EXPECT_EQ(doc.GetFirstMeasurement(), m);

  m->Name = "name";
  m->Signals[2].Name = "name";
  // One call on the measurement node covers its signals too. A signal without a name keeps the
  // bare number, with no colon after it.
  doc.UpdateSubtreeCaptions(first);
  EXPECT_EQ(first->Caption(), "M1: name");
  EXPECT_EQ(first->Child(1)->Caption(), "S2");
  EXPECT_EQ(first->Child(2)->Caption(), "S3: name");

  // Each signal node refers to its signal record; the node word stays unset.
  const tTreeNodeData* signal_data = first->Child(1)->Data();
  EXPECT_EQ(signal_data->Kind, NodeKind::MeasSignal);
  // The item is the address of the element inside Signals, so it is good only while that element
  // stays where it is.
  EXPECT_EQ(signal_data->ItemAs<tMeasSignal>(), &m->Signals[1]);
  EXPECT_EQ(signal_data->Node, nullptr);
  EXPECT_EQ(m->Signals[1].Number, 1u);
  // A signal's caption is made from the signal when asked for.
  m->Signals[0].Name = "a name longer than fifteen bytes";
  EXPECT_EQ(first->Child(0)->Caption(), "S1: a name longer than fifteen bytes");
}

TEST(Document, CreateMeasurementSignalsOnlyOnAMeasurementWithoutSignals) {
  Document doc;
  TreeNode* node = doc.AddMeasurement(0);
  tMeasurementNode* m = doc.GetMeasurement(node);
  EXPECT_TRUE(doc.CreateMeasurementSignals(node, 0));
  EXPECT_EQ(node->ChildCount(), 0u);
  EXPECT_TRUE(doc.CreateMeasurementSignals(node, 2));
  EXPECT_EQ(m->Signals.size(), 2u);
  EXPECT_EQ(node->ChildCount(), 2u);

  m->Signals[0].Name = "kept";
  // Asking for 4 signals when 2 exist is refused, whereas asking for 0 succeeds and changes
  // nothing. The checks after both calls show that the records, the name and the child nodes are
  // untouched.
  EXPECT_FALSE(doc.CreateMeasurementSignals(node, 4));
  EXPECT_TRUE(doc.CreateMeasurementSignals(node, 0));
  EXPECT_EQ(m->Signals.size(), 2u);
  EXPECT_EQ(m->Signals[0].Name, "kept");
  EXPECT_EQ(node->ChildCount(), 2u);
}

TEST(Document, FolderCaptionsStayAndOwnerLookups) {
  Document doc;
  TreeNode* device = doc.AddChild(doc.DevicesRoot(), "Logger", std::make_unique<tDevice>());
  // The folder puts a level between device and input, so GetDevice(input) has to pass through a
  // node that is not a device.
  TreeNode* folder = doc.AddChild(device, "Inputs", Data(NodeKind::AnalogInFolder));
  TreeNode* input = doc.AddChild(folder, "AI1", Data(NodeKind::AnalogIn));
  doc.UpdateSubtreeCaptions(device);
  EXPECT_EQ(folder->Caption(), "Inputs");  // folders keep the caption they were made with
  EXPECT_EQ(input->Caption(), "AI1");      // an item node without its record too
  EXPECT_EQ(device->Caption(), "Logger");

  EXPECT_EQ(doc.GetDevice(input), device->Data());
  EXPECT_EQ(doc.GetDevice(doc.DevicesRoot()), nullptr);
  EXPECT_EQ(doc.GetMeasurement(input), nullptr);
  EXPECT_EQ(doc.GetFirstDevice(), device->Data());
  EXPECT_EQ(input->Index(), 0u);
}

TEST(Document, DeletingCalculationsRelabelsTheDevicesSignals) {
  Document doc;
  auto owned = std::make_unique<tDevice>();
  // Taken before the move: ownership passes to the node, but the object stays at the same address.
  tDevice* device = owned.get();
  TreeNode* device_node = doc.AddChild(doc.DevicesRoot(), "Logger", std::move(owned));
  TreeNode* calcs = doc.AddChild(device_node, "", Data(NodeKind::CalculationFolder));
  device->Calc.resize(3);
  const char* names[] = {"a", "b", "c"};
  for (uint32_t i = 0; i < 3; ++i) {
    doc.AddChild(calcs, "", Data(NodeKind::Calc, i));
    device->Calc[i].Name = tSimpleString(names[i]);
    // Stale label and position values, so that the checks pass only if the deletion rewrites them.
    device->Calc[i].Label = tSimpleString("old");
    device->Calc[i].Position = 9;
  }

  // Removing "a" at index 0 moves "b" and "c" down to indexes 0 and 1. Node indexes, labels and
  // positions must all follow, so "b" becomes F1 at position 0 and "c" becomes F2 at position 1.
  ASSERT_TRUE(doc.DeleteItem(calcs->Child(0), false));
  ASSERT_EQ(calcs->ChildCount(), 2u);
  ASSERT_EQ(device->Calc.size(), 2u);
  const char* labels[] = {"F1", "F2"};
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(calcs->Child(i)->Data()->ItemIndex(), i);
    EXPECT_STREQ(device->Calc[i].Label.text(), labels[i]);
    EXPECT_STREQ(device->Calc[i].Name.text(), names[i + 1]);
    EXPECT_EQ(device->Calc[i].Position, i);
    EXPECT_EQ(device->Calc[i].TypeCode, InputType::Calculated);
  }
}

TEST(Document, ItemsOutsideADeviceAreNotDeleted) {
  Document doc;
  // The node has the device kind but plain data behind it, so the kind alone must not be enough
  // for a deletion. A refused deletion leaves the nodes and the Modified count as they were.
  TreeNode* device = doc.AddChild(doc.DevicesRoot(), "Logger", Data(NodeKind::Device));  // no device record
  TreeNode* groups = doc.AddChild(device, "G", Data(NodeKind::SignalGroupFolder));
  TreeNode* calcs = doc.AddChild(device, "F", Data(NodeKind::CalculationFolder));
  doc.AddChild(groups, "G1", Data(NodeKind::SignalGroup, 0));
  doc.AddChild(calcs, "F1", Data(NodeKind::Calc, 0));
  EXPECT_FALSE(doc.DeleteItem(groups->Child(0), false));
  EXPECT_FALSE(doc.DeleteItem(calcs->Child(0), false));
  EXPECT_FALSE(doc.DeleteItem(nullptr, false));
  EXPECT_EQ(groups->ChildCount(), 1u);
  EXPECT_EQ(calcs->ChildCount(), 1u);
  EXPECT_EQ(doc.Modified, 0);
}

// Writes each event as a sign and the caption the node has at that moment. Removal is announced
// while the node can still be read.
class RecordingObserver : public DocumentObserver {
 public:
  void NodeAdded(TreeNode* node) override { events.push_back("+" + node->Caption()); }
  void NodeRemoving(TreeNode* node) override { events.push_back("-" + node->Caption()); }
  void CaptionChanged(TreeNode* node) override { events.push_back("=" + node->Caption()); }
  std::vector<std::string> events;
};

TEST(Document, ObserverHearsTreeChangesInOrder) {
  Document doc;
  RecordingObserver observer;
  // Set after construction, so the two roots do not appear among the events. The measurement node
  // arrives with an empty caption and is named by a separate change; on deletion its signal is
  // announced first.
  doc.SetObserver(&observer);
  TreeNode* m = doc.AddMeasurement(1);
  doc.DeleteNode(m);
  // A signal's node is added with its caption, which is made from the signal.
  EXPECT_EQ(observer.events, (std::vector<std::string>{"+", "=M1", "+S1", "-S1", "-M1"}));
}

}  // namespace
