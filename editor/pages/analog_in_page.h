// The page "AnalogInItem": one analog input (node kind 5): name and unit, the two-point
// characteristic from voltage to physical value, the working range, the calibration switches, a
// characteristic curve from a lookup table that derives a linearised signal, the multiplexer
// settings and the input's total measurement range.
//
// Controls, on the page control "AnalogInItemPageControl": tab "AnalogInItemPar" with
// "AnalogInItemName", "AnalogInItemPhys0"/"1", "AnalogInItemVolt0"/"1", "AnalogInItemUnit" (its text
// repeated by the labels "AnalogInItemUnit2" to "4"), "AnalogInItemRange0"/"100", "CatalogButton";
// tab "AnalogInItemCalibration" with "AnalogInItemDisableTwoPointCalibration" and
// "AnalogInItemDisableOffsetMovement"; tab "AnalogInItemTable" with the sorted box
// "AnalogInItemTableName", "AnalogInItemTableSignalName", "AnalogInItemTablePhys0"/"1",
// "AnalogInItemTableBit0"/"1" (unit labels "AnalogInItemTableRefUnit1"/"2"), "AnalogInItemTableUnit"
// (repeated by "AnalogInItemTableUnit2" to "4"), "AnalogInItemTableRange0"/"100"; tab
// "AnalogInItemMpx" with "AnalogInItemMpxSignal", "AnalogInItemMpxOverlayChannel",
// "AnalogInItemMpxAutoCalc" and "AnalogInItemMpxSettlingTime" in
// "AnalogInItemMpxSettlingTimeGroupBox"; tab "AnalogInItemInfo" with the read-only
// "AnalogInItemMinVolt", "AnalogInItemMaxVolt", "AnalogInItemMinPhys", "AnalogInItemMaxPhys",
// "AnalogInItemMinBit", "AnalogInItemMaxBit".
#pragma once

#include "editor/pages/page_support.h"
#include "model/document/analog_in_table_choice.h"

namespace qv::editor {

// The template that a newly attached curve's signal name gets when none is given.
inline constexpr const char* kDefaultTableSignalName = "<src> (lin)";

class AnalogInPage : public PageBase {
 public:
  AnalogInPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  void AnalogInItemUnitChange() { CopyText("AnalogInItemUnit", {"AnalogInItemUnit2", "AnalogInItemUnit3", "AnalogInItemUnit4"}); }
  void AnalogInItemTableUnitChange() {
    CopyText("AnalogInItemTableUnit", {"AnalogInItemTableUnit2", "AnalogInItemTableUnit3", "AnalogInItemTableUnit4"});
  }
  // Attaches the table chosen in the box to the page's working copy, or detaches it.
  void AnalogInItemTableNameChange();
  // The focus entered the Info tab.
  void AnalogInItemInfoEnter();
  // Automatic de-multiplexing always overlays the channel number.
  void AnalogInItemMpxAutoCalcClick();
  // The Info tab for the node: the total range in volts and bits, and in physical values as the
  // page's current points map it.
  void UpdateAnalogInInfo(TreeNode* node);

  // The page's working copy of the table data (tests read it).
  const AnalogInTableChoice& TableChoice() const { return choice_; }

 private:
  bool HasCurve() const { return !choice_.Table.TableName.empty(); }
  void FillMultiplexer(const tDevice& device, const tAnalogIn& input);

  Document* document_ = nullptr;
  AnalogInTableChoice choice_;
};

}  // namespace qv::editor
