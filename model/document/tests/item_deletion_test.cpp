// Deleting measurements and devices from a document, the question that guards a measurement, and
// what deletion does to the node being edited and the selection.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "model/device/device.h"
#include "model/document/document.h"
#include "model/measurement/measurement.h"
#include "model/ui/ui_services.h"
#include "testing/scratch_directory.h"

namespace qv {
namespace {

// Three measurements of two signals each, named and captioned, with a scripted user interface in
// place of real message boxes. A question raised by a deletion takes its answer from the script
// and is recorded in shown().
class MeasurementDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* names[] = {"first", "second", "third"};
    for (const char* name : names) {
      TreeNode* node = doc.AddMeasurement(2);
      doc.GetMeasurement(node)->Name = name;
    }
    // AddMeasurement captions a node before its name is set, so the captions have to be rebuilt
    // here. Without this call the first would still read "M1" and not "M1: first".
    doc.UpdateSubtreeCaptions(doc.MeasurementsRoot());
  }
  // The index is the position at the time of the call, so after a deletion the same index gives
  // the next measurement: once "second" is gone, Measurement(1) is "third".
  TreeNode* Measurement(size_t i) const { return doc.MeasurementsRoot()->Child(i); }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (size_t i = 0; i < doc.MeasurementsRoot()->ChildCount(); ++i) captions.push_back(Measurement(i)->Caption());
    return captions;
  }

  Document doc;
  ScriptedUserInterface ui;
  // Refers to ui and so is declared after it: members are destroyed in reverse order, which ends
  // the scope while ui still exists.
  UserInterfaceScope scope{ui};
};

TEST_F(MeasurementDeletion, NoToTheQuestionKeepsTheMeasurementAndStillSucceeds) {
  ui.Answer(IDNO);
  // The second argument is the silent flag; false lets the question appear. The result says that
  // the request was handled, not that something was deleted, so callers have to look at the tree
  // to tell No from Yes.
  EXPECT_TRUE(doc.DeleteItem(Measurement(1), false));
  ASSERT_EQ(ui.shown().size(), 1u);
  EXPECT_EQ(ui.shown()[0].kind, ScriptedUserInterface::Kind::MessageBox);
  EXPECT_EQ(ui.shown()[0].text, "Really erase measurement block M2: second?");
  EXPECT_EQ(ui.shown()[0].caption, "Erase measurement block");
  EXPECT_EQ(ui.shown()[0].flags, MB_YESNO);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"M1: first", "M2: second", "M3: third"}));
  EXPECT_EQ(Measurement(1)->ChildCount(), 2u);
  EXPECT_EQ(doc.Modified, 0) << "nothing was deleted";

  // The same measurement is still there to be deleted after the No. With Yes it goes, and the
  // third moves up from M3 to M2.
  ui.Answer(IDYES);
  EXPECT_TRUE(doc.DeleteItem(Measurement(1), false));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"M1: first", "M2: third"}));
}

TEST_F(MeasurementDeletion, DeletingTheFirstRenumbersTheOthersAndTheirSignals) {
  // The name is set without refreshing any caption. "S2: speed" can appear below only if the
  // deletion rebuilds the captions of the signals too, and not just those of the measurements.
  doc.GetMeasurement(Measurement(2))->Signals[1].Name = "speed";
  ui.Answer(IDYES);
  EXPECT_TRUE(doc.DeleteItem(Measurement(0), false));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"M1: second", "M2: third"}));
  // Two records of the position have to agree after the shift: the index kept in the node's data
  // and the one the document finds for the measurement. Here "second" goes from 1 to 0 and "third"
  // from 2 to 1.
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Measurement(i)->Data()->ItemIndex(), i);
    EXPECT_EQ(doc.GetMeasurementIndex(doc.GetMeasurement(Measurement(i))), int(i));
  }
  EXPECT_EQ(Measurement(1)->Child(1)->Caption(), "S2: speed");
  // The document no longer matches its file, so closing it must ask to save.
  EXPECT_EQ(doc.Modified, 1);
}

TEST_F(MeasurementDeletion, SilentDeletionAsksNothingAndRemovesTheSampleFile) {
  testing::ScratchDirectory scratch;
  const std::string samples = scratch.File("samples.tmp");
  std::ofstream(samples) << "x";
  doc.GetMeasurement(Measurement(2))->Data.DataFileName = samples;
  // The measurement has to own its sample file for this test: the file is expected to disappear
  // from the disk together with the measurement.
  doc.GetMeasurement(Measurement(2))->Data.OwnsDataFile = true;
  EXPECT_TRUE(doc.DeleteItem(Measurement(2), true));
  // No answer was scripted and nothing was shown, so the silent flag skipped the question
  // altogether.
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(Captions(), (std::vector<std::string>{"M1: first", "M2: second"}));
  EXPECT_FALSE(std::filesystem::exists(samples));
}

TEST(ItemDeletion, ADeviceGoesAtOnceWithoutAQuestionAndMarksTheDocument) {
  ScriptedUserInterface ui;
  UserInterfaceScope scope(ui);
  Document doc;
  auto owned = std::make_unique<tDevice>();
  // The tree takes ownership of the device in AddChild below, so this plain pointer is kept for
  // filling in the device. It must not be used once the node is deleted.
  tDevice* device = owned.get();
  device->Window = &doc;
  TreeNode* node = doc.AddChild(doc.DevicesRoot(), "Logger", std::move(owned));
  TreeNode* folder = doc.AddChild(node, "Calculation", std::make_unique<tTreeNodeData>(NodeKind::CalculationFolder, 0));
  // The folder's item points at a member of the device, so it is valid only as long as the device
  // that the parent node owns.
  folder->Data()->SetItem(&device->Calc);
  ASSERT_TRUE(doc.InsertItem(folder));
  doc.AddChild(doc.DevicesRoot(), "Other", std::make_unique<tDevice>());

  EXPECT_TRUE(doc.DeleteItem(node, false));
  // The deletion was not silent, so the empty list shows that the question belongs to measurements
  // and is not asked for a device.
  EXPECT_TRUE(ui.shown().empty());
  ASSERT_EQ(doc.DevicesRoot()->ChildCount(), 1u);
  EXPECT_EQ(doc.DevicesRoot()->Child(0)->Caption(), "Other");
  EXPECT_EQ(doc.Modified, 1);
}

TEST(ItemDeletion, RootsFoldersAndChannelItemsAreNotDeleted) {
  Document doc;
  auto owned = std::make_unique<tDevice>();
  tDevice* device = owned.get();
  TreeNode* node = doc.AddChild(doc.DevicesRoot(), "Logger", std::move(owned));
  device->AnalogIn.SetSize(1);
  TreeNode* folder = doc.AddChild(node, "Analog Input", std::make_unique<tTreeNodeData>(NodeKind::AnalogInFolder, 0));
  auto input = std::make_unique<tTreeNodeData>(NodeKind::AnalogIn, 0);
  input->SetItem(&device->AnalogIn[0]);
  TreeNode* item = doc.AddChild(folder, "AI1", std::move(input));
  doc.AddMeasurement(1);
  // One node of each refused sort: both roots, a device's folder, a channel and a signal. The
  // calls are silent, so a refusal cannot come from an answer. False here means that the node is
  // not deletable, unlike a No to the question, which returns true.
  for (TreeNode* refused : {doc.DevicesRoot(), doc.MeasurementsRoot(), folder, item,
                            doc.MeasurementsRoot()->Child(0)->Child(0)}) {
    EXPECT_FALSE(doc.DeleteItem(refused, true)) << refused->Caption();
  }
  EXPECT_EQ(folder->ChildCount(), 1u);
  EXPECT_EQ(doc.MeasurementsRoot()->Child(0)->ChildCount(), 1u);
  EXPECT_EQ(doc.Modified, 0);
}

TEST(ItemDeletion, TheNodeBeingEditedIsClearedWithItsNodeOrAnyNodeAboveIt) {
  Document doc;
  TreeNode* first = doc.AddMeasurement(2);
  TreeNode* second = doc.AddMeasurement(1);

  // Both the edited node and the selection are a signal below the second measurement, so neither
  // is the node handed to DeleteItem later on.
  doc.EditNode = second->Child(0);
  doc.Select(second->Child(0));
  EXPECT_TRUE(doc.DeleteItem(first, true));
  EXPECT_EQ(doc.EditNode, second->Child(0));  // another node's deletion leaves it alone
  EXPECT_EQ(doc.Selected(), second->Child(0));

  EXPECT_TRUE(doc.DeleteItem(second, true));  // its measurement goes, and the signal with it
  EXPECT_EQ(doc.EditNode, nullptr);
  EXPECT_EQ(doc.Selected(), nullptr);

  // DeleteNode also has to clear the edited node when that lies below the node it is given. It is
  // called directly because DeleteItem refuses a root.
  TreeNode* third = doc.AddMeasurement(0);
  doc.EditNode = third;
  doc.DeleteNode(doc.MeasurementsRoot());
  EXPECT_EQ(doc.EditNode, nullptr);
}

TEST(ItemDeletion, ClearingNodeDataKeepsTheNodes) {
  Document doc;
  TreeNode* measurement = doc.AddMeasurement(2);
  // The call works down the whole subtree: root, measurement and signals lose their data, while
  // the nodes and their nesting stay. Code that walks such a tree has to expect Data() to be null.
  doc.ClearNodeData(doc.MeasurementsRoot());
  EXPECT_EQ(doc.MeasurementsRoot()->Data(), nullptr);
  ASSERT_EQ(doc.MeasurementsRoot()->ChildCount(), 1u);
  EXPECT_EQ(measurement->Data(), nullptr);
  EXPECT_EQ(measurement->ChildCount(), 2u);
  EXPECT_EQ(measurement->Child(1)->Data(), nullptr);
  // A node without data is no longer deleted as an item.
  EXPECT_FALSE(doc.DeleteItem(measurement, true));
  // A null node is accepted and does nothing.
  doc.ClearNodeData(nullptr);
}

}  // namespace
}  // namespace qv
