#include "chartwin/analysis/gps_track.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "chart/draw/recording_backend.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "platform/c_numbers.h"
#include "platform/paths.h"
#include "testing/locale_scope.h"

namespace qv::chartwin {
namespace {

using test::Column;
using test::RecordFile;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// How the track's data file is stored: the records it holds (all of them, or fewer: cut), whether it
// was moved away before the chart opened, and offsets added to the stored latitudes and longitudes.
struct TrackData {
  uint32_t rows_in_file = UINT32_MAX;
  bool moved_away = false;
  double lat_offset = 0, lon_offset = 0;
};

// A track of one sample per second: time "t" in s, latitude and longitude from the tables in the
// given units, shown in a laid-out chart.
struct TrackFixture {
  TrackFixture(std::vector<double> lat, std::vector<double> lon, std::string lat_unit = "\xB0N",
               std::string lon_unit = "\xB0" "E", double per_second = 1, const TrackData& stored = {})
      : latitudes(std::move(lat)), longitudes(std::move(lon)),
        file(scratch.File("g.bin"), Columns(lat_unit, lon_unit, per_second, stored),
             static_cast<uint32_t>(latitudes.size()), 100, stored.rows_in_file) {
    if (stored.moved_away) std::rename(scratch.File("g.bin").c_str(), scratch.File("moved.bin").c_str());
    file.measurement.SampleInterval.SetReciprocal(0, per_second);
    // The time axis shows the whole track.
    file.measurement.Signals[0].Minimum = 0;
    file.measurement.Signals[0].Maximum = static_cast<double>(latitudes.size()) / per_second;
    slots.Chart = &chart;
    document->AddMeasurement(&file.measurement);
    chart.SetBounds(600, 400);
    chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
    context.TemplateDirectory = scratch.path();
    context.DocumentPath = "/data/run.2.krx";
    context.Now = [] { return std::time_t{1767225600 + 3661}; };  // 2026-01-01 01:01:01 UTC
  }
  std::vector<Column> Columns(const std::string& lat_unit, const std::string& lon_unit, double per_second,
                              const TrackData& stored) {
    std::vector<Column> c;
    c.push_back(Column("t", SampleType::Counter, 0, nullptr).Scale(1 / per_second));
    c.back().unit = "s";
    c.push_back(Column("lat", SampleType::Double, 8, [this, stored](uint32_t r) { return latitudes[r] - stored.lat_offset; }));
    c.back().unit = lat_unit;
    c.back().offset = stored.lat_offset;
    c.push_back(Column("lon", SampleType::Double, 8, [this, stored](uint32_t r) { return longitudes[r] - stored.lon_offset; }));
    c.back().unit = lon_unit;
    c.back().offset = stored.lon_offset;
    return c;
  }
  // Writes with the template text and settings lines; the output text, or "<none>" without a file.
  std::string Write(TrackFormat format, const std::string& text, const std::string& settings = "") {
    WriteText(scratch.File(TrackTemplateName(format)), "[Settings]\n" + settings + "[Template]\r\n" + text);
    const std::string out = scratch.File(format == TrackFormat::Kml ? "track.kml" : "track.gpx");
    std::remove(out.c_str());
    if (!WriteTrackFile(format, *document, out, context, &error)) return FileExists(out) ? "<left>" : "<none>";
    return ReadText(out);
  }

  testing::ScratchDirectory scratch;
  std::vector<double> latitudes, longitudes;
  RecordFile file;
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  std::unique_ptr<tKoraxChart> document = std::make_unique<tKoraxChart>(&chart, &slots);
  TrackFileContext context;
  std::string error;
};

TrackFixture Straight() { return TrackFixture({48.0, 48.001, 48.002, 48.003}, {11.0, 11.5, 12.0, 12.5}); }

TEST(GpsTrack, PlaceholdersAreReplacedRemovedOrKept) {
  TrackFixture f = Straight();
  const struct {
    const char* text;
    const char* kml;
    const char* gpx;
  } cases[] = {
      {"A%%B", "A%B", "A%B"},
      {"A%Other%B", "AB", "AB"},
      {"A%B", "A%B", "A%B"},
      {"A%krxname%B", "Arun.2B", "Arun.2B"},
      {"A%KRXNAMES%B", "AB", "AB"},
      {"%KMLNAME%|%GPXNAME%", "track|", "|track"},
      {"%TIME%", "", "2026-01-01T01:01:01Z"},
      {"%% %x", "% %x", "% %x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.Write(TrackFormat::Kml, c.text), c.kml) << c.text;
    EXPECT_EQ(f.Write(TrackFormat::Gpx, c.text), c.gpx) << c.text;
  }
  // Only "&" and "<" are escaped; the name's 8-bit text of a file name is left as it is.
  f.context.DocumentPath = "/d/a&b<c>d.krx";
  EXPECT_EQ(f.Write(TrackFormat::Kml, "%KRXNAME%"), "a&amp;b&lt;c>d");
  f.context.DocumentPath.clear();
  EXPECT_EQ(f.Write(TrackFormat::Kml, "[%KRXNAME%]"), "[]");
  EXPECT_EQ(EscapeXmlText("\xB0<"), "\xC2\xB0&lt;");
}

TEST(GpsTrack, PointsAreWrittenInTheCLocaleWithLongitudeFirstInKml) {
  TrackFixture f = Straight();
  std::string kml, gpx;
  {
    testing::LocaleScope german(LC_ALL, {"de_DE.UTF-8"});
    EXPECT_TRUE(german.active());
    kml = f.Write(TrackFormat::Kml, "%COORDINATES%");
    gpx = f.Write(TrackFormat::Gpx, "%COORDINATES%");
  }
  EXPECT_EQ(kml, "\n11.000000,48.000000\n11.500000,48.001000\n12.000000,48.002000\n12.500000,48.003000");
  EXPECT_EQ(gpx.substr(0, 41), "\n<trkpt lat=\"48.000000\" lon=\"11.000000\"/>");
}

TEST(GpsTrack, NoFixRepeatsAndSignsOfSouthAndWest) {
  // Row 1 has no fix, row 2 repeats row 0 at another time, row 3 sits on the equator.
  TrackFixture f({12.5, 0.0000005, 12.5, 0.0, 1.0}, {8.5, -0.0000002, 8.5, 12.0, 2.0}, "\xB0S", "\xB0W");
  EXPECT_EQ(f.Write(TrackFormat::Kml, "%COORDINATES%"),
            "\n-8.500000,-12.500000\n-12.000000,-0.000000\n-2.000000,-1.000000");
}

TEST(GpsTrack, RateKeepsOnePointPerTimeUnit) {
  std::vector<double> lat, lon;
  for (int i = 0; i < 30; ++i) {
    lat.push_back(48 + 0.001 * i);
    lon.push_back(11);
  }
  TrackFixture f(lat, lon, "\xB0N", "\xB0" "E", 10);  // ten samples per second
  const std::string kml = f.Write(TrackFormat::Kml, "%COORDINATES%");
  EXPECT_EQ(kml, "\n11.000000,48.000000\n11.000000,48.010000\n11.000000,48.020000");
  EXPECT_EQ(f.Write(TrackFormat::Kml, "%COORDINATES%", "Rate=0.25\n").size(), 10 * 20u);
}

TEST(GpsTrack, RangeFilterAndBounds) {
  TrackFixture f({46.5, 47.0, 47.5, 48.0, 48.5}, {175.0, -175.0, 0.0, 171.0, -171.0});
  const struct {
    const char* settings;
    const char* points;
  } cases[] = {
      {"LatMin=47\nLatMax=48\nLonMin=-180\nLonMax=180\n", "-175 0 171"},
      {"LatMin=40\nLatMax=50\nLonMin=170\nLonMax=-170\n", "175 -175 171 -171"},
      {"LatMin=40\nLatMax=50\nLonMin=-5\nLonMax=5\n", "175 -175 0 171 -171"},
      {"LatMin=47\nLatMax=47\nLonMin=1\nLonMax=2\n", "175 -175 0 171 -171"},
  };
  for (const auto& c : cases) {
    std::string got;
    std::istringstream lines(f.Write(TrackFormat::Kml, "%COORDINATES%", c.settings));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) got += (got.empty() ? "" : " ") + FormatC("%g", std::stod(line.substr(0, line.find(','))));
    }
    EXPECT_EQ(got, c.points) << c.settings;
  }
  // Bounds cover the points the filter drops.
  EXPECT_EQ(f.Write(TrackFormat::Gpx, "%BOUNDS%|%COORDINATES%", "LatMin=10\nLatMax=11\nLonMin=1\nLonMax=2\n"),
            "<bounds maxlat=\"48.500000\" maxlon=\"175.000000\" minlat=\"46.500000\" minlon=\"-175.000000\"/>|");
  TrackFixture empty({0.0, 0.0}, {0.0, 0.0});
  EXPECT_EQ(empty.Write(TrackFormat::Gpx, "%BOUNDS%"),
            "<bounds maxlat=\"90.000000\" maxlon=\"180.000000\" minlat=\"-90.000000\" minlon=\"-180.000000\"/>");
}

// A data file cut or moved away: its missing records read as zeros, here the stored zeros of a
// position (48, 11). The track ends where the file's records end, as the curves do; no point and no
// bounds come from bytes the file could not give.
TEST(GpsTrack, EndsWhereTheDataFileCouldNotBeRead) {
  const struct {
    const char* name;
    TrackData stored;
    const char* gpx;
  } cases[] = {
      {"cut", {2, false, 48, 11},
       "<bounds maxlat=\"48.002000\" maxlon=\"11.200000\" minlat=\"48.001000\" minlon=\"11.100000\"/>|"
       "\n<trkpt lat=\"48.001000\" lon=\"11.100000\"/>\n<trkpt lat=\"48.002000\" lon=\"11.200000\"/>"},
      {"moved away", {UINT32_MAX, true, 48, 11},
       "<bounds maxlat=\"90.000000\" maxlon=\"180.000000\" minlat=\"-90.000000\" minlon=\"-180.000000\"/>|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TrackFixture f({48.001, 48.002, 48.003, 48.004}, {11.1, 11.2, 11.3, 11.4}, "\xB0N", "\xB0" "E", 1, c.stored);
    EXPECT_EQ(f.Write(TrackFormat::Gpx, "%BOUNDS%|%COORDINATES%"), c.gpx);
  }
}

TEST(GpsTrack, SourcesAreChosenByUnitAndDigits) {
  TrackFixture f = Straight();
  GpsSources s;
  ASSERT_TRUE(ChooseGpsSources(*f.document, s));
  EXPECT_EQ(s.Latitude, f.document->SignalNodes()[1]->Slot);
  // A second latitude with more decimals wins; on equal digits the later one.
  TrackFixture two({1, 2}, {3, 4}, "\xB0N", "\xB0N");
  two.document->SignalNodes()[1]->Slot->Digits = 4;
  two.document->SignalNodes()[2]->Slot->Digits = -6;
  GpsSources only;
  EXPECT_FALSE(ChooseGpsSources(*two.document, only));
  EXPECT_EQ(only.Latitude, two.document->SignalNodes()[2]->Slot);
  // Without a longitude no file is written.
  EXPECT_EQ(two.Write(TrackFormat::Kml, "x"), "<none>");
  EXPECT_FALSE(two.error.empty());
}

TEST(GpsTrack, FailuresLeaveNoFile) {
  TrackFixture f = Straight();
  const std::string out = f.scratch.File("out.kml");
  // No template, an empty one, one without a marker, one whose marker line never ends.
  for (const char* content : {static_cast<const char*>(nullptr), "", "x\n", "[Template]"}) {
    std::remove(f.scratch.File("template.kml").c_str());
    if (content != nullptr) WriteText(f.scratch.File("template.kml"), content);
    std::string error;
    EXPECT_FALSE(WriteKmlFile(*f.document, out, f.context, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(FileExists(out));
  }
  // A file that cannot be created: nothing left behind, and an existing file keeps its content.
  EXPECT_EQ(f.Write(TrackFormat::Kml, "%COORDINATES%").size(), 4 * 20u);
  std::string error;
  EXPECT_FALSE(WriteKmlFile(*f.document, f.scratch.File("missing/t.kml"), f.context, &error));
  EXPECT_FALSE(error.empty());
  WriteText(out, "old");
  ASSERT_TRUE(WriteKmlFile(*f.document, out, f.context));
  EXPECT_NE(ReadText(out), "old");
}

// Runs a command; its standard output, or nothing when it failed.
bool RunCommand(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  if (output != nullptr) *output = text;
  return pclose(pipe) == 0;
}

TEST(GpsTrack, OutsideReadersAcceptTheFilesOfOurTemplates) {
  if (!RunCommand("command -v gpsbabel >/dev/null && command -v xmllint >/dev/null")) {
    GTEST_SKIP() << "gpsbabel or xmllint is not installed";
  }
  TrackFixture f({48.0, 48.001, -33.5, 0.0}, {11.0, -11.5, 151.25, 0.0});
  const std::string templates = std::string(QV_SOURCE_DIR) + "/chartwin/analysis/templates";
  f.context.TemplateDirectory = templates;
  f.context.DocumentPath = "/d/run <1> & more.krx";
  const std::string expected = "48.000000,11.000000\n48.001000,-11.500000\n-33.500000,151.250000\n";
  for (TrackFormat format : {TrackFormat::Kml, TrackFormat::Gpx}) {
    const bool kml = format == TrackFormat::Kml;
    const std::string out = f.scratch.File(kml ? "t.kml" : "t.gpx");
    ASSERT_TRUE(WriteTrackFile(format, *f.document, out, f.context, &f.error)) << f.error;
    EXPECT_TRUE(RunCommand("xmllint --noout '" + out + "' 2>&1")) << ReadText(out);
    std::string csv;
    ASSERT_TRUE(RunCommand(std::string("gpsbabel -i ") + (kml ? "kml" : "gpx") + " -f '" + out +
                        "' -x transform,wpt=trk,del -o csv -F - 2>&1",
                    &csv))
        << csv;
    std::string points;
    std::istringstream lines(csv);
    for (std::string line; std::getline(lines, line);) {
      double lat = 0, lon = 0;
      if (std::sscanf(line.c_str(), "%lf, %lf", &lat, &lon) == 2) points += FormatC("%.6f,%.6f\n", lat, lon);
    }
    EXPECT_EQ(points, expected) << csv;
  }
}

}  // namespace
}  // namespace qv::chartwin
