/*
 * Carries recording options into a view model of named controls and back. FormShow fills the
 * controls and then runs the click handlers, which derive what is enabled and visible from the
 * check boxes. OKClick goes over the edits twice: first it checks each one, then it writes them
 * all, so a refused edit leaves the settings as they were. Settings must be set before FormShow,
 * and the view model must outlive the presenter.
 */
#include "chartwin/online/recording_settings_presenter.h"

#include <cmath>
#include <optional>
#include <string>

#include "gui/core/number_text.h"
#include "gui/core/str_to_number.h"

namespace qv::chartwin {

namespace {

// A value in seconds as whole milliseconds; 0 shows nothing.
std::string Milliseconds(double seconds) {
  // Adding 0.5 before truncating rounds to the nearest millisecond: 0.0126 s gives 13.1 and shows
  // 13, while 0.0004 s gives 0.9 and shows an empty edit.
  const double ms = std::trunc(seconds * 1000 + 0.5);
  return ms == 0 ? std::string() : std::to_string(static_cast<long long>(ms));
}

}  // namespace

RecordingSettingsPresenter::RecordingSettingsPresenter(gui::ViewModel& view) : view_(view) {
  view_.caption = "Recording Settings";
  // The box stays hidden, but FormShow still fills it and OKClick writes it back, so the stored
  // flag survives the round trip.
  view_["InterruptCurveCheckBox"].visible = false;
  view_["OK"].is_default = true;
}

void RecordingSettingsPresenter::FormShow() {
  if (Settings == nullptr) return;
  const tOnlineRecordingOptions& s = *Settings;
  // Cleared only here; OKClick just sets it, so it covers everything since the dialog was last
  // filled.
  Changed = false;
  view_["RingBufferCheckBox"].checked = s.UseRingBuffer;
  view_["InterruptCurveCheckBox"].checked = s.InterruptCurves;
  view_["UseMaxSampleCountCheckBox"].checked = s.UseMaxDuration;
  view_["MaxSamples"].text = s.MaxDuration == 0 ? std::string() : gui::NumberText(s.MaxDuration);
  view_["UseMaxMemSizeCheckBox"].checked = s.UseMaxSize;
  view_["MaxMemSize"].text = s.MaxSize == 0 ? std::string() : std::to_string(s.MaxSize);
  view_["SyncCheckBox"].checked = !s.ForceAsync;
  view_["AsyncCheckBox"].checked = s.UseDifferentSamplingRate;
  view_["AsyncRate"].text = Milliseconds(s.SamplingRate);
  view_["UpdateSlotCheckBox"].checked = s.UpdateSlots;
  view_["SlotRefreshRate"].text = Milliseconds(s.SlotRefreshRate);
  view_["UpdateCurveCheckBox"].checked = s.UpdateCurves;
  view_["CurveRefreshRate"].text = Milliseconds(s.CurveDrawingRate);
  view_["BackgroundCheckBox"].checked = s.BackgroundRefresh;
  // The handlers read the check boxes, so they must run after the boxes are filled.
  AsyncCheckBoxClick();
  UpdateSlotCheckBoxClick();
  UpdateCurveCheckBoxClick();
  // The limit handlers too: of two stored limits the duration stays, of none the size is chosen.
  UseMaxSampleCountCheckBoxClick();
  // With both limits stored, the call before has cleared the size box, so this one only greys the
  // size edit. With neither, it has checked the size box already. In the opposite order the size
  // would win over the duration.
  UseMaxMemSizeCheckBoxClick();
}

bool RecordingSettingsPresenter::OKClick() {
  if (Settings == nullptr) return true;
  // Empty stands for 0; anything else must be a number of the field's range. A rate of its own for
  // asynchronous samples must be above 0 while it is chosen: at 0 (or empty) no sample would come.
  // The rates are shown as whole milliseconds and the size as whole kilobytes: a field keeps only
  // what it shows again, so a fraction there is refused rather than rounded on the next opening.
  struct Field {
    const char* edit;
    gui::NumberField takes;
    const char* unit;
  };
  static constexpr double kLongestRate = 4294967295.0;  // ms, about 49 days
  static constexpr Field kFields[] = {
      {"MaxSamples", gui::FractionField(0, 1.7976931348623157e308), "s"},
      {"MaxMemSize", gui::WholeField(0, 4294967295.0), "KB"},
      {"AsyncRate", gui::WholeField(0, kLongestRate), "ms"},
      {"SlotRefreshRate", gui::WholeField(0, kLongestRate), "ms"},
      {"CurveRefreshRate", gui::WholeField(0, kLongestRate), "ms"},
  };
  // Disabled edits are checked as well, because their numbers are written back whether or not
  // their box is checked.
  for (const Field& field : kFields) {
    const std::string& text = view_[field.edit].text;
    const bool empty = text.find_first_not_of(' ') == std::string::npos;
    // The string_view makes this a comparison of text; two char pointers would compare addresses.
    const bool own_rate = std::string_view(field.edit) == "AsyncRate" && view_["AsyncCheckBox"].checked;
    gui::NumberField takes = field.takes;
    if (own_rate) takes.lowest = 1;
    // An empty edit skips the parser and counts as 0, except for the chosen asynchronous rate,
    // where the empty text goes to the parser with a lowest value of 1.
    const std::optional<double> value = empty && !own_rate ? 0.0 : gui::ParseTypedNumber(text, takes);
    gui::ControlState& edit = view_[field.edit];
    if (value) {
      // Takes back the red of an earlier refusal and restores the colour that EnableEdit gives for
      // the edit's state.
      if (edit.color == gui::ControlColor::Red)
        edit.color = edit.enabled ? gui::ControlColor::Normal : gui::ControlColor::ButtonFace;
      continue;
    }
    edit.color = gui::ControlColor::Red;
    view_.focus = field.edit;
    if (ShowError) ShowError(gui::TypedNumberRefusal(text, takes, field.unit), "Recording Settings");
    return false;
  }
  // From here on nothing is refused, so the settings are never left half written.
  tOnlineRecordingOptions& s = *Settings;
  auto flag = [this](bool& field, bool value) {
    if (field != value) field = value, Changed = true;
  };
  auto number = [this](double& field, double value) {
    if (field != value) field = value, Changed = true;
  };
  flag(s.UseRingBuffer, view_["RingBufferCheckBox"].checked);
  flag(s.InterruptCurves, view_["InterruptCurveCheckBox"].checked);
  flag(s.UseMaxDuration, view_["UseMaxSampleCountCheckBox"].checked);
  number(s.MaxDuration, TypedNumber("MaxSamples"));
  flag(s.UseMaxSize, view_["UseMaxMemSizeCheckBox"].checked);
  // The check above keeps the number within 0 to 4294967295; converting a double outside the range
  // of uint32_t would be undefined.
  const auto kib = static_cast<uint32_t>(TypedNumber("MaxMemSize"));
  if (s.MaxSize != kib) s.MaxSize = kib, Changed = true;
  // Inverted as in FormShow: a checked box means that asynchronous requests are not forced.
  flag(s.ForceAsync, !view_["SyncCheckBox"].checked);
  flag(s.UseDifferentSamplingRate, view_["AsyncCheckBox"].checked);
  number(s.SamplingRate, TypedNumber("AsyncRate") * 0.001);
  flag(s.UpdateSlots, view_["UpdateSlotCheckBox"].checked);
  number(s.SlotRefreshRate, TypedNumber("SlotRefreshRate") * 0.001);
  flag(s.UpdateCurves, view_["UpdateCurveCheckBox"].checked);
  number(s.CurveDrawingRate, TypedNumber("CurveRefreshRate") * 0.001);
  flag(s.BackgroundRefresh, view_["BackgroundCheckBox"].checked);
  return true;
}

double RecordingSettingsPresenter::TypedNumber(const char* edit) {
  return gui::ParseTypedNumber(view_[edit].text).value_or(0.0);
}

// Sets the colour along with the state, so toggling a check box also removes a red mark from its
// edit.
void RecordingSettingsPresenter::EnableEdit(const char* edit, bool enabled) {
  view_[edit].enabled = enabled;
  view_[edit].color = enabled ? gui::ControlColor::Normal : gui::ControlColor::ButtonFace;
}

void RecordingSettingsPresenter::AsyncCheckBoxClick() {
  const bool async = view_["AsyncCheckBox"].checked;
  // Hiding the box keeps its checked state, which OKClick still writes to ForceAsync.
  view_["SyncCheckBox"].visible = !async;
  EnableEdit("AsyncRate", async);
}

void RecordingSettingsPresenter::UpdateSlotCheckBoxClick() {
  EnableEdit("SlotRefreshRate", view_["UpdateSlotCheckBox"].checked);
}

void RecordingSettingsPresenter::UpdateCurveCheckBoxClick() {
  EnableEdit("CurveRefreshRate", view_["UpdateCurveCheckBox"].checked);
}

// Handles a click on either limit box, with the other box passed as the counterpart. Unchecking
// the size while the duration is off leaves both false, so the duration is checked and its edit
// enabled; checking the size while the duration is on makes both true, so the duration is cleared
// and its edit greyed.
void RecordingSettingsPresenter::LimitClick(const char* own, const char* own_edit, const char* other) {
  const bool checked = view_[own].checked;
  EnableEdit(own_edit, checked);
  // Exactly one limit stays selected.
  if (checked == view_[other].checked) {
    view_[other].checked = !checked;
    EnableEdit(std::string(other) == "UseMaxSampleCountCheckBox" ? "MaxSamples" : "MaxMemSize", !checked);
  }
}

void RecordingSettingsPresenter::UseMaxSampleCountCheckBoxClick() {
  LimitClick("UseMaxSampleCountCheckBox", "MaxSamples", "UseMaxMemSizeCheckBox");
}

void RecordingSettingsPresenter::UseMaxMemSizeCheckBoxClick() {
  LimitClick("UseMaxMemSizeCheckBox", "MaxMemSize", "UseMaxSampleCountCheckBox");
}

}  // namespace qv::chartwin
