// The GPS track a chart shows, written as a KML or GPX file from a template text. The writers know no
// XML: they copy the template and replace a few %NAME% placeholders by file names, the time, the
// track's bounding box and the track points. Latitude and longitude come from two shown slots chosen
// by their units ("°N"/"°S" and "°E"/"°O"/"°W", values in "°S" and "°W" negated). Numbers are written
// in the C locale whatever the desktop's.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "chartwin/document/chart_document.h"

namespace qv::chartwin {

enum class TrackFormat { Kml, Gpx };

// The "[Settings]" of a template file.
struct TrackSettings {
  double Rate = 1;  // the smallest time between two written points, in the time axis' units
  double LatMin = 0, LatMax = 0, LonMin = 0, LonMax = 0;  // the range filter; off while min == max
};

struct TrackTemplate {
  TrackSettings Settings;
  std::string Text;  // from the line after "[Template]" to the end of the file or its first NUL
};

// The template file name of a format: "template.kml" or "template.gpx".
const char* TrackTemplateName(TrackFormat format);
// Reads a template file; false (error set) when it is missing, empty, unreadable or has no
// "[Template]".
bool ReadTrackTemplate(const std::string& path, TrackTemplate& result, std::string* error = nullptr);

// A text of the 8-bit set as UTF-8 (empty stays empty).
std::string AnsiToUtf8(const std::string& text);
// "&" and "<" escaped for XML text; then AnsiToUtf8.
std::string EscapeXmlText(const std::string& text);

// The latitude and longitude slots of a chart.
struct GpsSources {
  tKoraxChartSlot* Latitude = nullptr;
  tKoraxChartSlot* Longitude = nullptr;
  double LatitudeSign = 1, LongitudeSign = 1;
};
// Among the shown slots, by unit: for each role the one with the most display digits (by absolute
// value), the later on equal digits. False when either role has none.
bool ChooseGpsSources(tKoraxChart& chart, GpsSources& sources);
// The unsigned latitude and longitude the two curves plot at a sample position of the latitude
// curve, and that position's time; false when the longitude curve has no sample at that time.
bool GetGpsPointAt(const GpsSources& sources, double position, double& latitude, double& longitude, double& time);
// The latitude curve's index range [first, last): the visible part of the time axis when the chart
// shows time horizontally, else the whole curve. Needs prepared mappings.
void TrackIndexRange(tKoraxChart& chart, const GpsSources& sources, int32_t& first, int32_t& last);

struct TrackFileContext {
  std::string TemplateDirectory;  // the folder of "template.kml" and "template.gpx"
  std::string DocumentPath;       // the chart's document file ("" when it has none)
  // The current time in UTC for "%TIME%"; the system clock when empty.
  std::function<std::time_t()> Now;
};

// Writes the track the chart shows into path. False, with error set and no file left at path, when
// the template, the slots or the curves do not allow a track or the file could not be written whole
// (an existing file then stays as it was).
bool WriteTrackFile(TrackFormat format, tKoraxChart& chart, const std::string& path, const TrackFileContext& context,
                    std::string* error = nullptr);
inline bool WriteKmlFile(tKoraxChart& chart, const std::string& path, const TrackFileContext& context,
                         std::string* error = nullptr) {
  return WriteTrackFile(TrackFormat::Kml, chart, path, context, error);
}
inline bool WriteGpxFile(tKoraxChart& chart, const std::string& path, const TrackFileContext& context,
                         std::string* error = nullptr) {
  return WriteTrackFile(TrackFormat::Gpx, chart, path, context, error);
}

}  // namespace qv::chartwin
