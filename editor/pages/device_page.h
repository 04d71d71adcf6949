// The page "Device": the general settings of one device (node kind 3): sample rate with its unit,
// rate ratio, calculation cycle, the names of the sample counter and the multiplexer channel
// counter, settings name and port, two switches, the multiplexer table and the comment.
//
// Controls: on the page control "DevicePageControl", the tab "DeviceGeneral" with "DeviceTimeName",
// "DeviceSamplingRate", "DeviceSamplingRateUnit" ("ms", "s", "Hz", "kHz"), "DeviceRateRatio",
// "DeviceCalcCycleRate", "DeviceName", "DevicePort", "DeviceActivateUnusedInput",
// "DeviceIgnoreCalibration"; the tab "DeviceMultiplexer" with "DeviceMpxCheckBox",
// "DeviceMpxSlowModeCheckBox", "DeviceMpxTimeSlots" ("01" to "16"), the grid "DeviceMpxStringGrid"
// (16 rows of three cells: the slot label, channel and settings, both 1-based) and
// "DeviceMpxChannelCounterName"; the tab "DeviceCommentPage" with the memo "DeviceComment".
#pragma once

#include <string>

#include "editor/pages/page_support.h"
#include "gui/dialogs/core/select_device_par_presenter.h"

namespace qv::editor {

// Texts of the sample-rate units in the order of their item indices.
inline constexpr const char* kSampleRateUnits[] = {"ms", "s", "Hz", "kHz"};

// Shown when a changed sample rate cannot be checked because the device's description gives no limits.
inline constexpr const char* kNoSampleRateLimits =
    "The device description has no \"SamplingRate\" line with the device's sample rate limits, so a changed "
    "sample rate cannot be checked. Add the line to the description, or keep the sample rate as it is.";

// Shown when a rate ratio outside the device's limits is refused.
std::string RateRatioRangeText(uint32_t smallest, uint32_t largest);
// Shown when a changed rate ratio cannot be checked because the device's description gives no limits.
inline constexpr const char* kNoRateRatioLimits =
    "The device description has no \"SubSamplingRateRatio\" line with the device's rate ratio limits, so a "
    "changed rate ratio cannot be checked. Add the line to the description, or keep the rate ratio as it is.";

class DevicePage : public PageBase {
 public:
  DevicePage(gui::ViewModel& view, const PageServices& services);

  void Fill(Document& document, TreeNode& node) override;
  ReadBackOutcome ReadBack(Document& document, TreeNode& node) override;
  bool IsSingleLineEdit(std::string_view control) const override;

  // The labels of the grid's first column: "01:" to the number of time slots, then empty.
  void DeviceMpxTimeSlotsChange();
  // The grid's cells after the first column take two digits.
  static const char* DeviceMpxStringGridGetEditMask(int column) { return column > 0 ? "00" : ""; }

  // The device manager's devices changed: the port box is refilled (the window's port list
  // refresh, with this page's port box). reported_config: the configuration handle the manager's
  // notification names, 0 for none.
  void UpdateDevicePortList(Document& document, uint32_t reported_config = 0);

 private:
  void FillMultiplexer(const tDevice& device);
  void StoreMultiplexer(tDevice& device, Document& document);

  // The port box as the port list refresh sees it.
  gui::ViewModelListControl port_box_;
};

}  // namespace qv::editor
