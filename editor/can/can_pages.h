// The pages of a device's CAN and LIN buses: "CAN" (node kind 14, the bus: its library, the
// library's frames and signals, from which signals are added as received or transmitted ones, and
// on a LIN bus the transmit schedule), "CANInFrame" (16, a received frame), "CANInItem" (17, a
// received signal), "CANOutFrame" (19, a transmitted frame) and "CANOutItem" (20, a transmitted
// signal).
//
// Controls of "CAN": the page control "CANPageControl" with the tab sheets "CANLibrary" (named
// apart from the page, which the window's notebook calls "CAN") and "CANSchedule"; the sorted drop-down list "CANName", the tree "CANTree" (items in tree order with
// their levels), the buttons "CANAddInButton", "CANAddOutButton", "CANUpdateButton"; on the schedule
// the multi-select list "CANScheduleListBox", the list "CANScheduleFramesListBox", the edit
// "CANScheduleDelayEdit" and the buttons "CANScheduleAddButton", "CANScheduleRemoveButton".
// Controls of "CANInFrame": "CANInFrameRemoteCheckBox", "CANInFrameCounterEdit". Controls of
// "CANInItem": the edits "CANInItemName", "CANInItemUnit", "CANInItemPhys0", "CANInItemRef0",
// "CANInItemPhys1", "CANInItemRef1", "CANInItemRange0", "CANInItemRange100" and the unit labels
// "CANInItemRefUnit0", "CANInItemRefUnit1", "CANInItemUnit2", "CANInItemUnit3", "CANInItemUnit4".
// Controls of "CANOutFrame" (page control "CANOutFramePageControl"): the radio buttons
// "CANOutFrameChoice1" to "CANOutFrameChoice4", the edits "CANOutFrameRate" and "CANOutFrameValue",
// the lists "CANOutFrameSignal" and "CANOutFrameOp", the label "CANOutFrameUnit", the check box
// "CANOutFrameRemote" and the labels "CANOutFrameInfo1" to "CANOutFrameInfo3" (the effective
// rate). Controls of "CANOutItem": the sorted list "CANOutItemSource", the edits "CANOutItemPhys0",
// "CANOutItemRef0", "CANOutItemPhys1", "CANOutItemRef1" and the unit labels "CANOutItemUnit0",
// "CANOutItemUnit1", "CANOutItemRefUnit0", "CANOutItemRefUnit1".
#pragma once

#include <string>
#include <vector>

#include "editor/pages/output_pages.h"
#include "editor/pages/page_support.h"
#include "model/can/can_description.h"
#include "model/device/device_buses.h"

namespace qv::editor {

// The text of the library's refresh message, for the library of that name.
std::string LibraryRefreshedText(const std::string& library_name);
// The message of a refresh that left the bus as it was; why says what is wrong with the library
// (empty when it loaded but holds no message).
std::string LibraryNotRefreshedText(const std::string& library_name, const std::string& why);

// What the bus page says of a bus whose library has no file in the CAN folder (path: where it was
// looked for).
std::string LibraryMissingText(const std::string& library_name, const std::string& path);

class CanBusPage : public PageBase {
 public:
  CanBusPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view control) const override { return control == "CANScheduleDelayEdit"; }

  // The library box changed (or the fill chose the bus's library): loads the chosen library unless
  // it is the one loaded already, and lists its frames and signals.
  void CANNameChange();
  // A node of the library tree was selected: the add buttons follow what its frame allows.
  void CANTreeChange();
  void CANTreeEnter();
  // Add the selected library signal to the bus as a received or a transmitted signal.
  void CANAddInButtonClick();
  void CANAddOutButtonClick();
  // Reloads the chosen library and brings the bus up to date with it.
  void CANUpdateButtonClick();
  // The schedule of a LIN bus: add the chosen frame with the delay, remove the selected entries.
  void CANScheduleAddButtonClick();
  void CANScheduleRemoveButtonClick();

  // What the page works on, for the form and for tests: the loaded library and the name of its
  // file (empty when none is loaded), and the schedule being edited.
  const tCanData& Library() const { return library_; }
  const std::string& LibraryName() const { return library_name_; }
  const std::vector<tLINScheduleItem>& Schedule() const { return schedule_; }

 private:
  // One node of the library tree: a frame (level 0) or one of its signals (level 1), with the
  // position of its library frame and, for a signal, what its frame allows (bit 0 receive, bit 1
  // transmit).
  struct LibraryNode {
    size_t frame = 0;
    int flags = 0;
  };

  bool ScheduleShown() { return Control("CANSchedule").visible; }
  std::string ScheduleLine(const tLINScheduleItem& item) const;
  // The bus of the selected tree node, or null when that is no bus node.
  tCAN* SelectedBus() const;
  // The frame and signal names of the selected library signal; false when no signal is selected.
  bool SelectedLibrarySignal(tSimpleString& frame, tSimpleString& signal);
  // Brings the bus of the selected node and the schedule being edited up to date with the loaded
  // library; false when there was nothing to refresh with, or (with the sentence in error) when
  // the library would give a signal beyond its message.
  bool RefreshCANFromLibrary(std::string* error = nullptr);

  Document* document_ = nullptr;
  tCanData library_;
  std::string library_name_;
  std::string load_error_;  // why the library last chosen did not load; empty when it did
  bool load_ended_early_ = false;  // the library last chosen was cut short: it loaded only in part
  std::vector<LibraryNode> tree_;
  std::vector<size_t> schedule_frames_;  // the library frame of each entry of the frames list
  std::vector<tLINScheduleItem> schedule_;
};

class CanInFramePage : public PageBase {
 public:
  CanInFramePage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

class CanInItemPage : public PageBase {
 public:
  CanInItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  // The unit repeated beside the values.
  void CANInItemUnitChange();
};

class CanOutFramePage : public PageBase {
 public:
  CanOutFramePage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view control) const override {
    return control == "CANOutFrameRate" || control == "CANOutFrameValue";
  }

  // Any control of the page changed: the controls of the chosen mode, the unit of the condition's
  // signal and the effective rate.
  void CANOutFrameChanged();

 private:
  uint32_t ChosenMode();
  Document* document_ = nullptr;
};

class CanOutItemPage : public SourceOutPage {
 public:
  CanOutItemPage(gui::ViewModel& view, const PageServices& services) : SourceOutPage(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  // The source changed: proposes mapping the source's working range onto the signal's range.
  void CANOutItemSourceChange();
};

}  // namespace qv::editor
