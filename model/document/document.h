// One open document without its window: the configuration tree with its owned node data, the file
// names and flags that saving and closing read, and the document's property map. A window shows a
// Document and forwards user input to it; background work uses a Document with no window at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/base/simple_vector.h"
#include "model/base/tree_node.h"
#include "model/base/tree_node_data.h"
#include "model/base/variant.h"
#include "model/device/device_document.h"
#include "model/device/device_items.h"
#include "model/document/recording_options.h"
#include "model/document/view_item.h"

namespace qv {

class Document;
class tDevice;
class tMeasurementNode;
class tMeasSignal;

// What a window needs to hear to mirror the tree.
class DocumentObserver {
 public:
  virtual ~DocumentObserver() = default;
  virtual void NodeAdded(TreeNode* node) = 0;
  // Called before the node (whose children are already gone) and its data are destroyed.
  virtual void NodeRemoving(TreeNode* node) = 0;
  virtual void CaptionChanged(TreeNode* node) = 0;
  // The node's children should be shown (one level), as after adding a device.
  virtual void NodeExpanded(TreeNode* node) { (void)node; }
};

// The program's add-device dialog, which the window supplies to the insert operation.
class AddDeviceDialog {
 public:
  virtual ~AddDeviceDialog() = default;
  // Shows the dialog modally; its OK button adds the chosen device to the document.
  virtual void Execute(Document& document) = 0;
};

// The main window's measurement import command, which the window supplies to the insert operation.
class MeasurementImportCommand {
 public:
  virtual ~MeasurementImportCommand() = default;
  // Imports measurement blocks into the active document, which is this one.
  virtual void Execute(Document& document) = 0;
};

class Document final : public DeviceDocument {
 public:
  // A new document has the two roots "Devices" and "Measurement Blocks", no file name, and is
  // untitled and unmodified.
  Document();
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  void SetObserver(DocumentObserver* observer) { observer_ = observer; }
  // The dialog that inserting on "Devices" opens; none for a document without a window.
  void SetAddDeviceDialog(AddDeviceDialog* dialog) { add_device_dialog_ = dialog; }
  // The command that inserting on "Measurement Blocks" runs; none for a document without a window.
  void SetMeasurementImportCommand(MeasurementImportCommand* command) { measurement_import_ = command; }

  // --- file state ---
  std::string FileName;
  // A converted document whose samples this document reads; removed when saved under a name.
  std::string TemporaryFileName;
  // The document has no file of its own, so saving must ask for a name.
  bool Untitled = true;
  // Set when the file was opened although it ends early: what of it could not be opened, in
  // clauses such as "M1: 9,912 of 10,000 rows; M2 is missing". File > Save asks before it writes
  // the document over that file. Empty when the file opened whole; cleared once the document has
  // been saved.
  std::string LeftInFile;
  // How the file that LeftInFile speaks of ended when it was opened: cut short, in zero bytes where
  // its end was never written, with bytes after the document's end, or in zero bytes that were read
  // as its records' end marks (a whole document with zeros after it reads so, as does one whose end
  // was never written where its zeros closed a record early), or whole but for one count or length
  // that did not fit the rest of the file, which was read as the value that fits (LeftInFile then
  // names that number), or damaged where no one number mends it, with what reads whole before the
  // damage opened (LeftInFile says from which byte on the file was left out, and what that may hold).
  enum class FileEnd { Early, Zeros, BytesAfter, ZerosReadAsEnd, OneNumberDamaged, Damaged };
  FileEnd LeftInFileEnd = FileEnd::Early;
  // Set to 1 by changes to devices and by the calculation engine; read by save and close.
  uint8_t Modified = 0;
  void MarkModified() override { Modified = 1; }
  tVariantMap Properties;
  // Starts as a copy of the program-wide options.
  tOnlineRecordingOptions RecordingOptions = OnlineRecordingOptions;
  // The saved chart views in list order.
  std::vector<tViewItem> Views;

  // --- tree ---
  TreeNode* DevicesRoot() const { return devices_.get(); }
  TreeNode* MeasurementsRoot() const { return measurements_.get(); }
  TreeNode* Selected() const { return selected_; }
  void Select(TreeNode* node) { selected_ = node; }
  // The node being edited: the one whose page the window shows, until the page is applied. Deleting
  // the node, or a node above it, clears it, so that no page is left referring to a node that is gone.
  TreeNode* EditNode = nullptr;

  // Appends a child under parent carrying data, which the tree owns from now on.
  TreeNode* AddChild(TreeNode* parent, std::string caption, std::unique_ptr<tTreeNodeData> data) override;
  // Deletes the node with its whole subtree: children first, then the node's data, then the node.
  // The two roots stay: deleting a root deletes its children only.
  void DeleteNode(TreeNode* node) override;
  void SetCaption(TreeNode* node, std::string caption);
  // Asks the window to show the node's children (one level); a document without a window ignores it.
  void ExpandNode(TreeNode* node) {
    if (observer_) observer_->NodeExpanded(node);
  }

  // Sets the caption of an item node from the record it stands for (node_captions.h); folders,
  // devices, buses and other kinds without a caption rule keep theirs, as does a null node.
  void UpdateNodeCaption(TreeNode* node) override;
  // Captions of the node's children (recursively, last child first), then of the node itself.
  void UpdateSubtreeCaptions(TreeNode* node);

  // Destroys the data objects of the node and its subtree, children first, and leaves the nodes in
  // place without data.
  void ClearNodeData(TreeNode* node);

  // The delete operation (item_deletion.cpp), for the kinds that can be deleted: a device with its
  // whole subtree (the document becomes modified); a received or transmitted CAN signal, or its
  // frame when it is the frame's only signal; a calculated signal; a measurement, after the user
  // confirmed it unless silent; a signal group. Records are removed from their lists and the
  // indices of the following nodes moved down, so that node indices stay equal to list positions;
  // captions and the device's item lists follow. True for these kinds, also when the user declined
  // deleting a measurement; false, with nothing changed, for any other node, a null one, or one
  // whose indices do not match its lists. Outputs and calculations that name a deleted signal keep
  // the name.
  bool DeleteItem(TreeNode* node, bool silent);
  // Moves the item of the node one place down (item_moves.cpp): exchanges the settings of the
  // node's item with those of its next sibling's item of the same kind (analog, digital and serial
  // inputs, calculated signals, analog, digital and port outputs, display lines), or the whole
  // records of two signal groups. The nodes, labels and channel numbers stay; the captions follow
  // the settings. Moving up is this operation on the previous sibling. False, with nothing changed,
  // when there is no next sibling of the same kind, the kind cannot be moved, or the exchange would
  // break a rule: a calculated signal that names the other as a source, a digital input whose
  // digital output of the same index has a source, a digital output whose digital input of the same
  // index is no switch.
  bool MoveItemDown(TreeNode* node);
  // The insert operation: on "Devices" the add-device dialog, on "Measurement Blocks" the
  // measurement import, on the calculation folder a new calculated signal, on the signal-group
  // folder a new signal group, each with its node appended last. True also when the dialog or the
  // import was cancelled; false when the node's kind has nothing to insert (or, on a root, no
  // dialog or import command is set).
  bool InsertItem(TreeNode* node);
  // For the calculation folder: every child's index becomes its position, then the captions are
  // updated; for the GPS node only the captions are updated.
  void RenumberChildNodes(TreeNode* folder);

  // The nearest node data of device kind from node up through its parents, or null.
  tDevice* GetDevice(TreeNode* node) const;
  // The nearest measurement node from node up through its parents, or null.
  tMeasurementNode* GetMeasurement(TreeNode* node) const;
  tDevice* GetFirstDevice() const;

  // Rebuilds the frame and signal nodes below a CAN or LIN bus node from the bus's frames, then
  // rebuilds its device's item lists and marks the device changed. Other nodes are ignored.
  void RebuildCANNodes(TreeNode* bus_node);

  // The characteristic-curve table of that name for an analog input: loads "<name>.tab" from the
  // named directory "Calc", or from "CalcBin" when "Calc" has none, and takes over its points,
  // units, scalings and working range into table. An empty name gives table its no-table state.
  // False, with table unchanged, when the table cannot be loaded.
  bool LoadAnalogInTable(const std::string& name, tTableData& table) const;
  tMeasurementNode* GetFirstMeasurement() const;
  // The measurement n places after the first one (n <= 0: the first), or null when there is none.
  tMeasurementNode* GetMeasurementByIndex(int n) const;
  // The position of the measurement among the document's measurements; -1 for null or one that is
  // not the data of a measurement node of this document.
  int GetMeasurementIndex(const tMeasurementNode* measurement) const;
  // The source check of the calculated-signal page, with the digital inputs of the device that owns
  // the selected node (calc_sources.h).
  bool IsValidCalcSource(const std::vector<tCalc>& calculations, int32_t n, const std::string& name,
                         int32_t operation, int32_t operand) const;

  // The port last chosen on the device page; restored when the port list is refreshed.
  std::string LastPortName;

  // --- measurements ---
  // Creates a measurement with n signals under "Measurement Blocks" and returns its node.
  TreeNode* AddMeasurement(uint32_t signal_count);
  // Gives the measurement of node n cleared signals, each with a child node. n = 0 does nothing and
  // succeeds; a measurement that already has signals is left alone and false is returned.
  bool CreateMeasurementSignals(TreeNode* measurement_node, uint32_t signal_count);
  // The same with the given signals (numbered here by their position), their nodes captioned. The
  // signals' nodes share one block of memory.
  bool CreateMeasurementSignals(TreeNode* measurement_node, std::vector<tMeasSignal>&& signal_list);
  bool CreateMeasurementSignals(TreeNode* measurement_node, SimpleVector<tMeasSignal>&& signal_list);

 private:
  void DeleteSubtree(TreeNode* node);
  void DetachFromParent(TreeNode* node);

  bool InsertCalculation(TreeNode* folder);
  bool InsertSignalGroup(TreeNode* folder);

  bool DeleteDevice(TreeNode* node);
  bool DeleteCANSignal(TreeNode* node);
  bool DeleteCalculation(TreeNode* node);
  bool DeleteMeasurement(TreeNode* node, bool silent);
  bool DeleteSignalGroup(TreeNode* node);

  bool MoveAnalogIn(TreeNode* node, TreeNode* next, tDevice& device);
  bool MoveCalculation(TreeNode* node, TreeNode* next, tDevice& device);
  bool MoveSignalGroup(TreeNode* node, TreeNode* next, tDevice& device);

  DocumentObserver* observer_ = nullptr;
  AddDeviceDialog* add_device_dialog_ = nullptr;
  MeasurementImportCommand* measurement_import_ = nullptr;
  std::unique_ptr<TreeNode> devices_;
  std::unique_ptr<TreeNode> measurements_;
  TreeNode* selected_ = nullptr;
};

}  // namespace qv
