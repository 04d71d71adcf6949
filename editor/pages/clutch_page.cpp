/*
 * Moves a device's event settings between its fields and the page's controls. Fill writes the
 * fields into the controls; ReadBack parses the controls, checks them, and stores only when no
 * check refused, so a refused page leaves the device as it was. The two must stay inverse to each
 * other: a conversion changed in one has to be changed in the other.
 */
#include "editor/pages/clutch_page.h"

#include "model/device/device.h"

namespace qv::editor {

ClutchEventPage::ClutchEventPage(gui::ViewModel& view, const PageServices& services) : PageBase(view, services) {
  SetCaptions({{"MX40PEnabled", "Enable event &logging"}});
}

void ClutchEventPage::Fill(Document& document, TreeNode& node) {
  const tDevice& device = *document.GetDevice(&node);
  // A device without analog inputs has no first element to index, so its unit label stays empty.
  Control("MX40PUnit").text = device.AnalogIn.empty() ? std::string() : Text(device.AnalogIn[0].Unit);
  CopyText("MX40PUnit", {"MX40PUnit2"});
  Control("MX40PEnabled").checked = device.CerEnabled != 0;
  ShowNumber("MX40PStart", device.CerStartThr);
  ShowNumber("MX40PStop", device.CerStopThr);
  ShowNumber("MX40PDelay", device.CerDelay);
  ShowNumber("MX40PSamplingRate", device.CerSlowSamplingRate);
  Control("MX40PSamples").text = std::to_string(device.CerMaxSlowSamples);
  Control("MX40PScale").text = std::to_string(device.CerDistanceDivisor);
  // A stored 0 shows as 1 and a stored 65535 as 65536, one more than 16 bits hold, so the sum is
  // taken in 32 bits.
  Control("MX40PEventSaveCounter").text = std::to_string(uint32_t{device.CerEventSaveCounter} + 1);
}

ReadBackOutcome ClutchEventPage::ReadBack(Document& document, TreeNode& node) {
  tDevice& device = *document.GetDevice(&node);
  const uint8_t enabled = Control("MX40PEnabled").checked ? 1 : 0;
  const double start = ReadNumber("MX40PStart");
  const double stop = ReadNumber("MX40PStop");
  const double delay = ReadNumber("MX40PDelay");
  const double sampling_rate = ReadNumber("MX40PSamplingRate");
  // Whole numbers within their fields; anything else is refused, never cut or wrapped into them.
  // The event reduction is shown as the stored value + 1.
  PageChecks checks(view_, "MX40PPageControl", "MX40PTabSheet");
  // The upper bound is 65536, since the shown value is one above the stored one.
  checks.Number("MX40PEventSaveCounter", gui::WholeField(1, UINT16_MAX + 1.0));
  checks.Number("MX40PScale", gui::WholeField(0, UINT16_MAX));
  checks.Number("MX40PSamples", gui::WholeField(0, UINT32_MAX));
  // Text where a number belongs is refused, never read as 0.
  checks.Numbers({"MX40PStart", "MX40PStop", "MX40PDelay", "MX40PSamplingRate"});
  // Must precede the stores: the narrowing casts below rely on the ranges checked above.
  if (checks.Refused()) return checks.Outcome();
  StoreSetting(device, device.CerEnabled, enabled);
  StoreSetting(device, device.CerStartThr, start);
  StoreSetting(device, device.CerStopThr, stop);
  StoreSetting(device, device.CerDelay, delay);
  StoreSetting(device, device.CerSlowSamplingRate, sampling_rate);
  StoreSetting(device, device.CerMaxSlowSamples, static_cast<uint32_t>(ReadNumber("MX40PSamples")));
  StoreSetting(device, device.CerDistanceDivisor, static_cast<uint16_t>(ReadNumber("MX40PScale")));
  // The subtraction is done on the double before the cast, so a typed 65536 becomes 65535 and
  // still fits.
  StoreSetting(device, device.CerEventSaveCounter, static_cast<uint16_t>(ReadNumber("MX40PEventSaveCounter") - 1));
  return {};
}

}  // namespace qv::editor
