// The pages "GPS" (node kind 45: the receiver settings of a device and the switch that enables its
// GPS signals) and "GPSItem" (node kind 46: one GPS signal).
//
// Controls of "GPS" (page control "GPSPageControl", tab "GPSTabSheet"): the check box "GPSEnabled";
// the combo boxes "GPSBaudrate", "GPSRate", "GPSCutoffFreq", "GPSFilterOrder" (text may be typed);
// the drop-down lists "GPSMessages" and "GPSTrigger"; the check boxes "GPSUpdateAsap",
// "GPSZeroIfMissing" and "GPSAutoUpdate" (kept hidden) for option bits 0, 1 and 2. A setting whose
// list the device does not offer keeps its control disabled and is neither shown nor read back.
//
// Controls of "GPSItem" (page control "GPSItemPageControl", tab "GPSItemTabSheet"): "GPSItemName",
// "GPSItemPhys0"/"1", "GPSItemUnit" (repeated by the labels "GPSItemUnit2" to "4"), "GPSItemRef0"/"1"
// with the reference unit in the labels "GPSItemRefUnit" and "GPSItemRefUnit2", and
// "GPSItemRange0"/"100".
#pragma once

#include "editor/pages/page_support.h"

namespace qv::editor {

class GPSPage : public PageBase {
 public:
  GPSPage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  // Never refuses a value; only a typed number that is no integer stops it, after the switch and
  // the renaming it causes were stored.
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view) const override { return false; }

  // The user toggled "GPSEnabled": switching off asks first, and No or Cancel switch it on again.
  void GPSEnabledClick();
  // Enables the receiver's controls while "GPSEnabled" is checked, each only when the device offers
  // its choices.
  void GPSEnabledEnter();

 private:
  // The GPS settings of the tree's selected node; null when another node is selected.
  tGPS* SelectedSettings() const;
  void SetGPSControlEnabled(std::string_view control, bool enabled);

  Document* document_ = nullptr;
};

class GPSItemPage : public PageBase {
 public:
  GPSItemPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {}

  void Fill(Document& document, TreeNode& node) override;
  // Nothing is stored while the device's GPS signals are disabled.
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;

  void GPSItemUnitChange() { CopyText("GPSItemUnit", {"GPSItemUnit2", "GPSItemUnit3", "GPSItemUnit4"}); }
};

// The GPS receiver button of the serial page: sets up the device's first five serial inputs as the
// receiver's height, latitude, longitude, speed and time from the settings dialog. Nothing happens
// for a device with fewer than five serial inputs, when the page refuses to apply, or when the
// dialog is cancelled.
void GPSButtonClick(Document& document, const PageServices& services);

}  // namespace qv::editor
