// The page "DigitalInItem": one digital input (node kind 9): name, unit and characteristic from the
// measured value to a physical value, working range, operation mode, the frequency measurement and,
// for inputs that can measure them, pulse durations.
//
// Controls, on the page control "DigitalInItemPageControl": tab "DigitalInItemPar" with
// "DigitalInItemName", "DigitalInItemPhys0"/"1", "DigitalInItemFreq0"/"1" (unit labels
// "DigitalInItemFreqUnit2"/"3"), "DigitalInItemUnit" (repeated by "DigitalInItemUnit2" to "4"),
// "DigitalInItemRange0"/"100", the list "DigitalInItemMode", "Button1"; tab "DigitalInItemFreq" with
// the radio buttons "DigitalInItemRisingEdge", "DigitalInItemFallingEdge" (and the disabled
// "DigitalInItemEachEdge"), the track bar "DigitalInItemDynamicLevel" (0 to 4),
// "DigitalInItemResolution", "DigitalInItemFreqUnit", "DigitalInItemPulses",
// "DigitalInItemCircumference", the disabled "DigitalInItemFilter", "DigitalInItemPrescale"; tab
// "DigitalInItemPulseDuration" with "DigitalInItemPulseResolution", "DigitalInItemPulseUnit",
// "DigitalInItemErrorValue" and the radio buttons "DigitalInItemHighLevel", "DigitalInItemLowLevel".
#pragma once

#include <vector>

#include "editor/pages/page_support.h"

namespace qv::editor {

// The texts of the modes, frequency units and pulse units in the order of their item indices
// (Windows-1252).
inline constexpr const char* kDigitalInModes[] = {"Frequency Signal", "Switch", "Quadrature Signal",
                                                  "Pulse Duration Signal", "Up-Down Counter"};
inline constexpr const char* kFrequencyUnits[] = {"Hz", "rpm", "kph", "m/s"};
inline constexpr const char* kPulseUnits[] = {"ns", "\xB5s", "ms", "s"};

// The entry of the pulse resolutions (each multiplier times the time base) nearest to the value;
// on equal distance the earlier one. 0 for an empty list.
size_t NearestPulseResolution(const std::vector<unsigned int>& multipliers, double time_base, double value);

class DigitalInPage : public PageBase {
 public:
  DigitalInPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  void DigitalInItemUnitChange() {
    CopyText("DigitalInItemUnit", {"DigitalInItemUnit2", "DigitalInItemUnit3", "DigitalInItemUnit4"});
  }
  // The unit labels of the input values follow the mode and the chosen unit; the circumference is
  // needed for a speed only.
  void DigitalInItemFreqUnitChange();

 private:
  // The input of the tree's selected node, or null.
  const tDigitalIn* SelectedInput() const;
  static std::string ItemText(const gui::ControlState& box);

  Document* document_ = nullptr;
};

}  // namespace qv::editor
