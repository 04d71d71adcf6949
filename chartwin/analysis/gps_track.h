// The GPS track a chart shows, written as a KML or GPX file from a template text. The writers know no
// XML: they copy the template and replace a few %NAME% placeholders by file names, the time, the
// track's bounding box and the track points. Latitude and longitude come from two shown slots chosen
// by their units ("°N"/"°S" and "°E"/"°O"/"°W", values in "°S" and "°W" negated). Numbers are written
// in the C locale whatever the desktop's.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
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

// What a GPS command says when the chart shows no position: the cause and the signals it needs.
inline constexpr char kNoGpsSignals[] =
    "The chart shows no latitude and longitude signals. A GPS position needs a shown signal with the unit "
    "\xB0N or \xB0S and one with the unit \xB0" "E, \xB0O or \xB0W.";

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

// The track in two steps, so that the points, which grow with the samples, can be written on a thread
// of their own: PrepareTrackFile takes from the chart on its thread what the writing needs (the
// template, the time, sources of the two curves, the shown part of the time axis), and the second
// WriteTrackFile writes the file touching nothing of the chart.
struct TrackWriting {
  TrackFormat format = TrackFormat::Kml;
  TrackTemplate track;
  std::string document_path;
  std::time_t now = 0;
  double latitude_sign = 1, longitude_sign = 1;
  // The curves' sources: copies of their own, which any thread may read while the chart's
  // measurements stay; where a source cannot be copied, the curves' own (read on the chart's thread).
  std::unique_ptr<chart::TQvChartData> own_latitude, own_longitude;
  chart::TQvChartData* latitude = nullptr;
  chart::TQvChartData* longitude = nullptr;
  bool OwnSources() const { return own_latitude != nullptr && own_longitude != nullptr; }
  // The points come from the latitude source narrowed to [low, high] of the time axis when the chart
  // shows time horizontally, else from all of it.
  bool time_axis = false;
  double low = 0, high = 0;
};
// Null, with error set, when the template, the slots or the curves do not allow a track.
std::unique_ptr<TrackWriting> PrepareTrackFile(TrackFormat format, tKoraxChart& chart, const TrackFileContext& context,
                                               std::string* error = nullptr);
// share moves from 0 to 1 with the points read; a stop set meanwhile ends it without a file and
// without an error. False, with error set and no file left at path, when the file could not be
// written whole (an existing file then stays as it was).
bool WriteTrackFile(TrackWriting& writing, const std::string& path, const std::atomic<bool>& stop,
                    std::atomic<double>& share, std::string* error = nullptr);

// The second step on the chart's thread, for sources that cannot be copied (the curves' own are read
// there): the chart's mouse cursor is busy meanwhile.
bool WriteTrackFileAtOnce(TrackWriting& writing, tKoraxChart& chart, const std::string& path,
                          std::string* error = nullptr);

// Both steps at once: writes the track the chart shows into path, the chart's mouse cursor busy
// meanwhile. False, with error set and no file left at path, when the template, the slots or the
// curves do not allow a track or the file could not be written whole (an existing file then stays as
// it was).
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
