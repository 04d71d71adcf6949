// KML and GPX track files from templates.
#include "chartwin/analysis/gps_track.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "chart/core/chart_axis.h"
#include "model/textdata/ini_file.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "platform/safe_file.h"
#include "platform/windows_1252.h"

namespace qv::chartwin {

namespace {

constexpr size_t kOutputBuffer = 65536;
constexpr double kNoFix = 0.000001;
constexpr double kNoPoint = -400;

bool Fail(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
  return false;
}

// "&" and "<" escaped; the text's bytes otherwise as they are.
std::string EscapeMarkup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  return out;
}

// The file-name part of a path without the text from its last "." on. File names are UTF-8
// already, so they are escaped without conversion.
std::string NamePlaceholder(const std::string& path) {
  if (path.empty()) return std::string();
  std::string name = FileNamePart(path);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return EscapeMarkup(name);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

bool IsLatitudeUnit(const std::string& u, double& sign) {
  if (u == "\xB0N" || u == "\xB0S") {
    sign = u == "\xB0S" ? -1 : 1;
    return true;
  }
  return false;
}

bool IsLongitudeUnit(const std::string& u, double& sign) {
  if (u == "\xB0" "E" || u == "\xB0O" || u == "\xB0W") {
    sign = u == "\xB0W" ? -1 : 1;
    return true;
  }
  return false;
}

// Inside [low, high]; a range across 0 keeps the non-negative values from low on and the negative
// ones up to high (a longitude range across the date line).
bool InRange(double v, double low, double high) {
  if ((low >= 0 && high >= 0) || (low <= 0 && high <= 0)) return low <= v && v <= high;
  return v >= 0 ? v >= low : v <= high;
}

// The output with a buffer of its own; every write is checked and the file only replaces its target
// once it is complete.
class TrackOutput {
 public:
  explicit TrackOutput(const std::string& path) : file_(path) { buffer_.reserve(kOutputBuffer); }
  bool ok() const { return file_.ok() && ok_; }
  const std::string& error() const { return file_.error(); }
  void Write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= kOutputBuffer) Flush();
  }
  bool Commit() {
    Flush();
    return ok_ && file_.Commit();
  }

 private:
  void Flush() {
    if (ok_ && !buffer_.empty()) ok_ = file_.WriteAll(buffer_);
    buffer_.clear();
  }
  FileReplacement file_;
  std::string buffer_;
  bool ok_ = true;
};

class TrackWriter {
 public:
  TrackWriter(TrackFormat format, const TrackSettings& settings, const GpsSources& sources, int32_t first,
              int32_t last)
      : format_(format), settings_(settings), sources_(sources), first_(first), last_(last) {}

  // Calls emit for every point of the stream; the range filter only when asked.
  template <typename Emit>
  void Stream(bool filtered, Emit emit) const {
    const TrackSettings& s = settings_;
    const bool filter = filtered && s.LatMin != s.LatMax && s.LonMin != s.LonMax;
    double last_latitude = kNoPoint, last_longitude = kNoPoint, last_time = -s.Rate;
    for (double position = first_; position < last_; position += 1.0) {
      double latitude = 0, longitude = 0, time = 0;
      if (!GetGpsPointAt(sources_, position, latitude, longitude, time)) continue;
      if (std::fabs(longitude) < kNoFix && std::fabs(latitude) < kNoFix) continue;
      latitude *= sources_.LatitudeSign;
      longitude *= sources_.LongitudeSign;
      if (latitude == last_latitude && longitude == last_longitude) continue;
      if (time - last_time < s.Rate) continue;
      if (filter && !(InRange(latitude, s.LatMin, s.LatMax) && InRange(longitude, s.LonMin, s.LonMax))) continue;
      emit(latitude, longitude);
      last_latitude = latitude;
      last_longitude = longitude;
      last_time = time;
    }
  }

  void Coordinates(TrackOutput& out) const {
    Stream(true, [&](double latitude, double longitude) {
      if (format_ == TrackFormat::Kml) {
        out.Write(FormatC("\n%.6f,%.6f", longitude, latitude));
      } else {
        out.Write(FormatC("\n<trkpt lat=\"%.6f\" lon=\"%.6f\"/>", latitude, longitude));
      }
    });
  }

  void Bounds(TrackOutput& out) const {
    double min_lat = 400, max_lat = -400, min_lon = 400, max_lon = -400;
    bool any = false;
    Stream(false, [&](double latitude, double longitude) {
      any = true;
      min_lat = std::min(min_lat, latitude);
      max_lat = std::max(max_lat, latitude);
      min_lon = std::min(min_lon, longitude);
      max_lon = std::max(max_lon, longitude);
    });
    if (!any) {
      min_lat = -90;
      max_lat = 90;
      min_lon = -180;
      max_lon = 180;
    }
    out.Write(FormatC("<bounds maxlat=\"%.6f\" maxlon=\"%.6f\" minlat=\"%.6f\" minlon=\"%.6f\"/>", max_lat, max_lon,
                      min_lat, min_lon));
  }

 private:
  TrackFormat format_;
  TrackSettings settings_;
  GpsSources sources_;
  int32_t first_, last_;
};

std::string UtcTimeText(std::time_t now) {
  std::tm when{};
  gmtime_r(&now, &when);
  return FormatC("%04u-%02u-%02uT%02u:%02u:%02uZ", static_cast<unsigned>(when.tm_year + 1900),
                 static_cast<unsigned>(when.tm_mon + 1), static_cast<unsigned>(when.tm_mday),
                 static_cast<unsigned>(when.tm_hour), static_cast<unsigned>(when.tm_min),
                 static_cast<unsigned>(when.tm_sec));
}

}  // namespace

const char* TrackTemplateName(TrackFormat format) {
  return format == TrackFormat::Kml ? "template.kml" : "template.gpx";
}

bool ReadTrackTemplate(const std::string& path, TrackTemplate& result, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  if (bytes.empty()) return Fail(error, "The template " + path + " is empty.");
  IniFile ini;
  ini.Load(path.c_str());
  auto number = [&ini](const char* key, const char* def) {
    return StrToDoubleC(ini.GetString("Settings", key, def));
  };
  result.Settings.Rate = number("Rate", "1");
  result.Settings.LatMin = number("LatMin", "0");
  result.Settings.LatMax = number("LatMax", "0");
  result.Settings.LonMin = number("LonMin", "0");
  result.Settings.LonMax = number("LonMax", "0");
  // The marker and the text after it end at the first NUL, as in a zero-terminated buffer.
  bytes.resize(std::strlen(bytes.c_str()));
  const size_t marker = bytes.find("[Template]");
  if (marker == std::string::npos) return Fail(error, "The template " + path + " has no [Template] section.");
  const size_t line_end = bytes.find('\n', marker);
  if (line_end == std::string::npos) return Fail(error, "The template " + path + " has no text after [Template].");
  size_t start = line_end + 1;
  while (start < bytes.size() && bytes[start] == '\r') ++start;
  result.Text = bytes.substr(start);
  return true;
}

std::string AnsiToUtf8(const std::string& text) { return text.empty() ? text : Utf8FromWindows1252(text); }

std::string EscapeXmlText(const std::string& text) {
  if (text.empty()) return text;
  return AnsiToUtf8(EscapeMarkup(text));
}

bool ChooseGpsSources(tKoraxChart& chart, GpsSources& sources) {
  sources = GpsSources{};
  chart::TQvChartSlotControl& bar = *chart.SlotBar;
  for (int i = 0; chart::TQvChartSlot* base = bar.VisibleSlotAt(i); ++i) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr) continue;
    double sign = 1;
    if (IsLatitudeUnit(slot->Unit, sign)) {
      if (sources.Latitude == nullptr || std::abs(slot->Digits) >= std::abs(sources.Latitude->Digits)) {
        sources.Latitude = slot;
        sources.LatitudeSign = sign;
      }
    } else if (IsLongitudeUnit(slot->Unit, sign)) {
      if (sources.Longitude == nullptr || std::abs(slot->Digits) >= std::abs(sources.Longitude->Digits)) {
        sources.Longitude = slot;
        sources.LongitudeSign = sign;
      }
    }
  }
  return sources.Latitude != nullptr && sources.Longitude != nullptr;
}

bool GetGpsPointAt(const GpsSources& sources, double position, double& latitude, double& longitude, double& time) {
  chart::TQvChartData* lat = sources.Latitude->Curve->Data;
  chart::TQvChartData* lon = sources.Longitude->Curve->Data;
  time = lat->GetKeyAt(position);
  const double r = lon->EstimateIndexOfKey(time);
  if (!(r >= 0)) return false;
  // Positions outside a curve's samples take its nearest sample, as the curve is drawn.
  chart::TQvValuePair a{}, b{};
  lat->GetPointAt(position, a);
  lon->GetPointAt(r, b);
  latitude = a.y;
  longitude = b.y;
  return true;
}

void TrackIndexRange(tKoraxChart& chart, const GpsSources& sources, int32_t& first, int32_t& last) {
  chart::TQvChartCurve* curve = sources.Latitude->Curve;
  tKoraxChartSignal* x = chart.XSignal;
  if (x != nullptr && x == x->MeasurementNode()->TimeBase) {
    first = 0;
    last = chart::kIndexEnd;
    curve->Data->LimitIndexRangeToX(first, last, curve->XAxis->Low, curve->XAxis->High);
  } else {
    first = curve->Data->FirstIndex;
    last = curve->Data->EndIndex;
  }
}

bool WriteTrackFile(TrackFormat format, tKoraxChart& chart, const std::string& path, const TrackFileContext& context,
                    std::string* error) {
  TrackTemplate track;
  if (!ReadTrackTemplate(JoinPath(context.TemplateDirectory, TrackTemplateName(format)), track, error)) return false;
  GpsSources sources;
  if (!ChooseGpsSources(chart, sources)) return Fail(error, "The chart shows no latitude and longitude signals.");
  if (sources.Latitude->Curve == nullptr || sources.Longitude->Curve == nullptr ||
      !sources.Latitude->Curve->PrepareMapping() || !sources.Longitude->Curve->PrepareMapping()) {
    return Fail(error, "The latitude and longitude curves cannot be laid out.");
  }
  int32_t first = 0, last = 0;
  TrackIndexRange(chart, sources, first, last);
  const TrackWriter writer(format, track.Settings, sources, first, last);

  TrackOutput out(path);
  if (!out.ok()) return Fail(error, out.error());
  chart::TQvChart& control = *chart.Chart;
  const chart::MouseCursor saved = control.GetMouseCursor();
  control.SetMouseCursor(chart::MouseCursor::AppStart);
  const std::string& text = track.Text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      const size_t next = text.find('%', i);
      const size_t end = next == std::string::npos ? text.size() : next;
      out.Write(std::string_view(text).substr(i, end - i));
      i = end - 1;
      continue;
    }
    const size_t close = text.find('%', i + 1);
    if (close == std::string::npos) {
      out.Write("%");
      continue;
    }
    const std::string_view name = std::string_view(text).substr(i + 1, close - i - 1);
    const bool kml = format == TrackFormat::Kml;
    if (name.empty()) {
      out.Write("%");
    } else if (EqualsIgnoreCase(name, "KRXNAME")) {
      out.Write(NamePlaceholder(context.DocumentPath));
    } else if (EqualsIgnoreCase(name, kml ? "KMLNAME" : "GPXNAME")) {
      out.Write(NamePlaceholder(path));
    } else if (!kml && EqualsIgnoreCase(name, "TIME")) {
      out.Write(UtcTimeText(context.Now ? context.Now() : std::time(nullptr)));
    } else if (!kml && EqualsIgnoreCase(name, "BOUNDS")) {
      writer.Bounds(out);
    } else if (EqualsIgnoreCase(name, "COORDINATES")) {
      writer.Coordinates(out);
    }
    i = close;
  }
  const bool written = out.Commit();
  control.SetMouseCursor(saved);
  if (!written) return Fail(error, "The track file " + path + " could not be written: " + out.error());
  return true;
}

}  // namespace qv::chartwin
