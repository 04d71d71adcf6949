/*
 * Edits how a logger records: the memory it uses, and which signals go into each recording cycle
 * or signal group. The block page works on two list boxes: Fill deals the named inputs out between
 * them, the buttons and arrow keys all move entries through Move, and ReadBack turns the recorded
 * box into the stored list. Until then the document's lists stay unchanged. For a recording cycle,
 * each move also recomputes the expected duration from the box being edited and the stored list of
 * the other cycle.
 */
#include "editor/pages/memory_pages.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "gui/core/str_to_number.h"
#include "model/device/device.h"
#include "platform/ascii_text.h"
#include "platform/c_numbers.h"

namespace qv::editor {
namespace {

// Windows virtual key codes. The recorded box is the target of the left arrow and the available
// box that of the right one, matching the "<" and ">" buttons.
constexpr uint16_t kLeftArrow = 0x25;
constexpr uint16_t kRightArrow = 0x27;

constexpr const char* kNoNamedSignals =
    "No input of this logger has a name yet: an input or calculated signal is offered here once it is named "
    "on its own page.";

// The position of an entry is the value stored in MultiBlock, so the order must not change.
const char* const kSegmentations[] = {"auto (Memory size dependent)", "One measurement block",
                                      "Multiple measurement blocks"};

bool Names(const std::vector<tOutput>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const tOutput& out) { return Text(out.Source) == name; });
}

// The memory size typed in whole kilobytes, or the word "max" (all memory, stored as 0); nothing for
// any other text ("abc", "1000x", "1.5", empty) and for a size whose bytes do not fit 32 bits.
std::optional<uint32_t> TypedKilobytes(std::string_view text) {
  // The word is tested first because the number parser takes digits only. A typed 0 gives the same
  // result as "max".
  if (EqualsIgnoreCase(TrimAsciiSpace(text), "max")) return 0u;
  // The upper limit is 4194303 KB, which makes 4294966272 bytes; one kilobyte more would wrap to 0
  // in 32 bits and so mean all memory.
  const std::optional<double> kilobytes = gui::ParseTypedNumber(text, gui::WholeField(0, UINT32_MAX / 1024));
  if (!kilobytes) return std::nullopt;
  return static_cast<uint32_t>(*kilobytes);
}

}  // namespace

// Example: 2 fast signals, 1 slow signal and a ratio of 10 take 2 * (2 * 10 + 1) = 42 bytes per
// slow cycle. With 1048576 bytes in use that is 24966 whole cycles; at a sample period of 0.01 s
// they last 2496 s, shown as 00:41:36.
std::string RecordDurationCaption(uint32_t fast_signals, uint32_t slow_signals, double sample_period,
                                  uint32_t rate_ratio, uint32_t memory_bytes) {
  // Every sample takes 2 bytes; a slow cycle holds rate_ratio samples of each fast-cycle signal.
  const uint64_t bytes_per_slow_cycle = 2 * (uint64_t{fast_signals} * rate_ratio + slow_signals);
  // A size of 0 means all memory, so it counts as the limit, as does a size above it.
  const uint32_t memory = memory_bytes == 0 || memory_bytes > kLargestRecordMemory ? kLargestRecordMemory : memory_bytes;
  // Without signals there is no duration to show, and the division below would be by zero.
  if (bytes_per_slow_cycle == 0) return {};
  // The integer division drops a last slow cycle that does not fit completely.
  const double cycles = static_cast<double>(memory / bytes_per_slow_cycle);
  const int64_t seconds = TruncatedInteger(sample_period * cycles * rate_ratio);
  const int64_t days = seconds / 86400;
  std::string caption = " Record Duration: ";
  // The days appear only when there are some: 90061 s gives "1 Day 01:01:01".
  if (days != 0) caption += std::to_string(days) + " " + (days == 1 ? "Day" : "Days") + " ";
  caption += FormatC("%02d:%02d:%02d", static_cast<int>(seconds % 86400 / 3600), static_cast<int>(seconds % 3600 / 60),
                     static_cast<int>(seconds % 60));
  caption += " (if using " + std::to_string(memory / 1024) + " KB Record Memory) ";
  return caption;
}

// ---- "Memory" ----

MemoryPage::MemoryPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  Control("MemorySize").items = {"1024", "2048", "4096", "8192", "max"};
  Control("MemoryMultiBlock").items.assign(std::begin(kSegmentations), std::end(kSegmentations));
  SetCaptions({{"MemoryRingBuffer", "&Ring buffer (overwrite least recent measurement values)"}});
}

void MemoryPage::Fill(Document& document, TreeNode& node) {
  const tDevice& device = *document.GetDevice(&node);
  const tRecord& record = *node.Data()->ItemAs<tRecord>();
  const uint32_t kilobytes = record.MemorySize >> 10;
  // The box shows its text, not a list choice, since the stored size need not be one of the
  // offered ones. ReadBack reads the text as well.
  Control("MemorySize").item_index = -1;
  Control("MemorySize").text = kilobytes == 0 ? "max" : std::to_string(kilobytes);
  Control("MemoryRingBuffer").checked = record.RingBuffer != 0;
  const bool multi_block = device.MultiBlockSupport != 0;
  // A device without multi-block support shows "One measurement block" in a disabled box, whatever
  // the record holds.
  Control("MemoryMultiBlock").item_index = multi_block ? static_cast<int>(record.MultiBlock) : 1;
  Control("MemoryMultiBlock").enabled = multi_block;
}

ReadBackOutcome MemoryPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  tRecord& record = *node.Data()->ItemAs<tRecord>();
  const std::optional<uint32_t> kilobytes = TypedKilobytes(TextOf("MemorySize"));
  PageChecks checks(view_, "MemoryPageControl", "MemoryPar");
  // This must come before the size is used: past this point kilobytes holds a value. A refusal
  // returns before anything is stored.
  if (!checks.Check(kilobytes.has_value(), {"MemorySize"}, gui::FieldTakes(gui::WholeField(0, UINT32_MAX / 1024)) + ", or max"))
    return checks.Outcome();
  const uint32_t memory_size = *kilobytes * 1024;
  const uint8_t ring_buffer = Control("MemoryRingBuffer").checked ? 1 : 0;
  const gui::ControlState& segmentation = Control("MemoryMultiBlock");
  // A disabled box shows a substitute chosen by Fill, so the record keeps its own value instead of
  // taking that one over.
  const uint32_t multi_block = segmentation.enabled ? static_cast<uint32_t>(segmentation.item_index) : record.MultiBlock;
  StoreSetting(device, record.MemorySize, memory_size);
  StoreSetting(device, record.RingBuffer, ring_buffer);
  StoreSetting(device, record.MultiBlock, multi_block);
  return {};
}

// ---- "MemoryBlock" ----

MemoryBlockPage::MemoryBlockPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"MemoryBlockLeftButton", "<"},
               {"MemoryBlockLeftAllButton", "<<"},
               {"MemoryBlockRightButton", ">"},
               {"MemoryBlockRightAllButton", ">>"}});
}

// A recording cycle's node carries its list directly; any other node is looked up by its index
// among the device's signal groups. The result is null when there is no device or the index is
// past the end, and callers must allow for that.
std::vector<tOutput>* MemoryBlockPage::EditedList(Document& document, TreeNode& node) const {
  if (node.Kind() == NodeKind::MemoryCycle) return node.Data()->ItemAs<std::vector<tOutput>>();
  tDevice* device = document.GetDevice(&node);
  const size_t index = node.Data()->ItemIndex();
  return device && index < device->SignalGroups.size() ? &device->SignalGroups[index].Signals : nullptr;
}

void MemoryBlockPage::Fill(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  // Must run before InputNames is read below, so that the boxes offer the current names.
  device.UpdateInputNames();
  const std::vector<tOutput>* list = EditedList(document, node);
  if (node.Kind() == NodeKind::MemoryCycle) {
    device_ = &device;
    // The list's address tells the cycles apart: 0 is the fast one, 1 the slow one.
    cycle_ = list == &device.Record.FastRec ? 0 : 1;
  } else {
    // Null switches off the duration caption, which makes sense for a recording cycle only.
    device_ = nullptr;
    Control("MemoryBlockGroupBox").text.clear();
  }
  std::vector<std::string>& recorded = Control("MemoryBlockRecBox").items;
  std::vector<std::string>& available = Control("MemoryBlockAvailBox").items;
  recorded.clear();
  available.clear();
  Control("MemoryBlockRecBox").selection.clear();
  Control("MemoryBlockAvailBox").selection.clear();
  const tStringList& names = *device.InputNames;
  // Entry 0 of the names is no signal to offer, so the loop starts at 1; the hint below counts
  // accordingly. Each name goes into exactly one of the two boxes.
  for (size_t i = 1; i < names.size(); ++i) InsertSorted(list && Names(*list, names[i]) ? recorded : available, names[i]);
  // Signals are offered by their names: a new logger's inputs have none yet, and the page says so.
  gui::ControlState& hint = Control("MemoryBlockHint");
  hint.visible = names.size() <= 1;
  hint.text = hint.visible ? kNoNamedSignals : "";
  MemoryBlockUpdateInfo();
}

// Entries that stay are collected in a new list rather than erased one by one, because the
// selection holds positions in the old list. Afterwards both selections are cleared: the source
// has lost entries, and sorted insertion may have shifted those of the target.
void MemoryBlockPage::Move(const char* from, const char* to) {
  gui::ControlState& source = Control(from);
  gui::ControlState& target = Control(to);
  std::vector<std::string> kept;
  for (size_t i = 0; i < source.items.size(); ++i) {
    const bool selected = std::find(source.selection.begin(), source.selection.end(), static_cast<int>(i)) !=
                          source.selection.end();
    if (selected) InsertSorted(target.items, source.items[i]);
    else kept.push_back(source.items[i]);
  }
  source.items = std::move(kept);
  source.selection.clear();
  source.item_index = -1;
  target.selection.clear();
  MemoryBlockUpdateInfo();
}

void MemoryBlockPage::MemoryBlockLeftButtonClick() { Move("MemoryBlockAvailBox", "MemoryBlockRecBox"); }

void MemoryBlockPage::MemoryBlockLeftAllButtonClick() {
  gui::ControlState& box = Control("MemoryBlockAvailBox");
  // Replaces the user's selection with every position, so that the ordinary move does the work.
  box.selection.clear();
  for (size_t i = 0; i < box.items.size(); ++i) box.selection.push_back(static_cast<int>(i));
  MemoryBlockLeftButtonClick();
}

void MemoryBlockPage::MemoryBlockRightButtonClick() { Move("MemoryBlockRecBox", "MemoryBlockAvailBox"); }

void MemoryBlockPage::MemoryBlockRightAllButtonClick() {
  gui::ControlState& box = Control("MemoryBlockRecBox");
  box.selection.clear();
  for (size_t i = 0; i < box.items.size(); ++i) box.selection.push_back(static_cast<int>(i));
  MemoryBlockRightButtonClick();
}

// True tells the caller that the key was used; other keys are left to it.
bool MemoryBlockPage::MemoryBlockAvailBoxKeyDown(uint16_t key) {
  if (key != kLeftArrow) return false;
  MemoryBlockLeftButtonClick();
  return true;
}

bool MemoryBlockPage::MemoryBlockRecBoxKeyDown(uint16_t key) {
  if (key != kRightArrow) return false;
  MemoryBlockRightButtonClick();
  return true;
}

// The edited cycle is counted in the box, so the caption follows moves that are not stored yet;
// the other cycle is counted in the record.
void MemoryBlockPage::MemoryBlockUpdateInfo() {
  if (!device_) return;
  const auto edited = static_cast<uint32_t>(Control("MemoryBlockRecBox").items.size());
  const std::vector<tOutput>& other = cycle_ == 0 ? device_->Record.SlowRec : device_->Record.FastRec;
  const auto stored = static_cast<uint32_t>(other.size());
  Control("MemoryBlockGroupBox").text =
      RecordDurationCaption(cycle_ == 0 ? edited : stored, cycle_ == 0 ? stored : edited,
                            device_->SampleCounter.TimeBase.Get(0), device_->RateRatio, device_->Record.MemorySize);
}

ReadBackOutcome MemoryBlockPage::ReadBack(Document& document, TreeNode& node) {
  std::vector<tOutput>* list = EditedList(document, node);
  tDevice* device = document.GetDevice(&node);
  if (!list || !device) return {};
  const std::vector<std::string>& recorded = Control("MemoryBlockRecBox").items;
  size_t matches = 0;
  for (const std::string& name : recorded) {
    matches += static_cast<size_t>(
        std::count_if(list->begin(), list->end(), [&](const tOutput& out) { return Text(out.Source) == name; }));
  }
  // Compares the contents without regard to order, since the box is sorted and the stored list
  // need not be. Stored B, A against A, B in the box gives 2 entries and 2 matches: nothing is
  // written, the stored order survives and the device is not marked as modified.
  if (list->size() == recorded.size() && matches == recorded.size()) return {};
  device->SetModified();
  // Entries within the new length remain and only their Source is overwritten, in the order of the
  // box.
  list->resize(recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) (*list)[i].Source = Name(recorded[i]);
  // Comes last, once the list has its final length and sources.
  device->UpdateOutputList();
  return {};
}

}  // namespace qv::editor
