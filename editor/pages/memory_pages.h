// The pages "Memory" (node kind 28: memory size, ring buffer, segmentation) and "MemoryBlock"
// (node kinds 29, the fast-cycle and slow-cycle recording lists, and 36, a signal group's members:
// signals moved between the recorded and the available ones, and for a cycle how long the memory
// lasts).
//
// Controls of "Memory": the combo box with edit field "MemorySize" (kilobytes or "max"), the check
// box "MemoryRingBuffer", the drop-down list "MemoryMultiBlock". Controls of "MemoryBlock": the
// group box "MemoryBlockGroupBox" (its caption carries the recording duration), the sorted lists
// with several selected items "MemoryBlockRecBox" and "MemoryBlockAvailBox", the buttons
// "MemoryBlockLeftButton" ("<"), "MemoryBlockLeftAllButton" ("<<"), "MemoryBlockRightButton" (">")
// and "MemoryBlockRightAllButton" (">>"), and the label "MemoryBlockHint", shown while no input of
// the device has a name (the lists offer named signals only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/pages/page_support.h"

namespace qv::editor {

// The memory that a memory size of 0 stands for, and the most that counts.
inline constexpr uint32_t kLargestRecordMemory = 0x7E7000;

// The caption of the recording information: how long a memory of memory_bytes (0: the largest)
// lasts with the given signal counts of the fast and slow cycle, a sample period in seconds and the
// rate ratio; empty when no signal is recorded.
std::string RecordDurationCaption(uint32_t fast_signals, uint32_t slow_signals, double sample_period,
                                  uint32_t rate_ratio, uint32_t memory_bytes);

class MemoryPage : public PageBase {
 public:
  MemoryPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  // Refuses a memory size whose bytes do not fit 32 bits, or a negative one.
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

class MemoryBlockPage : public PageBase {
 public:
  MemoryBlockPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view) const override { return false; }

  // Handlers: the selected (or all) available signals into the recorded ones, and back.
  void MemoryBlockLeftButtonClick();
  void MemoryBlockLeftAllButtonClick();
  void MemoryBlockRightButtonClick();
  void MemoryBlockRightAllButtonClick();
  // Keys in the lists (virtual key codes): Left Arrow in the available list moves in, Right Arrow
  // in the recorded list moves out. True when the key was used.
  bool MemoryBlockAvailBoxKeyDown(uint16_t key);
  bool MemoryBlockRecBoxKeyDown(uint16_t key);
  // The recording duration into the group box's caption, for a cycle list.
  void MemoryBlockUpdateInfo();

 private:
  void Move(const char* from, const char* to);
  std::vector<tOutput>* EditedList(Document& document, TreeNode& node) const;

  // The device whose cycle list is shown (null for a signal group), and which cycle: 0 fast, 1 slow.
  tDevice* device_ = nullptr;
  int cycle_ = 0;
};

}  // namespace qv::editor
