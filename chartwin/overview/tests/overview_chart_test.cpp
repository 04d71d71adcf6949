#include "chartwin/overview/overview_chart.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <utility>

#include "chart/core/tests/chart_test_host.h"
#include "chart/draw/recording_backend.h"
#include "chartwin/document/tests/chart_document_fixture.h"

namespace qv::chartwin {
namespace {

using chart::RecordingBackend;
using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

void PaintOn(chart::TQvChart& chart, int width, int height) {
  RecordingBackend screen(96, 96, {0, 0, width, height});
  chart.Paint(screen, 1, {0, 0, width, height});
}

// Measurement A in a chart window's chart against time, and an overview beside it.
struct OverviewFixture : TwoMeasurements {
  OverviewFixture() {
    document->AddMeasurement(&a.measurement);
    chart.SetBounds(600, 400);
    PaintMain();
    own.SetBounds(300, 200);
  }
  void PaintMain() { PaintOn(chart, 600, 400); }
  void PaintOwn() { PaintOn(own, 300, 200); }

  chart::TQvChart own;
  OverviewChart overview{own, *document};
};

TEST(OverviewOptions, WordBitsAndDefault) {
  EXPECT_EQ(OverviewOptions{}.Word(), OverviewOptions::kDefaultWord);
  const struct {
    uint32_t word;
    bool axes, captions, grid, colours, on_visible, on_total;
  } cases[] = {
      {29, true, false, true, true, true, false},
      {0, false, false, false, false, false, false},
      {2 | 32, false, true, false, false, false, true},
      {16 | 32, false, false, false, false, false, true},  // never both marker places
  };
  for (const auto& c : cases) {
    const OverviewOptions o = OverviewOptions::FromWord(c.word);
    EXPECT_EQ(o.Axes, c.axes) << c.word;
    EXPECT_EQ(o.AxesCaptions, c.captions) << c.word;
    EXPECT_EQ(o.Grid, c.grid) << c.word;
    EXPECT_EQ(o.ChartColors, c.colours) << c.word;
    EXPECT_EQ(o.MarkersVisibleRange, c.on_visible) << c.word;
    EXPECT_EQ(o.MarkersTotalRange, c.on_total) << c.word;
  }
}

TEST(OverviewChart, CouplesToTheFirstVisibleCurveWhenTheSelectedSlotShowsNone) {
  OverviewFixture f;
  // The x signal's slot is selected; its curve is not drawn.
  ASSERT_EQ(f.slots.VisibleSlotAt(f.slots.SelectedIndex()), f.Signal(kAt)->Slot);
  f.overview.TakeOverChart();
  ASSERT_TRUE(f.overview.Coupled());
  EXPECT_EQ(f.overview.ShownSignal(), f.Signal(kAv));
  EXPECT_EQ(f.overview.Caption(), "v, t");
  EXPECT_EQ(f.overview.YAxis().Title, "v [km/h]");
  EXPECT_EQ(f.overview.XAxis().Title, "t [s]");
  EXPECT_EQ(f.overview.WholeRange(), (OverviewRange{0, 100}));
  EXPECT_TRUE(f.overview.WholeCurve().Visible);
  // The chart window's colours: its curve's pen on the shown part, its grid pen on the whole range.
  EXPECT_EQ(f.overview.VisibleCurve().Pen.Color, f.Signal(kAv)->Curve->Pen.Color);
  EXPECT_EQ(f.overview.WholeCurve().Pen.Color, f.chart.GridPen.Color);
  f.overview.Options.ChartColors = false;
  f.overview.ApplyOverviewSettings();
  EXPECT_EQ(f.overview.VisibleCurve().Pen.Color, 255u);
  EXPECT_EQ(f.overview.VisibleCurve().Pen.Width, 50);
  EXPECT_EQ(f.overview.WholeCurve().Pen.Color, 0xFFFF00u);

  // A selected slot with a visible curve wins.
  f.slots.SelectSlot(f.Signal(kAh)->Slot);
  f.overview.TakeOverChart();
  EXPECT_EQ(f.overview.ShownSignal(), f.Signal(kAh));
  EXPECT_EQ(f.overview.Caption(), "h, t");
}

TEST(OverviewChart, WithoutAVisibleCurveItStaysEmpty) {
  OverviewFixture f;
  for (tKoraxChartSignal* s : f.document->SignalNodes()) s->Curve->Visible = false;
  int changes = 0;
  f.overview.StateChanged = [&] { ++changes; };
  f.overview.TakeOverChart();
  EXPECT_FALSE(f.overview.Coupled());
  EXPECT_FALSE(f.overview.WholeCurve().Visible);
  EXPECT_FALSE(f.own.BottomAxes->Visible);
  EXPECT_EQ(changes, 1);
}

TEST(OverviewChart, TheShownPartFollowsTheChartWindowsNewPictures) {
  OverviewFixture f;
  f.overview.TakeOverChart();
  chart::TQvChartAxis& x = *f.document->XAxis;
  // The whole chart: the shown part is the whole range.
  EXPECT_EQ(f.overview.VisibleRange(), (OverviewRange{0, 100}));
  x.Min = 2.0;
  x.Max = 4.0;
  x.UpdateLayout();
  // Not before a screen paint that renders a new picture.
  EXPECT_EQ(f.overview.VisibleRange(), (OverviewRange{0, 100}));
  RecordingBackend printer(600, 600, {0, 0, 6000, 4000});
  f.chart.Redraw();
  f.chart.Paint(printer, 3, {0, 0, 6000, 4000});
  EXPECT_EQ(f.overview.VisibleRange(), (OverviewRange{0, 100}));
  f.chart.Redraw();
  f.PaintMain();
  const OverviewRange shown = f.overview.VisibleRange();
  EXPECT_GE(shown.First, 19);
  EXPECT_LE(shown.First, 20);
  EXPECT_GE(shown.End, 41);
  EXPECT_LE(shown.End, 42);
  chart::TQvChartData* part = f.overview.VisibleCurve().Data;
  EXPECT_EQ(part->FirstIndex, static_cast<int32_t>(shown.First));
  EXPECT_EQ(part->EndIndex, static_cast<int32_t>(shown.End));
  EXPECT_EQ(f.overview.WholeCurve().Data->FirstIndex, 0);
  EXPECT_EQ(f.overview.WholeCurve().Data->EndIndex, 100);
  // Beyond the recorded samples: clamped to them.
  x.Min = 5.0;
  x.Max = 50.0;
  x.UpdateLayout();
  f.chart.Redraw();
  f.PaintMain();
  EXPECT_EQ(f.overview.VisibleRange().End, 100);
  // The overview keeps its own axes: taken when it coupled, and back on Reset.
  EXPECT_DOUBLE_EQ(f.overview.XAxis().Min, 0);
  f.overview.XAxis().Min = 3;
  f.overview.ResetRanges();
  EXPECT_DOUBLE_EQ(f.overview.XAxis().Min, 0);
}

// A data file cut before the chart read it: the shown part ends where the file's records end, as the
// curves do, not after samples that read as zeros.
TEST(OverviewChart, TheShownPartEndsWhereTheDataFileCouldNotBeRead) {
  struct CutCharts : TwoMeasurements {
    CutCharts() {
      const tFileDataVector& data = a.measurement.Data;
      const uint64_t row = data.DataSize / a.measurement.SampleCount;
      EXPECT_EQ(::truncate(data.DataFileName.c_str(), static_cast<off_t>(data.DataOffset + row * 30)), 0);
      document->AddMeasurement(&a.measurement);
      chart.SetBounds(600, 400);
      PaintOn(chart, 600, 400);
      own.SetBounds(300, 200);
    }
    chart::TQvChart own;
  } f;
  OverviewChart overview(f.own, *f.document);
  overview.TakeOverChart();
  EXPECT_EQ(overview.VisibleRange(), (OverviewRange{0, 30}));
}

// A host that keeps a task until it is stopped, as a window does while its worker walks.
class HoldingHost : public chart::test::TestHost {
 public:
  void RunTask(std::unique_ptr<chart::ChartTask> task) override { held = std::move(task); }
  void StopBackgroundPaint() override {
    if (held == nullptr) return;
    std::unique_ptr<chart::ChartTask> task = std::move(held);
    task->Finish(true);
  }
  std::unique_ptr<chart::ChartTask> held;
};

// The chart window's chart on a host that holds its tasks, an overview coupled to it, and a walk over
// the shown part started by a zoom and still running.
struct HeldWalk {
  struct Charts : TwoMeasurements {
    explicit Charts(chart::ChartHost* h) : TwoMeasurements(h) {
      document->AddMeasurement(&a.measurement);
      chart.SetBounds(600, 400);
      PaintOn(chart, 600, 400);
      own.SetBounds(300, 200);
    }
    chart::TQvChart own;
  };
  HeldWalk() {
    overview->Busy = [this](bool on) { busy += on ? 1 : -1; };
    overview->TakeOverChart();
    source = f.Signal(kAv)->Curve->Data;
    saved = {source->FirstIndex, source->EndIndex};
    f.document->XAxis->Min = 2.0;
    f.document->XAxis->Max = 4.0;
    f.document->XAxis->UpdateLayout();
    f.chart.Redraw();
    PaintOn(f.chart, 600, 400);
  }
  // What the worker does when its walk ends on its own: the task is finished on the window's thread.
  void FinishAsTheWorker() {
    if (host.held == nullptr) return;
    std::unique_ptr<chart::ChartTask> task = std::move(host.held);
    task->Finish(false);
  }

  HoldingHost host;
  Charts f{&host};
  std::unique_ptr<OverviewChart> overview = std::make_unique<OverviewChart>(f.own, *f.document);
  chart::TQvChartData* source = nullptr;
  std::pair<int32_t, int32_t> saved;
  int busy = 0;  // busy cursors shown and not taken back
};

// The overview goes (its window closed) while its walk over the shown part still runs on the chart
// window's chart: the walk is ended then, not finished later on an overview that is gone.
TEST(OverviewChart, AWalkStillRunningWhenTheOverviewGoesEndsWithIt) {
  HeldWalk w;
  ASSERT_NE(w.host.held, nullptr);
  ASSERT_TRUE(w.f.chart.TaskRunning());
  w.overview.reset();
  EXPECT_EQ(w.host.held, nullptr);
  EXPECT_FALSE(w.f.chart.TaskRunning());
  EXPECT_EQ(std::make_pair(w.source->FirstIndex, w.source->EndIndex), w.saved);
}

// The overview lets go of its signal while the walk runs (the chart window lets go of its data, or
// the overview takes over a chart that shows no curve): the walk ends with it and gives the chart
// window's source its range back; had it run on, it would come back to an overview following nothing.
TEST(OverviewChart, AWalkStillRunningWhenTheOverviewLetsGoEndsWithIt) {
  const struct {
    const char* how;
    std::function<void(HeldWalk&)> let_go;
  } cases[] = {
      {"detached", [](HeldWalk& w) { w.overview->DetachOverview(); }},
      {"no curve shown",
       [](HeldWalk& w) {
         for (tKoraxChartSignal* s : w.f.document->SignalNodes()) s->Curve->Visible = false;
         w.overview->TakeOverChart();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    HeldWalk w;
    ASSERT_NE(w.host.held, nullptr);
    ASSERT_EQ(w.busy, 1);
    c.let_go(w);
    EXPECT_FALSE(w.overview->Coupled());
    EXPECT_EQ(w.host.held, nullptr);
    EXPECT_FALSE(w.f.chart.TaskRunning());
    EXPECT_EQ(std::make_pair(w.source->FirstIndex, w.source->EndIndex), w.saved);
    EXPECT_EQ(w.busy, 0);  // the busy cursor goes with the walk
    w.FinishAsTheWorker();
    EXPECT_FALSE(w.overview->Coupled());
  }
}

TEST(OverviewChart, CursorsMirrorBothWaysWithoutRecursion) {
  OverviewFixture f;
  f.overview.TakeOverChart();
  f.PaintOwn();
  chart::TQvChart& main = f.chart;
  main.SetCursorMode(true);
  main.SetCursorCurve(f.Signal(kAv)->Curve);
  main.SetCursorPosition(0, 20);
  ASSERT_TRUE(f.own.CursorMode);
  EXPECT_EQ(f.own.CursorCurve, &f.overview.WholeCurve());
  EXPECT_EQ(f.own.CursorState, 2);
  EXPECT_DOUBLE_EQ(f.own.GetCursorPosition(0), 20);
  main.SetCursorPosition(1, 30);
  EXPECT_EQ(f.own.CursorState, 3);
  EXPECT_DOUBLE_EQ(f.own.GetCursorPosition(1), 30);

  // Counting the chart window's cursor messages: one per cursor the overview sets, none echoed.
  int main_messages = 0;
  chart::TQvMessageClient counter;
  chart::ConnectClient(counter, main.CursorChangedServer,
                       [](chart::TQvMessageServer*, int32_t, void* n) { ++*static_cast<int*>(n); }, &main_messages,
                       INT32_MIN, INT32_MAX);
  // Setting cursor 0 alone leaves the overview with one cursor, and so the chart window.
  f.own.SetCursorPosition(0, 50);
  EXPECT_EQ(f.own.CursorState, 2);
  EXPECT_DOUBLE_EQ(main.GetCursorPosition(0), 50);
  EXPECT_EQ(main.CursorState, 2);
  EXPECT_EQ(main_messages, 1);
  // The overview did not follow its own change back: its cursor 0 stays where it was put.
  EXPECT_DOUBLE_EQ(f.own.GetCursorPosition(0), 50);

  // The chart window leaves cursor mode: so does the overview.
  main.SetCursorMode(false);
  EXPECT_FALSE(f.own.CursorMode);
}

TEST(OverviewChart, MarkersOnTheShownPartTheWholeRangeOrNone) {
  OverviewFixture f;
  tKoraxChartMeas* m = f.Signal(kAv)->MeasurementNode();
  f.overview.TakeOverChart();
  m->SetMarker(1, "", 30, "one", 1, 0);
  m->SetMarker(2, "", 40, "other signal", 1, 0);
  ASSERT_EQ(f.overview.Markers().size(), 1u);
  EXPECT_EQ(f.overview.Markers()[0]->Text, "one");
  EXPECT_EQ(f.overview.Markers()[0]->Curve, &f.overview.VisibleCurve());
  f.overview.ToggleMarkersTotalRange();
  EXPECT_FALSE(f.overview.Options.MarkersVisibleRange);
  ASSERT_EQ(f.overview.Markers().size(), 1u);
  EXPECT_EQ(f.overview.Markers()[0]->Curve, &f.overview.WholeCurve());
  f.overview.ToggleMarkersTotalRange();
  EXPECT_TRUE(f.overview.Markers().empty());
  f.overview.ToggleMarkersVisibleRange();
  EXPECT_EQ(f.overview.Markers().size(), 1u);
  EXPECT_FALSE(f.overview.Options.MarkersTotalRange);
}

TEST(OverviewChart, DetachingOrLosingTheSignalUncouples) {
  OverviewFixture f;
  f.overview.TakeOverChart();
  f.overview.DetachOverview();
  EXPECT_FALSE(f.overview.Coupled());
  EXPECT_EQ(f.overview.Caption(), "");
  EXPECT_FALSE(f.overview.VisibleCurve().Visible);
  f.overview.TakeOverChart();
  ASSERT_TRUE(f.overview.Coupled());
  // The file goes: the next paint of the overview finds the coupling gone before it draws.
  f.document->RemoveFile(0);
  f.PaintOwn();
  EXPECT_FALSE(f.overview.Coupled());
  EXPECT_FALSE(f.overview.WholeCurve().Visible);
}

TEST(OverviewChart, ThroughTimeAgainstAnotherMeasurementsSignal) {
  OverviewFixture f;
  f.document->AddMeasurement(&f.b.measurement);
  f.document->SetXSignal(f.Signal(kAdist));
  f.document->AssignSignals();
  f.slots.SelectSlot(f.Signal(kBa)->Slot);
  f.PaintMain();
  f.overview.TakeOverChart();
  ASSERT_TRUE(f.overview.Coupled());
  EXPECT_EQ(f.overview.Caption(), "a, dist");
  // B runs 16 s, A (which gives the distance) 10 s: the binder keeps B's samples within A's time.
  chart::TQvChartData* whole = f.overview.WholeCurve().Data;
  EXPECT_NE(dynamic_cast<chart::TQvChartDataBinder*>(whole), nullptr);
  EXPECT_EQ(f.overview.WholeRange(), (OverviewRange{0, static_cast<double>(f.Signal(kBa)->Curve->Data->EndIndex)}));
  chart::TQvValuePair point;
  whole->GetPoint(10, point);  // 4 s: 40 samples of A, 0.08 km
  EXPECT_NEAR(point.x, 0.08, 1e-9);
  EXPECT_DOUBLE_EQ(point.y, 10);
}

}  // namespace
}  // namespace qv::chartwin
