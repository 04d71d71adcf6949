// KML and GPX track files from templates.
#include "chartwin/analysis/gps_track.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "chart/core/chart_axis.h"
#include "chartwin/data/meas_chart_data.h"
#include "model/textdata/ini_file.h"
#include "platform/c_numbers.h"
#include "platform/desktop_text.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace qv::chartwin {

namespace {

// TrackOutput collects text up to this many bytes before it writes to the file, so millions of
// short point lines do not each cost a write.
constexpr size_t kOutputBuffer = 65536;
// In degrees, one step of the sixth decimal that the points are written with. Stream takes a
// sample as having no position only when latitude and longitude are both closer to 0 than this.
constexpr double kNoFix = 0.000001;
// Lies outside the degrees of latitude and longitude, so the first point of a stream is not
// mistaken for a repeat of the one before it.
constexpr double kNoPoint = -400;

// Lets a caller set the message and return false in one statement; a null error drops the text.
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
  // Only the last extension goes: "run.1.kml" gives "run.1", and a name without a dot stays whole.
  if (const size_t dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
  return EscapeMarkup(name);
}

// Folds only the ASCII letters a to z and so does not depend on the locale: "Time" equals "TIME",
// while bytes above 0x7F must match exactly.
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

// The unit is text of the 8-bit set, where the degree sign is the single byte B0; the same unit in
// UTF-8 would not match. sign is written only on a match.
bool IsLatitudeUnit(const std::string& u, double& sign) {
  if (u == "\xB0N" || u == "\xB0S") {
    sign = u == "\xB0S" ? -1 : 1;
    return true;
  }
  return false;
}

// The literal for E is split because E is a hex digit and would otherwise be read as part of the
// \xB0 escape. O counts as east like E, so only W negates.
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
    // The text is appended before the size is checked, so the buffer can pass kOutputBuffer by one
    // piece, and no piece is ever split between two writes.
    buffer_.append(text);
    if (buffer_.size() >= kOutputBuffer) Flush();
  }
  // Has to be called for the file to appear at its path: it writes the rest of the buffer first
  // and replaces the target only if no write has failed.
  bool Commit() {
    Flush();
    return ok_ && file_.Commit();
  }

 private:
  // After the first failed write ok_ stays false: later text is dropped instead of written, so the
  // buffer does not grow and Commit reports the failure at the end.
  void Flush() {
    if (ok_ && !buffer_.empty()) ok_ = file_.WriteAll(buffer_);
    buffer_.clear();
  }
  FileReplacement file_;
  std::string buffer_;
  bool ok_ = true;
};

// The point at a sample position of the latitude source (GetGpsPointAt).
// longitude_position receives the longitude source's position of that time.
bool PointAt(chart::TQvChartData& lat, chart::TQvChartData& lon, double position, double& latitude, double& longitude,
             double& time, double* longitude_position = nullptr) {
  // Time links the two curves, which may be sampled at different rates: the latitude position
  // gives a time, and that time gives the place in the longitude curve, which may lie between two
  // samples.
  time = lat.GetKeyAt(position);
  const double r = lon.EstimateIndexOfKey(time);
  // Stored before the check below, so the caller's variable is set even when there is no point.
  if (longitude_position != nullptr) *longitude_position = r;
  // Written as a negation so that a NaN is refused along with negative positions; r < 0 would let
  // it through.
  if (!(r >= 0)) return false;
  // Positions outside a curve's samples take its nearest sample, as the curve is drawn.
  chart::TQvValuePair a{}, b{};
  lat.GetPointAt(position, a);
  lon.GetPointAt(r, b);
  latitude = a.y;
  longitude = b.y;
  return true;
}

// How many positions go between two looks at the stop flag and two moves of the share.
constexpr int32_t kLook = 65536;

// Reads the sources anew for each point placeholder and collects no points, so memory does not
// grow with the track. pass_ carries over from one stream to the next, which is why one writer
// must serve the whole template. It keeps references to the writing, the stop flag and the share,
// which must outlive it.
class TrackWriter {
 public:
  // passes: the point streams the template asks for, over which the share runs from 0 to 1.
  TrackWriter(const TrackWriting& writing, int32_t first, int32_t last, int passes, const std::atomic<bool>& stop,
              std::atomic<double>& share)
      : writing_(writing), first_(first), last_(last), passes_(passes), stop_(stop), share_(share) {}

  // Calls emit for every point of the stream; the range filter only when asked. False when stopped.
  template <typename Emit>
  bool Stream(bool filtered, Emit emit) {
    const TrackSettings& s = writing_.track.Settings;
    // Both pairs must differ for the filter to work: a template that sets only LatMin and LatMax
    // leaves it off.
    const bool filter = filtered && s.LatMin != s.LatMax && s.LonMin != s.LonMax;
    chart::TQvChartData& lat = *writing_.latitude;
    chart::TQvChartData& lon = *writing_.longitude;
    // Starting one Rate before 0 lets a first point at time 0 through: with Rate 1, 0 - (-1) is 1,
    // which is not below 1.
    double last_latitude = kNoPoint, last_longitude = kNoPoint, last_time = -s.Rate;
    // Subtracted as doubles, so two int32_t indexes far apart cannot overflow; an empty range gets
    // 1 instead of a zero divisor.
    const double span = last_ > first_ ? static_cast<double>(last_) - first_ : 1.0;
    int32_t look = 0;
    for (double position = first_; position < last_; position += 1.0) {
      // Counted before any sample is skipped, so a long stretch without usable points still
      // answers a stop. Halfway through the second of two passes the share is (1 + 0.5) / 2 =
      // 0.75.
      if (++look == kLook) {
        look = 0;
        share_ = (pass_ + (position - first_) / span) / passes_;
        if (stop_) return false;
      }
      double latitude = 0, longitude = 0, time = 0, at = 0;
      if (!PointAt(lat, lon, position, latitude, longitude, time, &at)) continue;
      // A sample past the first byte its data file could not give (moved away, cut, failing) read as
      // zeros, which are no position: the track ends before it, as the curves do.
      if (position >= lat.ReadableEnd() || std::ceil(at) >= lon.ReadableEnd()) break;
      // Both values must be near 0: a point on the equator at longitude 10 is kept.
      if (std::fabs(longitude) < kNoFix && std::fabs(latitude) < kNoFix) continue;
      // The signs are applied before the range filter, so the template's limits are signed
      // degrees: a value of 10 in °S is tested as -10.
      latitude *= writing_.latitude_sign;
      longitude *= writing_.longitude_sign;
      // Compared with the last point passed on, not with the last sample, so a stretch at rest
      // gives a single point however long it lasts.
      if (latitude == last_latitude && longitude == last_longitude) continue;
      // With Rate 1 and a sample every 0.4, the points at 0, 1.2 and 2.4 go out and those between
      // are dropped.
      if (time - last_time < s.Rate) continue;
      if (filter && !(InRange(latitude, s.LatMin, s.LatMax) && InRange(longitude, s.LonMin, s.LonMax))) continue;
      emit(latitude, longitude);
      // Only a point that was passed on moves these three; a sample dropped above does not restart
      // the Rate interval.
      last_latitude = latitude;
      last_longitude = longitude;
      last_time = time;
    }
    // Reached when the range is done and also when the readable data ends early, so the share
    // steps to the full pass in both cases.
    ++pass_;
    share_ = static_cast<double>(pass_) / passes_;
    // Looks once more, because a stop may have come after the last look inside the loop.
    return !stop_;
  }

  // Writes each point on a line of its own as it is read. KML puts the longitude first, while GPX
  // names the two as attributes, so the argument order differs between the branches.
  bool Coordinates(TrackOutput& out) {
    return Stream(true, [&](double latitude, double longitude) {
      if (writing_.format == TrackFormat::Kml) {
        out.Write(FormatC("\n%.6f,%.6f", longitude, latitude));
      } else {
        out.Write(FormatC("\n<trkpt lat=\"%.6f\" lon=\"%.6f\"/>", latitude, longitude));
      }
    });
  }

  // Streams without the range filter, so the box also covers points that the filter keeps out of
  // the coordinates; Rate and the skipping of repeats still apply. The box stands before the
  // points in the file, so it needs a pass of its own.
  bool Bounds(TrackOutput& out) {
    // The starting values lie beyond all degrees on the wrong side, so the first point replaces
    // all four.
    double min_lat = 400, max_lat = -400, min_lon = 400, max_lon = -400;
    bool any = false;
    const bool through = Stream(false, [&](double latitude, double longitude) {
      any = true;
      min_lat = std::min(min_lat, latitude);
      max_lat = std::max(max_lat, latitude);
      min_lon = std::min(min_lon, longitude);
      max_lon = std::max(max_lon, longitude);
    });
    // Without a single point the starting values would be written as an inverted box; the whole
    // globe is given instead.
    if (!any) {
      min_lat = -90;
      max_lat = 90;
      min_lon = -180;
      max_lon = 180;
    }
    out.Write(FormatC("<bounds maxlat=\"%.6f\" maxlon=\"%.6f\" minlat=\"%.6f\" minlon=\"%.6f\"/>", max_lat, max_lon,
                      min_lat, min_lon));
    return through;
  }

 private:
  const TrackWriting& writing_;
  int32_t first_, last_;
  int passes_;
  int pass_ = 0;
  const std::atomic<bool>& stop_;
  std::atomic<double>& share_;
};

// Walks the template text: literal runs go to literal, each placeholder's name (empty for "%%") to
// placeholder; a "%" without a closing one is literal.
template <typename Literal, typename Placeholder>
void ScanTemplate(const std::string& text, Literal literal, Placeholder placeholder) {
  // "a%TIME%b" gives the literal "a", the placeholder "TIME" and the literal "b". The views handed
  // out point into text and are valid only as long as it is.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      const size_t next = text.find('%', i);
      const size_t end = next == std::string::npos ? text.size() : next;
      literal(std::string_view(text).substr(i, end - i));
      // The loop's own increment then lands on the "%" or on the end of the text.
      i = end - 1;
      continue;
    }
    // A "%" pairs with the next one wherever that stands, so a percent sign meant as text has to
    // be doubled in the template. In "5% to %TIME%" the first placeholder would be " to ".
    const size_t close = text.find('%', i + 1);
    if (close == std::string::npos) {
      literal("%");
      continue;
    }
    placeholder(std::string_view(text).substr(i + 1, close - i - 1));
    i = close;
  }
}

// gmtime_r fills a local struct instead of a shared one, which matters because the file may be
// written on a thread of its own. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give
// "2024-01".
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

// Goes through the file twice: as raw bytes for the checks and the text, and as an ini file for
// the settings. The settings are stored before the marker is looked for, so result may be partly
// filled when this returns false.
bool ReadTrackTemplate(const std::string& path, TrackTemplate& result, std::string* error) {
  std::string bytes;
  std::string reason;
  bool missing = false;
  if (!ReadWholeFile(path, bytes, &reason, &missing)) {
    return Fail(error, missing ? "The track template " + TextFromDesktopName(DesktopName(path)) +
                                     " is missing: the program's installation is incomplete."
                               : "The track template " + TextFromDesktopName(DesktopName(path)) + " cannot be read (" +
                                     reason + ").");
  }
  if (bytes.empty()) return Fail(error, "The template " + TextFromDesktopName(DesktopName(path)) + " is empty.");
  IniFile ini;
  ini.Load(path.c_str());
  // Parsed in the C locale, so "0.5" reads the same on a desktop with a decimal comma. Missing
  // keys give a Rate of 1 and equal limits, which switch the range filter off.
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
  if (marker == std::string::npos)
    return Fail(error, "The template " + TextFromDesktopName(DesktopName(path)) + " has no [Template] section.");
  const size_t line_end = bytes.find('\n', marker);
  if (line_end == std::string::npos)
    return Fail(error, "The template " + TextFromDesktopName(DesktopName(path)) + " has no text after [Template].");
  // A "\r\n" line end is passed with its "\n"; the loop drops carriage returns that follow it, so
  // the output does not begin with them.
  size_t start = line_end + 1;
  while (start < bytes.size() && bytes[start] == '\r') ++start;
  result.Text = bytes.substr(start);
  return true;
}

std::string AnsiToUtf8(const std::string& text) { return text.empty() ? text : Utf8FromKeptText(text); }

std::string EscapeXmlText(const std::string& text) {
  if (text.empty()) return text;
  return AnsiToUtf8(EscapeMarkup(text));
}

bool ChooseGpsSources(tKoraxChart& chart, GpsSources& sources) {
  // Clears what an earlier call left. When only one role is found the result is false, yet that
  // one pointer is set, so callers must go by the return value.
  sources = GpsSources{};
  chart::TQvChartSlotControl& bar = *chart.SlotBar;
  for (int i = 0; chart::TQvChartSlot* base = bar.VisibleSlotAt(i); ++i) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr) continue;
    double sign = 1;
    if (IsLatitudeUnit(slot->Unit, sign)) {
      // Compares absolute values, and ">=" lets the later slot win a tie: of the digits 6, -6 and
      // 4 the second slot is taken.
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

// Both slots must have a curve. The values come back without the signs of sources applied; a
// caller that wants signed degrees multiplies them itself.
bool GetGpsPointAt(const GpsSources& sources, double position, double& latitude, double& longitude, double& time) {
  return PointAt(*sources.Latitude->Curve->Data, *sources.Longitude->Curve->Data, position, latitude, longitude, time);
}

void TrackIndexRange(tKoraxChart& chart, const GpsSources& sources, int32_t& first, int32_t& last) {
  chart::TQvChartCurve* curve = sources.Latitude->Curve;
  tKoraxChartSignal* x = chart.XSignal;
  // The chart shows time horizontally when its X signal is the time base of its own measurement.
  // Over another X signal the visible X range is no stretch of samples, so the whole curve is
  // taken.
  if (x != nullptr && x == x->MeasurementNode()->TimeBase) {
    first = 0;
    last = chart::kIndexEnd;
    curve->Data->LimitIndexRangeToX(first, last, curve->XAxis->Low, curve->XAxis->High);
  } else {
    first = curve->Data->FirstIndex;
    last = curve->Data->EndIndex;
  }
}

// Everything that can refuse a track is checked before the chart's values are taken over, and a
// null result comes with an error. The range is kept as axis limits, which WriteTrackFile turns
// into indexes on the source it reads.
std::unique_ptr<TrackWriting> PrepareTrackFile(TrackFormat format, tKoraxChart& chart, const TrackFileContext& context,
                                               std::string* error) {
  auto writing = std::make_unique<TrackWriting>();
  writing->format = format;
  if (!ReadTrackTemplate(JoinPath(context.TemplateDirectory, TrackTemplateName(format)), writing->track, error)) {
    return nullptr;
  }
  GpsSources sources;
  if (!ChooseGpsSources(chart, sources)) {
    Fail(error, kNoGpsSignals);
    return nullptr;
  }
  // A slot may have no curve, so the pointers are tested first. The mappings must be prepared
  // before the X axis limits are read further down.
  if (sources.Latitude->Curve == nullptr || sources.Longitude->Curve == nullptr ||
      !sources.Latitude->Curve->PrepareMapping() || !sources.Longitude->Curve->PrepareMapping()) {
    Fail(error, "The latitude and longitude curves cannot be laid out.");
    return nullptr;
  }
  // A file another program rewrote under the chart holds other bytes where the samples were.
  for (const tKoraxChartSlot* source : {sources.Latitude, sources.Longitude}) {
    const tMeasurement* m = source->Signal ? source->Signal->MeasurementNode()->Measurement : nullptr;
    if (std::string why = m ? SamplesRewrittenText(m->Name, m->Data) : std::string(); !why.empty()) {
      Fail(error, why);
      return nullptr;
    }
  }
  writing->document_path = context.DocumentPath;
  // Taken here and not while writing, so the time in the file is that of the request however long
  // the points take.
  writing->now = context.Now ? context.Now() : std::time(nullptr);
  writing->latitude_sign = sources.LatitudeSign;
  writing->longitude_sign = sources.LongitudeSign;
  chart::TQvChartCurve* curve = sources.Latitude->Curve;
  writing->latitude = curve->Data;
  writing->longitude = sources.Longitude->Curve->Data;
  writing->own_latitude = CopyCurveSource(writing->latitude);
  writing->own_longitude = CopyCurveSource(writing->longitude);
  // Both copies are used or neither: if one source cannot be copied, both pointers stay on the
  // curves' own data and OwnSources() tells the caller to stay on the chart's thread.
  if (writing->OwnSources()) {
    writing->latitude = writing->own_latitude.get();
    writing->longitude = writing->own_longitude.get();
  }
  tKoraxChartSignal* x = chart.XSignal;
  writing->time_axis = x != nullptr && x == x->MeasurementNode()->TimeBase;
  writing->low = curve->XAxis->Low;
  writing->high = curve->XAxis->High;
  return writing;
}

// Scans the template twice: first to count the point streams, so the share can be spread over
// them, then to write. Nothing appears at path before the commit at the end.
bool WriteTrackFile(TrackWriting& writing, const std::string& path, const std::atomic<bool>& stop,
                    std::atomic<double>& share, std::string* error) {
  const bool kml = writing.format == TrackFormat::Kml;
  // Must name the same placeholders that run a stream in the second scan; otherwise the share
  // would end short of 1 or pass it.
  auto streams = [kml](std::string_view name) {
    return EqualsIgnoreCase(name, "COORDINATES") || (!kml && EqualsIgnoreCase(name, "BOUNDS"));
  };
  int passes = 0;
  ScanTemplate(writing.track.Text, [](std::string_view) {}, [&](std::string_view name) { passes += streams(name); });
  int32_t first = 0, last = 0;
  // The same choice as in TrackIndexRange, made from the stored flag and limits, because the chart
  // may not be touched from here.
  if (writing.time_axis) {
    first = 0;
    last = chart::kIndexEnd;
    writing.latitude->LimitIndexRangeToX(first, last, writing.low, writing.high);
  } else {
    first = writing.latitude->FirstIndex;
    last = writing.latitude->EndIndex;
  }
  // A template without a point placeholder counts as one pass, which keeps the divisor of the
  // share above 0.
  TrackWriter writer(writing, first, last, std::max(passes, 1), stop, share);

  TrackOutput out(path);
  if (!out.ok()) return Fail(error, out.error());
  bool through = true;
  ScanTemplate(
      writing.track.Text, [&](std::string_view text) { out.Write(text); },
      [&](std::string_view name) {
        // The scan cannot be broken off, so after a stop the remaining placeholders do nothing.
        // Literal text still goes to the output, which is then never committed.
        if (!through) return;
        // A name that matches no branch writes nothing and so vanishes from the output. That
        // includes TIME and BOUNDS in a KML template.
        if (name.empty()) {
          out.Write("%");
        } else if (EqualsIgnoreCase(name, "KRXNAME")) {
          out.Write(NamePlaceholder(writing.document_path));
        } else if (EqualsIgnoreCase(name, kml ? "KMLNAME" : "GPXNAME")) {
          out.Write(NamePlaceholder(path));
        } else if (!kml && EqualsIgnoreCase(name, "TIME")) {
          out.Write(UtcTimeText(writing.now));
        } else if (!kml && EqualsIgnoreCase(name, "BOUNDS")) {
          through = writer.Bounds(out);
        } else if (EqualsIgnoreCase(name, "COORDINATES")) {
          through = writer.Coordinates(out);
        }
      });
  // Stopped: the file is not committed, so neither a part of it nor an old one's loss is left.
  if (!through) return false;
  share = 1.0;
  if (!out.Commit())
    return Fail(error,
                "The track file " + TextFromDesktopName(DesktopName(path)) + " could not be written: " + out.error());
  return true;
}

// The stop flag is constant here, so false means an error and not a stop. The share is needed by
// the call but read by nobody.
bool WriteTrackFileAtOnce(TrackWriting& writing, tKoraxChart& chart, const std::string& path, std::string* error) {
  chart::TQvChart& control = *chart.Chart;
  const chart::MouseCursor saved = control.GetMouseCursor();
  control.SetMouseCursor(chart::MouseCursor::AppStart);
  const std::atomic<bool> stop{false};
  std::atomic<double> share{0};
  const bool written = WriteTrackFile(writing, path, stop, share, error);
  control.SetMouseCursor(saved);
  return written;
}

bool WriteTrackFile(TrackFormat format, tKoraxChart& chart, const std::string& path, const TrackFileContext& context,
                    std::string* error) {
  const std::unique_ptr<TrackWriting> writing = PrepareTrackFile(format, chart, context, error);
  return writing && WriteTrackFileAtOnce(*writing, chart, path, error);
}

}  // namespace qv::chartwin
