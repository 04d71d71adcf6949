/*
 * Lays the stored online-recording settings over the options passed in, field by field, so each
 * incoming value serves as the fallback for its own setting.
 */
#include "app/ui/online_recording_settings.h"

#include "gui/core/str_to_number.h"
#include "model/settings/settings.h"

namespace qv::app {
namespace {

void Flag(const char* name, bool& value) {
  value = ReadSettingInteger(kOnlineRecordingKey, "", name, value ? 1 : 0) != 0;
}

void Number(const char* name, double& value) {
  const std::string text = ReadSettingString(kOnlineRecordingKey, name);
  if (!text.empty()) value = gui::StrToNumber(text);
}

}  // namespace

// The options are a copy: the caller's own change only when it stores the result, as KoraxProgram
// does at start-up.
tOnlineRecordingOptions ReadOnlineRecordingSettings(tOnlineRecordingOptions options) {
  Flag("UseRingBuffer", options.UseRingBuffer);
  Flag("InterruptCurves", options.InterruptCurves);
  Flag("UseMaxDuration", options.UseMaxDuration);
  Number("MaxDuration", options.MaxDuration);
  Flag("UseMaxSize", options.UseMaxSize);
  // The size passes through a signed integer and back without loss: a fallback of 3000000000 goes
  // in as -1294967296 and the outer cast restores it.
  options.MaxSize = static_cast<uint32_t>(
      ReadSettingInteger(kOnlineRecordingKey, "", "MaxSize", static_cast<int32_t>(options.MaxSize)));
  Flag("ForceAsync", options.ForceAsync);
  Flag("UseDifferentSamplingRate", options.UseDifferentSamplingRate);
  Number("SamplingRate", options.SamplingRate);
  Flag("UpdateSlots", options.UpdateSlots);
  Number("SlotRefreshRate", options.SlotRefreshRate);
  Flag("UpdateCurves", options.UpdateCurves);
  Number("CurveDrawingRate", options.CurveDrawingRate);
  Flag("BackgroundRefresh", options.BackgroundRefresh);
  return options;
}

}  // namespace qv::app
