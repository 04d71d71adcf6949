#include "chartwin/analysis/range_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "chart/draw/recording_backend.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "model/document/document.h"
#include "model/document/document_file.h"
#include "model/files/temporary_file.h"
#include "model/measurement/double_sample.h"
#include "platform/day_count_date.h"
#include "platform/paths.h"

namespace qv::chartwin {
namespace {

using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

// Both measurements in a laid-out chart over time, with only the named signals' curves shown.
struct ExportFixture : TwoMeasurements {
  explicit ExportFixture(std::initializer_list<size_t> shown) {
    document->AddMeasurement(&a.measurement);
    document->AddMeasurement(&b.measurement);
    chart.SetBounds(600, 400);
    Paint();
    for (size_t n = 0; n < document->SignalNodes().size(); ++n) {
      const bool show = std::find(shown.begin(), shown.end(), n) != shown.end();
      if (Signal(n) != document->XSignal) Signal(n)->SetShown(show);
    }
    document->AssignSignals();
    Paint();
  }
  void Paint() {
    chart::RecordingBackend screen(96, 96, {0, 0, 600, 400});
    chart.Paint(screen, 1, {0, 0, 600, 400});
  }
  // Shows [from, to] of the x axis (seconds of measurement A's time).
  void ShowTime(double from, double to) {
    document->XAxis->Min = from;
    document->XAxis->Max = to;
    Paint();
  }
  // Exports and reads the file back.
  std::unique_ptr<Document> ExportAndRead() {
    const std::string file = scratch.File("cut.krx");
    std::string error;
    const RangeExportSelection selection = ChooseVisibleRange(*document);
    EXPECT_GE(selection.exportable_slots, 2);
    EXPECT_TRUE(ExportVisibleRange(*document, selection, file, &error)) << error;
    auto read = std::make_unique<Document>();
    EXPECT_TRUE(LoadKrxFile(*read, file, &error)) << error;
    return read;
  }
  // The physical values of the measurement's signal k, sample by sample.
  static std::vector<double> Values(tMeasurement& m, uint32_t k) {
    tDoubleSample decoder;
    decoder.SetLayout(std::span<const tMeasSignal>(&m.Signals[0], m.Signals.size()), m.IgnoreCalibration);
    tBinaryFile in;
    std::vector<double> values;
    if (!in.OpenRead(m.Data.DataFile())) return values;
    in.Seek(static_cast<int32_t>(m.Data.DataOffset), 0);
    for (uint32_t i = 0; i < m.SampleCount; ++i) {
      if (decoder.RecordSize > 0 && !in.Read(decoder.Record.get(), decoder.RecordSize)) break;
      decoder.SampleNumber = i;
      decoder.Decode();
      values.push_back(decoder.Values[k]);
    }
    return values;
  }
};

std::vector<std::string> Names(const tMeasurement& m) {
  std::vector<std::string> names;
  for (const tMeasSignal& s : m.Signals) names.push_back(s.Name);
  return names;
}

TEST(RangeExport, OneShownCurveExportsItsVisibleSamplesWithTheTimeBase) {
  ExportFixture f({kAv});
  // Samples 21 .. 28 of A lie inside; the curve reaches on to one sample beyond each edge.
  f.ShowTime(2.05, 2.85);
  const RangeExportSelection selection = ChooseVisibleRange(*f.document);
  ASSERT_EQ(selection.measurements.size(), 2u);
  EXPECT_EQ(selection.measurements[0].first, 20);
  EXPECT_EQ(selection.measurements[0].last, 30);
  EXPECT_FALSE(selection.measurements[1].used);  // B shows no curve
  std::unique_ptr<Document> read = f.ExportAndRead();
  EXPECT_EQ(read->GetMeasurementByIndex(1), nullptr) << "one measurement only";
  tMeasurementNode* m = read->GetMeasurementByIndex(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Names(*m), (std::vector<std::string>{"t", "v"}));
  EXPECT_EQ(m->SampleCount, 10u);
  const std::vector<double> v = ExportFixture::Values(*m, 1), t = ExportFixture::Values(*m, 0);
  ASSERT_EQ(v.size(), 10u);
  EXPECT_DOUBLE_EQ(v.front(), 70);  // 50 + 20
  EXPECT_DOUBLE_EQ(v.back(), 79);
  // The counter keeps its values: the time still starts at 2 s.
  EXPECT_NEAR(t.front(), 2.0, 1e-9);
  EXPECT_NEAR(t.back(), 2.9, 1e-9);
  // The start view shows each curve over its whole (cut) signal.
  ASSERT_FALSE(read->Views.empty());
  EXPECT_EQ(read->Views[0].ViewName, "");
  ASSERT_FALSE(read->Views[0].Panels.empty());
  for (const tViewSlot& slot : read->Views[0].Panels[0].Slots) {
    EXPECT_EQ(slot.RangeBegin, 1.0);
    EXPECT_EQ(slot.RangeEnd, 0.0);
  }
}

TEST(RangeExport, TwoCurvesOfOneMeasurementExportTheUnionOfTheirRanges) {
  ExportFixture f({kAv, kAh});
  f.ShowTime(0, 9.9);
  // v shows samples 10 .. 19 on its axis, h samples 15 .. 39 (each with its neighbours outside).
  f.Signal(kAv)->Curve->YAxis->Min = 60.5;
  f.Signal(kAv)->Curve->YAxis->Max = 68.5;
  f.Signal(kAh)->Curve->YAxis->Min = 7.9;
  f.Signal(kAh)->Curve->YAxis->Max = 19.1;
  f.Paint();
  const RangeExportSelection selection = ChooseVisibleRange(*f.document);
  const tExportMeasData& a = selection.measurements[0];
  EXPECT_EQ(a.signals[kAv].first, 10);
  EXPECT_EQ(a.signals[kAv].last, 20);
  EXPECT_EQ(a.signals[kAh].first, 15);
  EXPECT_EQ(a.signals[kAh].last, 40);
  EXPECT_EQ(a.first, 10);
  EXPECT_EQ(a.last, 40);
  std::unique_ptr<Document> read = f.ExportAndRead();
  tMeasurementNode* m = read->GetMeasurementByIndex(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Names(*m), (std::vector<std::string>{"t", "v", "h"}));
  EXPECT_EQ(m->SampleCount, 30u);
  EXPECT_EQ(ExportFixture::Values(*m, 2).back(), 0.5 * 39);
}

TEST(RangeExport, TimeStampsAreCutAndTheOneInForceMovesToTheFirstSample) {
  ExportFixture f({kAv});
  f.a.measurement.TimeStamps.SetSize(3);
  const double t0 = ToDayCount({2026, 1, 2, 10, 0, 0, 0});
  f.a.measurement.TimeStamps[0] = {0, t0};
  f.a.measurement.TimeStamps[1] = {50, t0 + 1.0};
  f.a.measurement.TimeStamps[2] = {80, t0 + 2.0};
  f.ShowTime(2.55, 7.85);  // samples 25 .. 79
  std::unique_ptr<Document> read = f.ExportAndRead();
  tMeasurementNode* m = read->GetMeasurementByIndex(0);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->TimeStamps.size(), 2u);
  EXPECT_EQ(m->TimeStamps[0].SampleIndex, 0u);
  EXPECT_NEAR((m->TimeStamps[0].Time - t0) * 86400, 2.5, 1e-4);  // 25 samples at 10 per second
  EXPECT_EQ(m->TimeStamps[1].SampleIndex, 25u);
  EXPECT_DOUBLE_EQ(m->TimeStamps[1].Time, t0 + 1.0);
}

TEST(RangeExport, FewerThanTwoSlotsOrABrokenSourceWriteNothing) {
  {
    ExportFixture f({});
    f.document->XSignal->Curve->Visible = false;
    EXPECT_LT(ChooseVisibleRange(*f.document).exportable_slots, 2);
  }
  // The data file ends early: no file, and a reason.
  ExportFixture f({kAv});
  f.ShowTime(2.05, 2.85);
  const RangeExportSelection selection = ChooseVisibleRange(*f.document);
  std::string error;
  // A file that cannot be created.
  EXPECT_FALSE(ExportVisibleRange(*f.document, selection, f.scratch.File("no/cut.krx"), &error));
  EXPECT_FALSE(error.empty());
  std::filesystem::resize_file(f.a.measurement.Data.DataFileName, 100 + 10);
  const std::string file = f.scratch.File("cut.krx");
  error.clear();
  EXPECT_FALSE(ExportVisibleRange(*f.document, selection, file, &error));
  EXPECT_NE(error.find("The data file \"" + f.a.measurement.Data.DataFileName + "\" could be read only up to sample "),
            std::string::npos)
      << error;
  EXPECT_FALSE(FileExists(file));
}

// Another program zeroes the second half of a measurement's file in place under the chart: the
// export is refused with the reason, as File > Export refuses it, and writes no file.
TEST(RangeExport, AFileRewrittenUnderTheChartIsRefused) {
  ExportFixture f({kAv});
  tMeasurement& m = f.a.measurement;
  m.Data.NoteDataFile();
  const RangeExportSelection selection = ChooseVisibleRange(*f.document);
  {
    std::fstream file(m.Data.DataFile(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(std::filesystem::file_size(m.Data.DataFile()) / 2));
    file << std::string(8, '\0');
  }
  const std::string file = f.scratch.File("cut.krx");
  std::string error;
  EXPECT_FALSE(ExportVisibleRange(*f.document, selection, file, &error));
  EXPECT_EQ(error, SamplesRewrittenText(m.Name, m.Data) + " Nothing was exported.");
  EXPECT_NE(error.find("was changed by another program"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(file));

  // A measurement without a name is known by its data file, not as the measurement "".
  m.Name.clear();
  EXPECT_FALSE(ExportVisibleRange(*f.document, ChooseVisibleRange(*f.document), file, &error));
  EXPECT_EQ(error, "The measurement's samples cannot be read: \"" + m.Data.DataFile() +
                       "\" was changed by another program after they were read from it. Nothing was exported.");
  EXPECT_FALSE(FileExists(file));
}

}  // namespace
}  // namespace qv::chartwin
