/*
 * Moves the settings of a device's CAN and LIN buses between the document's tree and the editor's
 * controls, with a page for the bus, its received and transmitted frames, and their signals. Fill
 * shows the item of a node, the change handlers keep dependent controls in step, and ReadBack
 * stores the entries, on the frame and signal pages after checking them. The bus page also holds a
 * loaded library and a working copy of the LIN schedule. Its Add buttons and its refresh change
 * the bus at once, while a chosen library and an edited schedule wait for ReadBack. Items are
 * looked up by tree position, so the nodes must be rebuilt after frames or signals come or go.
 */
#include "editor/can/can_pages.h"

#include <algorithm>
#include <cmath>

#include "editor/can/can_library.h"
#include "editor/pages/page_support.h"
#include "model/device/device.h"
#include "model/ui/ui_services.h"
#include "platform/desktop_text.h"

namespace qv::editor {
namespace {

// The type code of a transmitted signal's output.
constexpr uint32_t kCANOutputType = 4;

// The position in this list is the number stored in ConditionOp, and the code below tests 1, 2 and
// 3 as literals, so the order must not change. Entry 0 means that no operator is chosen, which
// ReadBack refuses for a frame sent on a signal.
const char* const kTriggerOperators[] = {"", ">=", "<=", "changed"};

// Selects the first entry equal to the text, when it stands at a position other than 0; true then.
bool SelectLaterEntry(gui::ControlState& list, const std::string& text) {
  const auto found = std::find(list.items.begin(), list.items.end(), text);
  // The caller has already put the box on entry 0, so a text that is not listed, or listed first,
  // leaves it there.
  if (found == list.items.begin() || found == list.items.end()) return false;
  list.item_index = static_cast<int>(found - list.items.begin());
  return true;
}

// Compares the description only, not the signals of a frame. A field added to the description must
// be added here too, or a schedule that differs only in that field counts as unchanged and is not
// stored.
bool SameFrame(const tCanDataFrameDescription& a, const tCanDataFrameDescription& b) {
  return a.Name == b.Name && a.Text2 == b.Text2 && a.Comment == b.Comment && a.Type == b.Type &&
         a.Identifier == b.Identifier && a.Length == b.Length && a.Access == b.Access;
}

// The order of the entries counts. The form of std::equal with both ends yields false for
// different lengths instead of reading past the shorter schedule.
bool SameSchedule(const std::vector<tLINScheduleItem>& a, const std::vector<tLINScheduleItem>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const tLINScheduleItem& x, const tLINScheduleItem& y) {
    return x.Delay == y.Delay && SameFrame(x.Frame, y.Frame);
  });
}

// The bus of a frame node (its grandparent's item) or of a signal node (its great-grandparent's).
tCAN* BusAbove(TreeNode& node, int levels) {
  // Climbs one parent per level: 2 from a frame node, 3 from a signal node. The result is null
  // when the tree ends early or the node reached is not a bus.
  TreeNode* bus_node = &node;
  for (int i = 0; i < levels && bus_node; ++i) bus_node = bus_node->Parent();
  return bus_node && bus_node->Data() && bus_node->Kind() == NodeKind::Bus ? bus_node->Data()->ItemAs<tCAN>() : nullptr;
}

int32_t PositionOf(const TreeNode& node) { return static_cast<int32_t>(node.Data()->ItemIndex()); }

// These lookups dereference what they find without a test, so the caller must pass a node of the
// matching kind whose position still agrees with the bus. A signal needs two positions: its
// frame's, taken from the parent node, and its own.
tCANInFrame& InFrameOf(TreeNode& node) { return *BusAbove(node, 2)->GetInFrame(PositionOf(node)); }
tCANOutFrame& OutFrameOf(TreeNode& node) { return *BusAbove(node, 2)->GetOutFrame(PositionOf(node)); }
tCANIn& InSignalOf(TreeNode& node) { return *BusAbove(node, 3)->GetInSignal(PositionOf(*node.Parent()), PositionOf(node)); }
tCANOut& OutSignalOf(TreeNode& node) {
  return *BusAbove(node, 3)->GetOutSignal(PositionOf(*node.Parent()), PositionOf(node));
}

// A library signal that does not lie within its message (only a damaged library holds one) is
// refused with a message naming it: the logger would take its bits from beyond the message.
// Multiplexed received signals bring their multiplexer along, which must fit as well.
bool RefusedOutsideItsFrame(const tCanDataFrame& frame, const tCanDataChan& signal, const tCanDataChan* multiplexer) {
  // The signal is tested before its multiplexer, so when both lie outside the message names the
  // signal. A null multiplexer is not tested.
  const tCanDataChan* outside = !CanDataChanFitsFrame(signal, frame)                    ? &signal
                                : multiplexer && !CanDataChanFitsFrame(*multiplexer, frame) ? multiplexer
                                                                                            : nullptr;
  if (!outside) return false;
  CurrentUserInterface().MessageBox(CanSignalOutsideFrameText(*outside, frame) + " \"" + Text(signal.Name) +
                                        "\" is not added: correct the CAN library, then add the signal again.",
                                    "KORAX", MB_OK | MB_ICONERROR);
  // True tells the caller to stop. Both Add handlers ask before they add a frame or signal, so a
  // refusal leaves the bus unchanged.
  return true;
}

}  // namespace

std::string LibraryRefreshedText(const std::string& library_name) {
  return "Baud rate and definitions of input/output signals are refreshed with selected library '" + library_name +
         "'";
}

// The reason is empty when the file gave no load error and yet no frames: RefreshBusFromLibrary
// then returns false without writing an error text.
std::string LibraryNotRefreshedText(const std::string& library_name, const std::string& why) {
  const std::string reason = why.empty() ? "it holds no messages" : why;
  return "The bus is left as it was: the library '" + library_name + "' cannot be used for a refresh (" + reason +
         ").";
}

std::string LibraryMissingText(const std::string& library_name, const std::string& path) {
  return "The bus's library '" + library_name + "' is missing: there is no file \"" +
         TextFromDesktopName(DesktopName(path)) +
         "\". The bus keeps its messages and signals; put the file back to refresh them from it, or choose "
         "another library.";
}

// ---- "CAN" ----

CanBusPage::CanBusPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"CANAddInButton", "Add &Input"},
               {"CANAddOutButton", "Add &Output"},
               {"CANUpdateButton", "Library &Refresh"},
               {"CANScheduleAddButton", "A&dd"},
               {"CANScheduleRemoveButton", "Remo&ve"}});
  Control("CANScheduleAddButton").is_default = true;
}

// The order matters here: the library box must have its entry and the schedule its visibility
// before CANNameChange runs, because that reads the box and fills the lists. What Fill disables
// has to come after it, since CANNameChange enables the tree and the refresh button again.
void CanBusPage::Fill(Document& document, TreeNode& node) {
  document_ = &document;
  const tCAN& bus = *node.Data()->ItemAs<tCAN>();
  gui::ControlState& names = Control("CANName");
  names.items.clear();
  for (const std::string& name : ListCANLibraries()) InsertSorted(names.items, name);

  // Emptied for a CAN bus as well, or the entries of a LIN bus shown before would stay and be
  // handled by the next refresh.
  schedule_.clear();
  Control("CANScheduleListBox").items.clear();
  Control("CANScheduleListBox").selection.clear();
  const bool lin = bus.BusType == BusType::LIN;
  Control("CANLibrary").visible = lin;
  Control("CANSchedule").visible = lin;
  if (!lin) {
    // The page control's text names the tab in front. A CAN bus has no schedule, so a schedule tab
    // left in front by a LIN bus gives way to the library tab.
    if (Control("CANPageControl").text == "CANSchedule") Control("CANPageControl").text = "CANLibrary";
  } else {
    // Adding and removing entries works on this copy, and the bus gets it in ReadBack. Line i of
    // the list box always stands for schedule_[i], so both must change together.
    schedule_ = bus.Schedule;
    Control("CANScheduleDelayEdit").text = "1000";
    for (const tLINScheduleItem& item : schedule_) Control("CANScheduleListBox").items.push_back(ScheduleLine(item));
  }

  const std::string library = Text(bus.Name);
  const auto found = std::find(names.items.begin(), names.items.end(), library);
  names.item_index = found == names.items.end() ? -1 : static_cast<int>(found - names.items.begin());
  names.text = SelectedItem("CANName");
  // The box can show only a listed library: the name of one whose file has gone is said beside it.
  gui::ControlState& missing = Control("CANLibraryMissing");
  missing.visible = !library.empty() && found == names.items.end();
  missing.text = missing.visible ? LibraryMissingText(library, GetCANLibraryPath(library)) : std::string();
  CANNameChange();

  // CANNameChange has just set library_name_ to what the box shows. A difference therefore means
  // that the bus's library is not listed, and then there is nothing to pick from or refresh with.
  if (library != library_name_) {
    EnableEditor("CANTree", false);
    Control("CANUpdateButton").enabled = false;
  }
  if (library.empty()) Control("CANUpdateButton").enabled = false;
  // The tree was just filled without a selected row; CANTreeChange enables the buttons once a
  // suitable signal is chosen.
  Control("CANAddInButton").enabled = false;
  Control("CANAddOutButton").enabled = false;
}

// Loads the chosen library only when its name differs from library_name_, then fills the tree and
// the schedule's frame box from library_. Clearing library_name_ beforehand forces a new load of a
// named library, as the refresh button does.
void CanBusPage::CANNameChange() {
  const std::string chosen = SelectedItem("CANName");
  if (chosen != library_name_) {
    library_name_ = chosen;
    // What a file that does not load leaves behind is listed as it is: usually nothing. A file cut
    // short offers what it holds whole, and the user learns that more is missing.
    const std::string path = GetCANLibraryPath(chosen);
    // Both results stay valid for as long as the library stays loaded, because
    // CANUpdateButtonClick reads them after this method returns. They are reset so that an earlier
    // file's failure is not reported for this one.
    load_error_.clear();
    load_ended_early_ = false;
    if (LoadCanDataDescription(library_, path, 0, 0, &load_error_, &load_ended_early_) && load_ended_early_)
      CurrentUserInterface().MessageBox(CanFileEndsEarlyText(path), "Warning", MB_OK | MB_ICONWARNING);
  }
  // The lists are made again even when the library was loaded already, so that a LIN bus shown
  // after a CAN bus with the same library offers its frames on the schedule too.
  gui::ControlState& tree = Control("CANTree");
  // The box's items and levels and the vector tree_ run in parallel, row for row. A frame with two
  // signals followed by a frame with one gives the levels 0, 1, 1, 0, 1 and the library frame
  // numbers 0, 0, 0, 1, 1.
  tree.items.clear();
  tree.levels.clear();
  tree.item_index = -1;
  tree_.clear();
  gui::ControlState& frames = Control("CANScheduleFramesListBox");
  frames.items.clear();
  frames.item_index = -1;
  schedule_frames_.clear();
  for (size_t f = 0; f < library_.Frames.size(); ++f) {
    const tCanDataFrame& frame = library_.Frames[f];
    // Frames without signals are skipped in both lists, so a row is not a library frame number. If
    // the second of three frames has no signals, the schedule box has rows 0 and 1, and
    // schedule_frames_ maps them to frames 0 and 2.
    if (frame.Signals.size() == 0) continue;
    tree.items.push_back(Text(frame.Name));
    tree.levels.push_back(0);
    // Flags of 0 keep both Add buttons disabled on a frame's row: only signals can be added.
    tree_.push_back({f, 0});
    for (const tCanDataChan& signal : frame.Signals) {
      tree.items.push_back(Text(signal.Name));
      tree.levels.push_back(1);
      // A multiplexed signal is never offered for transmission.
      tree_.push_back({f, signal.MpxName.empty() ? frame.Access : frame.Access & ~2});
    }
    if (ScheduleShown()) {
      frames.items.push_back(Text(frame.Name));
      schedule_frames_.push_back(f);
    }
  }
  EnableEditor("CANTree", true);
  Control("CANUpdateButton").enabled = !library_name_.empty();
}

void CanBusPage::CANTreeChange() {
  const int selected = Control("CANTree").item_index;
  // No selection (-1) or a row beyond tree_ counts as flags 0 and disables both buttons.
  const int flags = selected >= 0 && static_cast<size_t>(selected) < tree_.size() ? tree_[size_t(selected)].flags : 0;
  // Bit 1 allows receiving, bit 2 transmitting. In a frame with access 3 a plain signal enables
  // both buttons; a multiplexed one has 3 & ~2 = 1 and enables only the input button.
  Control("CANAddInButton").enabled = (flags & 1) != 0;
  Control("CANAddOutButton").enabled = (flags & 2) != 0;
}

void CanBusPage::CANTreeEnter() {
  if (Control("CANTree").item_index >= 0) CANTreeChange();
}

// The handlers work on the document's current selection, not on the node last given to Fill. The
// result is null before the first Fill and when something other than a bus is selected.
tCAN* CanBusPage::SelectedBus() const {
  TreeNode* node = document_ ? document_->Selected() : nullptr;
  return node && node->Data() && node->Kind() == NodeKind::Bus ? node->Data()->ItemAs<tCAN>() : nullptr;
}

// Gives the names of the selected signal and its frame, read from the rows' texts. When it returns
// false the two names must not be used, as one of them may already be set.
bool CanBusPage::SelectedLibrarySignal(tSimpleString& frame, tSimpleString& signal) {
  const gui::ControlState& tree = Control("CANTree");
  const int selected = tree.item_index;
  if (selected < 0 || static_cast<size_t>(selected) >= tree.items.size() || tree.levels.size() != tree.items.size() ||
      tree.levels[size_t(selected)] != 1)
    return false;
  signal = Name(tree.items[size_t(selected)]);
  // Walks up to the nearest row of level 0, the frame. With levels 0, 1, 1 and row 2 selected it
  // passes row 1 and stops at row 0.
  int parent = selected;
  while (parent >= 0 && tree.levels[size_t(parent)] != 0) --parent;
  if (parent < 0) return false;
  frame = Name(tree.items[size_t(parent)]);
  return true;
}

// Copies the selected library signal into the bus as a new input, together with its frame if the
// bus does not have it yet. The tests all come before the first change, so an early return leaves
// the bus as it was.
void CanBusPage::CANAddInButtonClick() {
  tSimpleString frame_name, signal_name;
  tCAN* bus = SelectedBus();
  if (!bus || !SelectedLibrarySignal(frame_name, signal_name)) return;
  TreeNode* bus_node = document_->Selected();
  tDevice& device = *document_->GetDevice(bus_node);
  // A frame is either received or transmitted.
  for (const tCANOutFrame& frame : bus->OutFrames) {
    if (frame.Frame.Name == frame_name) return;
  }
  const tCanDataFrame* library_frame = FindCanDataFrame(library_, frame_name);
  const tCanDataChan* library_signal = library_frame ? FindCanDataChan(*library_frame, signal_name) : nullptr;
  if (!library_signal) return;
  // An existing frame of that name takes the new signal. A signal it already holds is not added
  // twice.
  auto frame = std::find_if(bus->InFrames.begin(), bus->InFrames.end(),
                            [&](const tCANInFrame& f) { return f.Frame.Name == frame_name; });
  if (frame != bus->InFrames.end()) {
    for (const tCANIn& signal : frame->Signals) {
      if (signal.Signal.Name == signal_name) return;
    }
  }
  const tCanDataChan* multiplexer =
      library_signal->MpxName.empty() ? nullptr : FindMultiplexerChan(*library_frame, *library_signal);
  if (RefusedOutsideItsFrame(*library_frame, *library_signal, multiplexer)) return;
  // emplace_back may move the vector's elements and makes the iterator invalid, so it is set anew
  // to the frame just added.
  if (frame == bus->InFrames.end()) {
    bus->InFrames.emplace_back();
    frame = bus->InFrames.end() - 1;
    frame->Frame = *library_frame;
  }
  // This reference points into the frame's Signals vector, so nothing may be added to that vector
  // while it is in use below.
  tCANIn& input = frame->Signals.emplace_back();
  input.TypeCode = InputType::CANSignal;
  input.Signal = *library_signal;
  // The two pairs map 0 to 0 and 1 to 1, so a new input starts with the signal's own values, in
  // keeping with the unit taken from the signal.
  input.Phys0 = 0.0, input.Ref0 = 0.0, input.Phys1 = 1.0, input.Ref1 = 1.0;
  input.Unit = input.Signal.Unit;
  input.Update();
  if (multiplexer) input.MpxSignal = *multiplexer;
  device.UpdateInputList();
  // The input takes the signal's name when no other input has it; otherwise it stays unnamed.
  if (device.IsUniqueInputName(&input, signal_name)) device.RenameInput(&input, signal_name);
  input.Range0 = input.Signal.Min;
  input.Range100 = input.Signal.Max;
  // The pages find frames and signals by the positions held in the nodes, which must be made again
  // after the bus has grown.
  document_->RebuildCANNodes(bus_node);
  device.SetModified();
}

// Mirrors CANAddInButtonClick for transmission: a frame that the bus already receives is refused,
// and so is a duplicate signal. The new output gets no source here; that is chosen on the signal's
// own page.
void CanBusPage::CANAddOutButtonClick() {
  tSimpleString frame_name, signal_name;
  tCAN* bus = SelectedBus();
  if (!bus || !SelectedLibrarySignal(frame_name, signal_name)) return;
  TreeNode* bus_node = document_->Selected();
  tDevice& device = *document_->GetDevice(bus_node);
  for (const tCANInFrame& frame : bus->InFrames) {
    if (frame.Frame.Name == frame_name) return;
  }
  const tCanDataFrame* library_frame = FindCanDataFrame(library_, frame_name);
  const tCanDataChan* library_signal = library_frame ? FindCanDataChan(*library_frame, signal_name) : nullptr;
  // Multiplexed signals are refused here as well as by the disabled button, which is why no
  // multiplexer is passed to the check below.
  if (!library_signal || !library_signal->MpxName.empty()) return;
  auto frame = std::find_if(bus->OutFrames.begin(), bus->OutFrames.end(),
                            [&](const tCANOutFrame& f) { return f.Frame.Name == frame_name; });
  if (frame != bus->OutFrames.end()) {
    for (const tCANOut& signal : frame->Signals) {
      if (signal.Signal.Name == signal_name) return;
    }
  }
  if (RefusedOutsideItsFrame(*library_frame, *library_signal, nullptr)) return;
  if (frame == bus->OutFrames.end()) {
    bus->OutFrames.emplace_back();
    frame = bus->OutFrames.end() - 1;
    frame->Frame = *library_frame;
  }
  tCANOut& output = frame->Signals.emplace_back();
  output.TypeCode = kCANOutputType;
  output.Signal = *library_signal;
  document_->RebuildCANNodes(bus_node);
  device.UpdateOutputList();
  device.SetModified();
}

// Brings the selected bus and the working schedule up to date with the library already loaded. On
// false the bus, schedule and tree are untouched; error is filled only when a signal lies outside
// its frame, so an empty error leaves the caller to find the reason.
bool CanBusPage::RefreshCANFromLibrary(std::string* error) {
  TreeNode* bus_node = document_ ? document_->Selected() : nullptr;
  tCAN* bus = SelectedBus();
  if (!bus || !RefreshBusFromLibrary(*bus, library_, error)) return false;
  // Schedule entries follow their frames; those whose frame is gone are removed.
  if (!schedule_.empty()) {
    gui::ControlState& lines = Control("CANScheduleListBox");
    // The selection is borrowed below to mark entries for removal. Without clearing it, lines the
    // user had selected would be removed as well.
    lines.selection.clear();
    for (size_t i = 0; i < schedule_.size(); ++i) {
      if (const tCanDataFrame* frame = MatchCanDataFrame(library_, schedule_[i].Frame)) {
        schedule_[i].Frame = *frame;
      } else {
        lines.selection.push_back(static_cast<int>(i));
      }
    }
    // Removes the marked lines from the list box and from schedule_ alike. The bus itself gets the
    // shortened schedule in ReadBack.
    CANScheduleRemoveButtonClick();
  }
  document_->MarkModified();
  document_->RebuildCANNodes(bus_node);
  return true;
}

void CanBusPage::CANUpdateButtonClick() {
  // The chosen library is read again from its file, so that the bus gets what the file holds now.
  library_name_.clear();
  // With library_name_ emptied, a named choice counts as changed and is loaded again, which also
  // renews load_error_ and load_ended_early_ for the tests below.
  CANNameChange();
  // A library that no longer loads (removed, damaged), that ends early or that holds no message
  // would take from the bus frames and signals it only lacks by accident; one that places a signal of
  // the bus beyond its message would make the logger read outside the frame. The bus keeps what it
  // has, and the user learns why nothing changed.
  std::string beyond;
  // The order of the two tests matters: a file that ended early must stop the refresh before it
  // touches the bus.
  if (load_ended_early_ || !RefreshCANFromLibrary(&beyond)) {
    // A signal outside its frame brings its own sentence. Otherwise the reason is the early end,
    // then the load error, then the lack of messages. Without a selected bus the library is not to
    // blame, and nothing is said.
    if (!beyond.empty()) {
      CurrentUserInterface().MessageBox(beyond, "KORAX", MB_OK | MB_ICONERROR);
    } else if (SelectedBus()) {
      const std::string why = load_ended_early_ ? "the file ends early" : load_error_;
      CurrentUserInterface().MessageBox(LibraryNotRefreshedText(library_name_, why), "KORAX", MB_OK | MB_ICONERROR);
    }
    return;
  }
  // The program's title stands for the empty caption, as for every message box of the main program.
  CurrentUserInterface().MessageBox(LibraryRefreshedText(library_name_), "KORAX", MB_OK | MB_ICONINFORMATION);
}

std::string CanBusPage::ScheduleLine(const tLINScheduleItem& item) const {
  return Text(item.Frame.Name) + " (" + NumberText(item.Delay) + " ms)";
}

void CanBusPage::CANScheduleAddButtonClick() {
  const double delay = ReadNumber("CANScheduleDelayEdit");
  gui::ControlState& frames = Control("CANScheduleFramesListBox");
  const int chosen = frames.item_index;
  // Written as !(delay > 0) so that NaN is refused along with zero and negative delays; delay <= 0
  // would let it through.
  if (!(delay > 0) || chosen < 0 || static_cast<size_t>(chosen) >= schedule_frames_.size()) return;
  tLINScheduleItem item;
  item.Delay = delay;
  // The box's row is turned into a library frame number through schedule_frames_, as frames
  // without signals have no row. The entry holds a copy, which a later library reaches only
  // through a refresh.
  item.Frame = library_.Frames[schedule_frames_[size_t(chosen)]];
  schedule_.push_back(item);
  Control("CANScheduleListBox").items.push_back(ScheduleLine(item));
  // Moves on to the next frame, so that repeated clicks schedule the frames in order. After the
  // last one, row 2 of 3, nothing is selected and a further click adds nothing.
  frames.item_index = static_cast<size_t>(chosen) + 1 < frames.items.size() ? chosen + 1 : -1;
}

void CanBusPage::CANScheduleRemoveButtonClick() {
  gui::ControlState& lines = Control("CANScheduleListBox");
  std::vector<int> selected = lines.selection;
  std::sort(selected.begin(), selected.end());
  // From the last to the first, so that the positions still to remove stay where they were.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    const size_t at = static_cast<size_t>(*it);
    if (*it < 0 || at >= lines.items.size()) continue;
    lines.items.erase(lines.items.begin() + static_cast<std::ptrdiff_t>(at));
    if (at < schedule_.size()) schedule_.erase(schedule_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  lines.selection.clear();
}

// Stores the chosen library and the edited schedule when they differ from the bus's, so that
// merely visiting the page does not mark the document as modified. A new library replaces name and
// description together, but the bus's frames and signals change only through a refresh.
ReadBackOutcome CanBusPage::ReadBack(Document& document, TreeNode& node) {
  tCAN& bus = *node.Data()->ItemAs<tCAN>();
  const std::string chosen = SelectedItem("CANName");
  // The bus takes a library only when it was loaded (its tree lists something).
  if (chosen != Text(bus.Name) && !Control("CANTree").items.empty()) {
    bus.Name = Name(chosen);
    bus.Description = library_;
    document.MarkModified();
  }
  if (ScheduleShown() && !SameSchedule(schedule_, bus.Schedule)) {
    bus.Schedule = schedule_;
    if (tDevice* device = document.GetDevice(&node)) device->SetModified();
    document.MarkModified();
  }
  return {};
}

// ---- "CANInFrame" ----

void CanInFramePage::Fill(Document& document, TreeNode& node) {
  (void)document;
  const tCANInFrame& frame = InFrameOf(node);
  // On a LIN bus the remote frame box is shown disabled and unchecked, whatever the frame has
  // stored.
  const bool can = BusAbove(node, 2)->BusType != BusType::LIN;
  gui::ControlState& remote = Control("CANInFrameRemoteCheckBox");
  remote.text = "Transmit &remote frame";
  remote.enabled = can;
  remote.checked = can && frame.TransmitRemote != 0;
  EnableEditor("CANInFrameCounterEdit", true);
  Control("CANInFrameCounterEdit").text = Text(frame.FrameInput.Name);
}

ReadBackOutcome CanInFramePage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  tCANInFrame& frame = InFrameOf(node);
  const tSimpleString counter = Name(Control("CANInFrameCounterEdit").text);
  PageChecks checks(view_, "");
  // The counter is an input of its own, so its name must be unique among the device's inputs. A
  // refusal returns before anything is stored.
  if (!checks.Check(device.IsUniqueInputName(&frame.FrameInput, counter), {"CANInFrameCounterEdit"}))
    return checks.Outcome();
  // On a LIN bus the box is always unchecked, and storing it would overwrite the frame's setting
  // with 0.
  if (BusAbove(node, 2)->BusType != BusType::LIN)
    StoreSetting(device, frame.TransmitRemote, uint8_t(Control("CANInFrameRemoteCheckBox").checked ? 1 : 0));
  if (!(counter == frame.FrameInput.Name)) {
    device.RenameInput(&frame.FrameInput, counter);
    device.SetModified();
  }
  return {};
}

// ---- "CANInItem" ----

void CanInItemPage::Fill(Document& document, TreeNode& node) {
  (void)document;
  const tCANIn& input = InSignalOf(node);
  Control("CANInItemName").text = Text(input.Name);
  Control("CANInItemUnit").text = Text(input.Unit);
  Control("CANInItemRefUnit0").text = Text(input.Signal.Unit);
  Control("CANInItemRefUnit1").text = Text(input.Signal.Unit);
  // Called directly so that the labels beside the number fields show the input's unit from the
  // start.
  CANInItemUnitChange();
  ShowNumber("CANInItemPhys0", input.Phys0);
  ShowNumber("CANInItemRef0", input.Ref0);
  ShowNumber("CANInItemPhys1", input.Phys1);
  ShowNumber("CANInItemRef1", input.Ref1);
  ShowNumber("CANInItemRange0", input.Range0);
  ShowNumber("CANInItemRange100", input.Range100);
}

void CanInItemPage::CANInItemUnitChange() {
  CopyText("CANInItemUnit", {"CANInItemUnit2", "CANInItemUnit3", "CANInItemUnit4"});
}

// Reads the whole page first, then runs all the checks so that they can report together, and
// stores only if none refused. The input therefore never holds half of the page's entries.
ReadBackOutcome CanInItemPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  tCANIn& input = InSignalOf(node);
  const double phys0 = ReadNumber("CANInItemPhys0"), ref0 = ReadNumber("CANInItemRef0");
  const double phys1 = ReadNumber("CANInItemPhys1"), ref1 = ReadNumber("CANInItemRef1");
  const double range0 = ReadNumber("CANInItemRange0"), range100 = ReadNumber("CANInItemRange100");
  const tSimpleString name = Name(ReadName("CANInItemName"));
  PageChecks checks(view_, "");
  checks.Pair(range0, range100, "CANInItemRange0", "CANInItemRange100");
  checks.Pair(ref0, ref1, "CANInItemRef0", "CANInItemRef1");
  checks.Pair(phys0, phys1, "CANInItemPhys0", "CANInItemPhys1");
  checks.Check(device.IsUniqueInputName(&input, name), {"CANInItemName"});
  // Text where a number belongs is refused, never read as 0.
  checks.Numbers({"CANInItemPhys0", "CANInItemRef0", "CANInItemPhys1", "CANInItemRef1", "CANInItemRange0",
                  "CANInItemRange100"});
  if (checks.Refused()) return checks.Outcome();

  if (!(name == input.Name)) {
    device.RenameInput(&input, name);
    device.SetModified();
  }
  // Unit and display range are stored through the document, the four scaling points through the
  // device. A new field has to join the group it belongs to.
  StoreNote(document, input.Unit, Name(TextOf("CANInItemUnit")));
  StoreNote(document, input.Range0, range0);
  StoreNote(document, input.Range100, range100);
  StoreSetting(device, input.Phys0, phys0);
  StoreSetting(device, input.Ref0, ref0);
  StoreSetting(device, input.Phys1, phys1);
  StoreSetting(device, input.Ref1, ref1);
  // Recomputes the input's scaling from the points just stored. Modified may also stem from an
  // earlier edit, so this can run when nothing changed on this page.
  if (document.Modified) input.Update();
  return {};
}

// ---- "CANOutFrame" ----

void CanOutFramePage::Fill(Document& document, TreeNode& node) {
  // Kept for CANOutFrameChanged, which runs without arguments and needs the device for its
  // calculation cycle and input units.
  document_ = &document;
  SetCaptions({{"CANOutFrameChoice1", "&Periodically with calculation cycle rate"},
               {"CANOutFrameChoice2", "&Every"},
               {"CANOutFrameChoice3", "On &signal"},
               {"CANOutFrameChoice4", "On re&quest (by a remote frame)"},
               {"CANOutFrameRemote", "Respond to a &remote frame"},
               {"CANOutFrameInfo1", "(Effective rate:"},
               {"CANOutFrameInfo3", "ms)"}});
  // The transmitted frames of a LIN bus have nothing to edit.
  const bool can = BusAbove(node, 2)->BusType != BusType::LIN;
  Control("CANOutFramePageControl").visible = can;
  if (!can) return;
  tDevice& device = *document.GetDevice(&node);
  tCANOutFrame& frame = OutFrameOf(node);
  gui::ControlState& signal = Control("CANOutFrameSignal");
  signal.items = *device.InputNames;
  signal.item_index = 0;
  // Rate and threshold start empty and are filled only for the send mode that uses them.
  Control("CANOutFrameRate").text.clear();
  Control("CANOutFrameValue").text.clear();
  gui::ControlState& op = Control("CANOutFrameOp");
  op.items.assign(std::begin(kTriggerOperators), std::end(kTriggerOperators));
  op.item_index = 0;
  Control("CANOutFrameRemote").checked = frame.RespondToRemote != 0;
  // These two calls work on the frame itself, not on a copy: an invalid number in the model is
  // replaced by 0 as soon as the page is shown.
  ReplaceInvalidDouble(&frame.Rate, 0.0);
  ReplaceInvalidDouble(&frame.ConditionValue, 0.0);
  for (const char* choice : {"CANOutFrameChoice1", "CANOutFrameChoice2", "CANOutFrameChoice3", "CANOutFrameChoice4"})
    Control(choice).checked = false;
  // The stored mode does not follow the order of the choices: 1 is the second, 2 the fourth, 3 the
  // third, and any other value the first. ChosenMode is the reverse and must be changed along with
  // this.
  switch (frame.SendMode) {
    case 1:
      Control("CANOutFrameChoice2").checked = true;
      ShowNumber("CANOutFrameRate", frame.Rate);
      break;
    case 2:
      Control("CANOutFrameChoice4").checked = true;
      break;
    case 3:
      Control("CANOutFrameChoice3").checked = true;
      SelectLaterEntry(signal, Text(frame.Condition.Source));
      // A stored operator above 3 has no entry in the box. It stays on the empty one, and ReadBack
      // then asks the user to choose.
      if (frame.ConditionOp <= 3) op.item_index = static_cast<int>(frame.ConditionOp);
      ShowNumber("CANOutFrameValue", frame.ConditionValue);
      break;
    default:
      Control("CANOutFrameChoice1").checked = true;
      break;
  }
  CANOutFrameChanged();
}

uint32_t CanOutFramePage::ChosenMode() {
  if (Control("CANOutFrameChoice2").checked) return 1;
  if (Control("CANOutFrameChoice3").checked) return 3;
  if (Control("CANOutFrameChoice4").checked) return 2;
  return 0;
}

// Enables the fields that belong to the chosen mode and works out the unit and effective rate
// shown. Fill calls it last, once the controls hold the frame's values.
void CanOutFramePage::CANOutFrameChanged() {
  const uint32_t mode = ChosenMode();
  gui::ControlState& remote = Control("CANOutFrameRemote");
  remote.enabled = mode != 2;
  // Sending on request implies answering remote frames, so the box is checked and locked. It stays
  // checked when the user then picks another mode.
  if (mode == 2) remote.checked = true;
  EnableEditor("CANOutFrameRate", mode == 1);
  EnableEditor("CANOutFrameSignal", mode == 3);
  EnableEditor("CANOutFrameOp", mode == 3);
  const int op = Control("CANOutFrameOp").item_index;
  // Only ">=" and "<=" need a threshold; "changed" and the empty entry do without.
  const bool compares = op == 1 || op == 2;
  Control("CANOutFrameValue").visible = mode == 3 && compares;

  std::string unit;
  const tDevice* device = document_ ? document_->GetDevice(document_->Selected()) : nullptr;
  if (compares && device) {
    if (const tInput* input = device->FindInput(Name(SelectedItem("CANOutFrameSignal")))) unit = Text(input->Unit);
  }
  Control("CANOutFrameUnit").text = unit;

  // The logger sends at most once per calculation cycle: the period becomes the nearest multiple
  // of the cycle (halves rounded up), and no less than one cycle.
  double rate = 0.0;
  if (device && (mode == 0 || mode == 1)) {
    const double base = device->CalcCycle.Get(-3);
    rate = base;
    if (mode == 1) {
      // With a cycle of 10 ms, 24 gives 2.9, cut to 2, hence 20 ms; 25 gives exactly 3, hence 30
      // ms; 4 is first raised to 10. The result is only displayed: ReadBack stores the period as
      // typed.
      const double wanted = std::max(ReadNumber("CANOutFrameRate"), base);
      rate = std::trunc(wanted / base + 0.5) * base;
    }
  }
  // Modes 2 and 3 leave the rate at 0, and a cycle of 0 makes it NaN in mode 1. Neither is greater
  // than 0, so the labels are hidden.
  const bool shown = rate > 0;
  if (shown) ShowNumber("CANOutFrameInfo2", rate);
  for (const char* label : {"CANOutFrameInfo1", "CANOutFrameInfo2", "CANOutFrameInfo3"}) Control(label).visible = shown;
}

ReadBackOutcome CanOutFramePage::ReadBack(Document& document, TreeNode& node) {
  if (BusAbove(node, 2)->BusType == BusType::LIN) return {};
  tDevice& device = *document.GetDevice(&node);
  tCANOutFrame& frame = OutFrameOf(node);
  const uint32_t mode = ChosenMode();
  // No selection (-1) becomes 0, the empty operator, so the check below refuses it in the same
  // way.
  const int op = std::max(Control("CANOutFrameOp").item_index, 0);
  const double rate = ReadNumber("CANOutFrameRate");
  const double threshold = ReadNumber("CANOutFrameValue");
  const tInput* input = device.FindInput(Name(SelectedItem("CANOutFrameSignal")));
  const uint8_t remote = Control("CANOutFrameRemote").checked ? 1 : 0;
  PageChecks checks(view_, "");
  if (mode == 3) {
    checks.Check(op != 0, {"CANOutFrameOp"});
    checks.Check(input != nullptr, {"CANOutFrameSignal"});
  } else {
    // The checks that would reset these colours are skipped in the other modes, so the mark of an
    // earlier refusal is taken away here.
    Control("CANOutFrameOp").color = gui::ControlColor::ButtonFace;
    Control("CANOutFrameSignal").color = gui::ControlColor::ButtonFace;
  }
  // Text where a number belongs is refused, never read as 0.
  if (mode == 3 && (op == 1 || op == 2)) checks.Numbers({"CANOutFrameValue"});
  if (mode == 1) checks.Numbers({"CANOutFrameRate"});
  if (checks.Refused()) return checks.Outcome();

  StoreSetting(device, frame.RespondToRemote, remote);
  StoreSetting(device, frame.SendMode, mode);
  const bool on_signal = mode == 3;
  // Values that the chosen mode does not use are stored as 0 or empty, so nothing of a former mode
  // remains in the frame.
  StoreSetting(device, frame.Rate, mode == 1 ? rate : 0.0);
  // The input cannot be null here: in mode 3 a missing one was refused above, and the other modes
  // do not read it.
  StoreSetting(device, frame.Condition.Source, on_signal ? input->Name : tSimpleString());
  StoreSetting(device, frame.ConditionOp, on_signal ? static_cast<uint32_t>(op) : 0u);
  StoreSetting(device, frame.ConditionValue, on_signal && (op == 1 || op == 2) ? threshold : 0.0);
  return {};
}

// ---- "CANOutItem" ----

void CanOutItemPage::Fill(Document& document, TreeNode& node) {
  document_ = &document;
  const tCANOut& output = OutSignalOf(node);
  // ShowSourceBox is handed the change handler, which writes proposals into these same fields. The
  // stored numbers are therefore written after it, or they would be lost.
  if (ShowSourceBox(Control("CANOutItemSource"), *document.GetDevice(&node), Text(output.Source),
                    [this] { CANOutItemSourceChange(); })) {
    ShowNumber("CANOutItemPhys0", output.Phys0);
    ShowNumber("CANOutItemRef0", output.Ref0);
    ShowNumber("CANOutItemPhys1", output.Phys1);
    ShowNumber("CANOutItemRef1", output.Ref1);
  }
}

// Proposes values for a newly chosen source: ProposeSource is given the fields of the physical
// side, and the CAN side follows from the signal. Without a source the CAN fields and units are
// emptied.
void CanOutItemPage::CANOutItemSourceChange() {
  ProposeSource("CANOutItemSource", {"CANOutItemPhys0", "CANOutItemRef0", "CANOutItemPhys1", "CANOutItemRef1"},
                "CANOutItemPhys0", "CANOutItemPhys1", "CANOutItemUnit0", "CANOutItemUnit1");
  // The CAN side proposes the signal's value range.
  TreeNode* node = document_ ? document_->Selected() : nullptr;
  // The node's kind is tested first because OutSignalOf dereferences the bus and signal without a
  // test of its own.
  const tCANOut* output = node && node->Kind() == NodeKind::CANOut ? &OutSignalOf(*node) : nullptr;
  if (!output || SelectedItem("CANOutItemSource").empty()) {
    for (const char* control : {"CANOutItemRef0", "CANOutItemRef1", "CANOutItemRefUnit0", "CANOutItemRefUnit1"})
      Control(control).text.clear();
    return;
  }
  // A signal described from 0 to 250 proposes 0 and 250 as the two CAN values, which the user can
  // still change.
  ShowNumber("CANOutItemRef0", output->Signal.Min);
  ShowNumber("CANOutItemRef1", output->Signal.Max);
  Control("CANOutItemRefUnit0").text = Text(output->Signal.Unit);
  Control("CANOutItemRefUnit1").text = Text(output->Signal.Unit);
}

ReadBackOutcome CanOutItemPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  tCANOut& output = OutSignalOf(node);
  const double phys0 = ReadNumber("CANOutItemPhys0"), ref0 = ReadNumber("CANOutItemRef0");
  const double phys1 = ReadNumber("CANOutItemPhys1"), ref1 = ReadNumber("CANOutItemRef1");
  // Without a source the number fields are not checked, since the change handler leaves the CAN
  // side blank and the blanks would be refused as numbers.
  const bool chosen = !SelectedItem("CANOutItemSource").empty();
  PageChecks checks(view_, "");
  if (chosen) {
    checks.Pair(ref0, ref1, "CANOutItemRef0", "CANOutItemRef1");
    checks.Pair(phys0, phys1, "CANOutItemPhys0", "CANOutItemPhys1");
    // Text where a number belongs is refused, never read as 0.
    checks.Numbers({"CANOutItemPhys0", "CANOutItemRef0", "CANOutItemPhys1", "CANOutItemRef1"});
  }
  if (checks.Refused()) return checks.Outcome();
  StoreSetting(device, output.Source, Name(chosen ? SelectedItem("CANOutItemSource") : std::string()));
  StoreSetting(device, output.Phys0, phys0);
  StoreSetting(device, output.Ref0, ref0);
  StoreSetting(device, output.Phys1, phys1);
  StoreSetting(device, output.Ref1, ref1);
  return {};
}

}  // namespace qv::editor
