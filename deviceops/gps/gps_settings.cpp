/*
 * Turns a chosen resolution and two reference positions in degrees into the words a GPS receiver
 * logger stores, and stored words back into the dialog's texts. ResolutionChange is the centre: it
 * reads both edits, derives the grid figures from n, snaps each reference with PlaceOnGrid and
 * writes the snapped centres back. Those centres are the input of the next run, so a typed value
 * is not kept once it has been snapped. Start-up, LoadSettings and the OK button all go through
 * it.
 */
#include "deviceops/gps/gps_settings.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "gui/core/number_text.h"
#include "gui/core/str_to_number.h"
#include "model/ui/ui_services.h"

namespace qv {
namespace {

// The metres of a full circle of 360 degrees on a sphere of radius 6370000 m.
constexpr double kCircleMetres = 40023890.40673397;
// The stored words are signed 16-bit; the lowest one is left out so that its negation fits too.
constexpr double kOffsetLimit = 32767.0;

// The n of the selected "1/n" entry; 0 when nothing is selected.
int StepsPerDegree(const gui::ControlState& box) {
  // FormCreate's search yields items.size() when it finds nothing, so an index past the end counts
  // as no selection too.
  if (box.item_index < 0 || static_cast<size_t>(box.item_index) >= box.items.size()) return 0;
  const std::string& text = box.items[static_cast<size_t>(box.item_index)];
  return text.size() > 2 ? std::stoi(text.substr(2)) : 0;
}

}  // namespace

GpsSettingsPresenter::GpsSettingsPresenter(char decimal_point) : decimal_point_(decimal_point) {
  view.caption = kGpsSettingsCaption;
  gui::ControlState& box = view["Resolution"];
  box.items.assign(kGpsResolutions.begin(), kGpsResolutions.end());
  for (const char* info : {"InfoDegreeRange", "InfoCosResolution", "InfoResolution", "InfoCosRange", "InfoRange"})
    view[info].read_only = true;
  view["Button1"].text = "OK";
  view["Button1"].is_default = true;
  view["Button2"].text = "Cancel";
  // Must come last: FormCreate searches the resolution list filled above.
  FormCreate();
}

void GpsSettingsPresenter::FormCreate() {
  gui::ControlState& box = view["Resolution"];
  box.item_index = static_cast<int>(std::find(box.items.begin(), box.items.end(), std::string("1/5000")) - box.items.begin());
  view["Longitude"].text = "10";
  view["Latitude"].text = "50";
  ResolutionChange();
}

void GpsSettingsPresenter::ShowNumber(const char* control, double value) {
  view[control].text = gui::NumberText(value, decimal_point_);
}

void GpsSettingsPresenter::ShowReference(Reference& reference, double value) {
  ShowNumber(reference.control, value);
  // Taken back from the view, so that ReadReference can recognise an untouched edit by comparing
  // strings.
  reference.shown = view[reference.control].text;
}

bool GpsSettingsPresenter::ReadReference(Reference& reference, double& value) {
  const std::string& text = view[reference.control].text;
  // A centre on the grid may lie a little beyond the range of the entry it came from, and a stored
  // setting anywhere: what the dialog wrote itself is read back as it is.
  const std::optional<double> typed = gui::ParseTypedNumber(text, -reference.limit, reference.limit);
  value = text == reference.shown ? gui::StrToNumber(text) : typed.value_or(0.0);
  const bool accepted = text == reference.shown || typed.has_value();
  view[reference.control].color = accepted ? gui::ControlColor::Normal : gui::ControlColor::Red;
  return accepted;
}

// Uses half_range and steps_per_degree, so both must be set for the new n first. With n = 5000 and
// a reference of 10, half_range is 6.5536, and 5000 * 3.4464 * 0.001 = 17.232 rounds to 17. The
// stored word is then -17, the lower edge 3.4 and the centre shown 9.9536.
double GpsSettingsPresenter::PlaceOnGrid(double reference, int16_t& offset, double& base) {
  // std::round takes halves away from zero.
  const double steps = std::clamp(std::round(steps_per_degree * (reference - half_range) * 0.001), -kOffsetLimit,
                                  kOffsetLimit);
  offset = static_cast<int16_t>(-steps);
  base = 1000.0 * steps / steps_per_degree;
  return base + half_range;
}

bool GpsSettingsPresenter::ResolutionChange() {
  double longitude_entry = 0.0;
  double latitude_entry = 0.0;
  // Both edits are read before either is judged, so each gets its colour. If both are refused, the
  // longitude gets the focus and the message.
  const bool longitude_ok = ReadReference(longitude_, longitude_entry);
  const bool latitude_ok = ReadReference(latitude_, latitude_entry);
  if (!longitude_ok || !latitude_ok) {
    const Reference& refused = longitude_ok ? latitude_ : longitude_;
    view.focus = refused.control;
    CurrentUserInterface().MessageBox(refused.message, kGpsSettingsCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  const int n = StepsPerDegree(view["Resolution"]);
  // Without a selected resolution the results stay as they are, and the divisions by n below are
  // not reached.
  if (n <= 0) return true;
  divisor = static_cast<uint16_t>(60000 / n);
  steps_per_degree = n;
  resolution = 1.0 / n;
  half_range = resolution * 32768;
  valid_range = resolution * 65535;
  metres_per_step = (1.0 / 360) * kCircleMetres * resolution;
  // 65535 steps, divided by 1000 for kilometres. For n = 5000 a step is about 22.24 m and the
  // range about 1457 km.
  range_km = metres_per_step * 65.535;

  const double longitude = PlaceOnGrid(longitude_entry, longitude_offset, longitude_base);
  const double latitude = PlaceOnGrid(latitude_entry, latitude_offset, latitude_base);
  ShowReference(longitude_, longitude);
  ShowReference(latitude_, latitude);

  // East-west lengths shrink with the cosine of the latitude.
  const double c = std::fabs(std::cos(latitude * std::numbers::pi / 180));
  ShowNumber("InfoDegreeRange", valid_range);
  ShowNumber("InfoResolution", metres_per_step);
  ShowNumber("InfoRange", range_km);
  ShowNumber("InfoCosResolution", metres_per_step * c);
  ShowNumber("InfoCosRange", range_km * c);
  return true;
}

void GpsSettingsPresenter::LoadSettings(uint16_t stored_divisor, int16_t latitude_word, int16_t longitude_word,
                                        uint16_t further1, uint16_t further2) {
  // Zero is tested first because the remainder by zero is undefined. A divisor of 12 passes and
  // gives n = 5000; 7 does not divide 60000 and is ignored.
  if (stored_divisor == 0 || further1 != 0 || further2 != 0 || 60000 % stored_divisor != 0) return;
  const int n = 60000 / stored_divisor;
  gui::ControlState& box = view["Resolution"];
  const auto entry = std::find(box.items.begin(), box.items.end(), "1/" + std::to_string(n));
  if (entry == box.items.end()) return;
  box.item_index = static_cast<int>(entry - box.items.begin());
  ResolutionChange();
  // Undoes PlaceOnGrid: word -17 at n = 5000 gives 17 * 1000 / 5000 = 3.4, plus half_range 6.5536
  // makes 9.9536. ShowReference records the text as the dialog's own, so the run below accepts it
  // even when it lies beyond the entry limits.
  ShowReference(latitude_, -latitude_word * 1000.0 / n + half_range);
  ShowReference(longitude_, -longitude_word * 1000.0 / n + half_range);
  ResolutionChange();
}

void GpsSettingsPresenter::Button1Click() {
  if (ResolutionChange()) modal_result = 1;
}

}  // namespace qv
