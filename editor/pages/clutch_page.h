// The page "MX40P": the clutch-event settings of a device (node kind 40), kept in the device.
//
// Controls (tab "MX40PTabSheet" of "MX40PPageControl"): the check box "MX40PEnabled", the edits
// "MX40PStart" and "MX40PStop" with the unit labels "MX40PUnit" and "MX40PUnit2" (the unit of the
// device's first analog input), "MX40PDelay", "MX40PSamplingRate", "MX40PSamples", "MX40PScale" and
// "MX40PEventSaveCounter" (the stored event reduction + 1).
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

class ClutchEventPage : public PageBase {
 public:
  ClutchEventPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  // Refuses a sample count, distance scaling or event reduction that does not fit its field (32 or
  // 16 bits unsigned; the event reduction is shown from 1 to 65536) instead of wrapping it.
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
};

}  // namespace qv::editor
