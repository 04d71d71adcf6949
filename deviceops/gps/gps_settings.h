// The receiver settings dialog "GPS-Settings for GARMIN-Receiver" without its window. A logger keeps
// GPS positions as 16-bit grid numbers around a reference point; the user chooses the grid's
// resolution (1/n degree per step, n dividing 60000) and the reference, the dialog shows the area
// and accuracy that follow and hands back the three 16-bit words the device stores for them: the
// divisor 60000 / n and, for longitude and latitude, the negated lower edge of the range in units of
// 1000 grid steps.
//
// Controls: "Resolution" (drop-down list of kGpsResolutions), "Longitude" and "Latitude" (edits; the
// form runs ResolutionChange when the user leaves one), the read-only "InfoDegreeRange",
// "InfoCosResolution", "InfoResolution", "InfoCosRange", "InfoRange", and the buttons "Button1" (OK)
// and "Button2" (Cancel).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "gui/core/view_model.h"

namespace qv {

inline constexpr const char* kGpsSettingsCaption = "GPS-Settings for GARMIN-Receiver";
inline constexpr const char* kGpsLongitudeRefused = "The longitude must be a number from -180 to 180 degrees east.";
inline constexpr const char* kGpsLatitudeRefused = "The latitude must be a number from -90 to 90 degrees north.";

// The offered resolutions, finest first; every n of "1/n" divides 60000.
inline constexpr std::array<const char*, 37> kGpsResolutions = {
    "1/60000", "1/30000", "1/20000", "1/15000", "1/12000", "1/10000", "1/7500", "1/6000", "1/5000", "1/4000",
    "1/3750",  "1/3000",  "1/2500",  "1/2400",  "1/2000",  "1/1875",  "1/1500", "1/1250", "1/1200", "1/1000",
    "1/800",   "1/750",   "1/625",   "1/600",   "1/500",   "1/480",   "1/400",  "1/375",  "1/300",  "1/250",
    "1/240",   "1/200",   "1/160",   "1/150",   "1/125",   "1/120",   "1/100"};

class GpsSettingsPresenter {
 public:
  // A new dialog: "1/5000" around 10 °E and 50 °N, moved onto the grid. Numbers are shown with the
  // given decimal separator.
  explicit GpsSettingsPresenter(char decimal_point = '.');

  void FormCreate();
  // Recomputes the results and the information fields from the chosen resolution and the two
  // reference texts, and shows the references again as the centres of the stored ranges. A
  // reference that is no number or lies off the globe (longitude beyond -180..180 degrees east,
  // latitude beyond -90..90 degrees north) is refused: its edit turns red and takes the focus, a
  // message names the range, and the results stay as they were. A text the dialog wrote itself
  // (a centre on the grid, a stored setting) is taken as it is. Returns false on a refusal.
  bool ResolutionChange();
  // Shows stored settings: the divisor and the two stored words, and two further words that must
  // be 0. Settings that do not fit the list leave the dialog as it is.
  void LoadSettings(uint16_t divisor, int16_t latitude_offset, int16_t longitude_offset, uint16_t further1,
                    uint16_t further2);
  // OK recomputes once more, so the results match the texts on screen, and ends the dialog unless a
  // reference was refused; Cancel always ends it.
  void Button1Click();
  void Button2Click() { modal_result = 2; }

  gui::ViewModel view;
  int32_t modal_result = 0;

  // The results of the last recomputation. The caller takes the divisor, the two offsets, the two
  // bases and the steps per degree.
  uint16_t divisor = 0;
  int16_t longitude_offset = 0;  // the stored word: minus the lower edge in 1000 grid steps
  int16_t latitude_offset = 0;
  double longitude_base = 0.0;   // degrees of the lower edge of each range
  double latitude_base = 0.0;
  double steps_per_degree = 0.0;  // n
  double half_range = 0.0;        // degrees, 32768 / n
  double resolution = 0.0;        // degrees per step, 1 / n
  double valid_range = 0.0;       // degrees, 65535 / n
  double metres_per_step = 0.0;   // north-south length of one step
  double range_km = 0.0;          // north-south length of 65535 steps

 private:
  struct Reference {
    const char* control;
    double limit;         // the entry must lie within -limit..limit degrees
    const char* message;  // what the user is told when it does not
    std::string shown;    // the text the dialog last wrote into the edit
  };

  // The reference typed into the edit; false (edit red) for a text that is no number or lies off
  // the globe, unless the dialog wrote that text itself.
  bool ReadReference(Reference& reference, double& value);
  // Moves one reference onto the grid: its stored word and lower edge; returns the centre shown.
  double PlaceOnGrid(double reference, int16_t& offset, double& base);
  void ShowNumber(const char* control, double value);
  void ShowReference(Reference& reference, double value);

  char decimal_point_;
  Reference longitude_{"Longitude", 180, kGpsLongitudeRefused, {}};
  Reference latitude_{"Latitude", 90, kGpsLatitudeRefused, {}};
};

}  // namespace qv
