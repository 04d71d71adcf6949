#include "chartwin/document/chart_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "chart/core/tests/chart_test_host.h"
#include "chartwin/data/meas_chart_data.h"
#include "chartwin/document/tests/chart_document_fixture.h"

namespace qv::chartwin {
namespace {

using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

TEST(ChartDocument, TheFirstSignalBecomesTheXSignalAndTheOthersAreDrawnAgainstTime) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  tKoraxChart& doc = *f.document;
  tKoraxChartSignal* t = f.Signal(kAt);
  EXPECT_EQ(doc.XSignal, t);
  EXPECT_EQ(t->Slot->Note, "<x>");
  EXPECT_TRUE(t->Slot->IsSelected());
  EXPECT_TRUE(t->Slot->IsVisible());
  EXPECT_FALSE(t->Curve->Visible);
  EXPECT_EQ(doc.XAxis->Title, "t [s]");
  EXPECT_EQ(doc.XAxis->Side, 1);
  for (size_t n : {kAv, kAdist, kAlat, kAlon}) {
    tKoraxChartSignal* s = f.Signal(n);
    EXPECT_TRUE(s->Curve->Visible);
    EXPECT_EQ(s->Curve->Data, &s->Data);
    EXPECT_EQ(s->Curve->XAxis, doc.XAxis);
    EXPECT_NEAR(s->Data.GetX(42), 4.2, 1e-12);
  }
  EXPECT_NEAR(f.Signal(kAv)->Data.GetY(42), 92, 1e-12);
  // The first two axes go to the left region, hidden ones counted; later ones to the right.
  EXPECT_EQ(t->OwnAxis()->Parent, f.chart.LeftAxes);
  EXPECT_EQ(f.Signal(kAv)->OwnAxis()->Parent, f.chart.LeftAxes);
  EXPECT_EQ(f.Signal(kAdist)->OwnAxis()->Parent, f.chart.RightAxes);
  EXPECT_EQ(f.Signal(kAv)->OwnAxis()->Title, "v [km/h]");
  EXPECT_EQ(f.Signal(kAv)->RangeKey, "0...200 km/h");
}

TEST(ChartDocument, RangeKeysWriteTheirNumbersAsTheCLibraryDoesWithFifteenDigits) {
  const std::pair<double, double> ranges[] = {
      {0, 200},      {-6, 22},       {-0.0, 1},     {0.1, 0.30000000000000004}, {-1e15, 1e15},   {123456789012345.0, 1e16},
      {1e-5, 2.5e-7}, {1e300, -1e-300}, {-1.5, 65535}, {3.0 / 7, 1e14 + 0.5},     {-999999999999999.0, 4},
  };
  for (auto [low, high] : ranges) {
    tMeasSignal signal;
    signal.Minimum = low;
    signal.Maximum = high;
    signal.Unit = "km/h";
    char expected[128];
    std::snprintf(expected, sizeof(expected), "%.15g...%.15g km/h", low, high);
    EXPECT_EQ(RangeKeyOf(signal), expected);
  }
}

TEST(ChartDocument, SignalsWithEqualRangeKeysShareOneAxis) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.b.measurement);
  tKoraxChartSignal* a = f.Signal(1);
  tKoraxChartSignal* b = f.Signal(2);
  EXPECT_EQ(a->RangeKey, b->RangeKey);
  EXPECT_TRUE(a->OwnAxis()->Visible);
  EXPECT_FALSE(b->OwnAxis()->Visible);
  EXPECT_EQ(b->UsedAxis, a->OwnAxis());
  EXPECT_EQ(b->Curve->YAxis, a->OwnAxis());
  EXPECT_EQ(a->OwnAxis()->Title, "a, b [V]");
  // Without sharing, b keeps its own axis hidden and nobody joins it.
  b->SetShareAxis(false);
  f.document->AssignSignals();
  EXPECT_EQ(b->UsedAxis, b->OwnAxis());
  EXPECT_FALSE(b->OwnAxis()->Visible);
  EXPECT_EQ(a->OwnAxis()->Title, "a [V]");
  // Different units each carry their own; an own title replaces the rest, "-" removes it.
  b->SetShareAxis(true);
  f.b.measurement.Signals[2].Unit = "mV";
  b->Slot->Unit = "mV";
  f.document->AssignSignals();
  EXPECT_EQ(a->OwnAxis()->Title, "a [V], b [mV]");
  a->AxisTitle = "Voltages";
  f.document->AssignSignals();
  EXPECT_EQ(a->OwnAxis()->Title, "Voltages");
  a->AxisTitle = "-";
  f.document->AssignSignals();
  EXPECT_EQ(a->OwnAxis()->Title, "");
  // A slot whose name starts with a blank stays out of the legend.
  b->Slot->Title = " b";
  f.document->AssignSignals();
  EXPECT_FALSE(b->Curve->ShowInLegend);
  EXPECT_TRUE(a->Curve->ShowInLegend);
}

TEST(ChartDocument, AnOwnAxisMadeWhenNeededStandsWhereTheSignalsOrderPutsIt) {
  TwoMeasurements f;
  // dist and lat share one range key; lon and h have their own. The right region holds the axes of
  // dist, lat, lon and h in this order, lat's hidden.
  f.a.measurement.Signals[3].Unit = "km";
  f.Range(f.a.measurement, 3, 0, 1);
  f.Range(f.a.measurement, 4, 0, 2);
  f.Range(f.a.measurement, 5, 0, 3);
  f.document->AddMeasurement(&f.a.measurement);
  tKoraxChartSignal* dist = f.Signal(kAdist);
  tKoraxChartSignal* lat = f.Signal(kAlat);
  tKoraxChartSignal* lon = f.Signal(kAlon);
  tKoraxChartSignal* h = f.Signal(kAh);
  EXPECT_EQ(lat->UsedAxis, dist->OwnAxis());
  EXPECT_EQ(lat->MadeOwnAxis(), nullptr) << "drawn on a shared axis, lat needs no axis of its own";
  EXPECT_EQ(f.chart.RightAxes->Children.size(), 4u) << "its place is held";
  // The user puts h first; then dist is hidden, and lat's axis takes over its key: it comes to stand
  // after dist's place, before lon, not at the end nor before h.
  ASSERT_TRUE(f.chart.SetAxisOrder(h->UsedAxis, 1));
  dist->SetShown(false);
  f.document->AssignSignals();
  ASSERT_NE(lat->MadeOwnAxis(), nullptr);
  EXPECT_TRUE(lat->MadeOwnAxis()->Visible);
  EXPECT_EQ(lat->MadeOwnAxis()->Parent, f.chart.RightAxes);
  EXPECT_EQ(f.chart.GetAxisOrder(h->UsedAxis), 1);
  EXPECT_EQ(f.chart.GetAxisOrder(lat->UsedAxis), 2);
  EXPECT_EQ(f.chart.GetAxisOrder(lon->UsedAxis), 3);
  EXPECT_EQ(lat->MadeOwnAxis()->Title, "lat [km]");
  EXPECT_EQ(lat->MadeOwnAxis()->Max, 1);
  // Closing leaves no place holders behind; opening again lays the axes out as the first time.
  f.document->RemoveFile(0);
  EXPECT_TRUE(f.chart.LeftAxes->Children.empty());
  EXPECT_TRUE(f.chart.RightAxes->Children.empty());
  f.document->AddMeasurement(&f.a.measurement);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAdist)->UsedAxis), 1);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAlon)->UsedAxis), 2);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAh)->UsedAxis), 3);
  EXPECT_EQ(f.Signal(kAlat)->MadeOwnAxis(), nullptr);
}

TEST(ChartDocument, CurveColoursStartAtBlackAndStartAgainWhenTheLastFileGoes) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  f.document->AddMeasurement(&f.b.measurement);
  EXPECT_EQ(f.Signal(kAt)->Curve->Pen.Color, 0x000000u);
  EXPECT_EQ(f.Signal(kAv)->Curve->Pen.Color, 0x0000FFu);
  EXPECT_EQ(f.Signal(kBt)->Curve->Pen.Color, tKoraxChart::kPalette[6]);
  f.document->RemoveFile(5);  // no such file: nothing goes
  EXPECT_EQ(f.document->Children().size(), 2u);
  f.document->RemoveFile(0);
  f.document->RemoveFile(0);
  EXPECT_TRUE(f.document->SignalNodes().empty());
  EXPECT_EQ(f.document->XSignal, nullptr);
  f.document->AddMeasurement(&f.b.measurement);
  EXPECT_EQ(f.Signal(0)->Curve->Pen.Color, 0x000000u);
  EXPECT_EQ(f.document->XSignal, f.Signal(0));
}

// A measurement goes (its file removed, the window closed) while a curve layer still reads its data in
// the background: the layer is stopped while the data is still there.
TEST(ChartDocument, ABackgroundLayerStopsBeforeAMeasurementsDataGoes) {
  class Host : public chart::test::TestHost {
   public:
    void StopBackgroundPaint() override {
      if (watched != nullptr && !stopped) data_at_stop = watched->Cache.Buffer() != nullptr;
      stopped = stopped || watched != nullptr;
    }
    tKoraxChartMeas* watched = nullptr;
    bool stopped = false, data_at_stop = false;
  } host;
  TwoMeasurements f(&host);
  f.document->AddMeasurement(&f.a.measurement);
  auto* measurement = static_cast<tKoraxChartMeas*>(f.Signal(0)->Parent());
  ASSERT_NE(measurement->Cache.Buffer(), nullptr);
  host.watched = measurement;
  f.document->RemoveFile(0);
  EXPECT_TRUE(host.stopped);
  EXPECT_TRUE(host.data_at_stop);
}

TEST(ChartDocument, TheTimeSlotMovesToTheXSignalsMeasurement) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  f.document->AddMeasurement(&f.b.measurement);
  tKoraxChart& doc = *f.document;
  tKoraxChartSignal* at = f.Signal(kAt);
  tKoraxChartSignal* bt = f.Signal(kBt);
  EXPECT_EQ(doc.TimeSlotOwner, at);
  EXPECT_FALSE(bt->Slot->IsVisible());  // the second time signal stays hidden
  tKoraxChartSlot* time_slot = at->Slot;
  doc.SetXSignal(f.Signal(kBa));
  doc.AssignSignals();
  EXPECT_EQ(doc.TimeSlotOwner, bt);
  EXPECT_EQ(bt->Slot, time_slot);  // the slot standing for time keeps its place
  EXPECT_EQ(time_slot->Signal, bt);
  EXPECT_EQ(at->Slot->Signal, at);
  EXPECT_FALSE(at->Slot->IsVisible());
  EXPECT_EQ(f.Signal(kBa)->Slot->Note, "<x>");
  EXPECT_EQ(at->Slot->Note, "");
}

TEST(ChartDocument, SignalsOfAnotherMeasurementAreBoundThroughTime) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  f.document->AddMeasurement(&f.b.measurement);
  tKoraxChart& doc = *f.document;
  tKoraxChartSignal* dist = f.Signal(kAdist);
  doc.SetXSignal(dist);
  doc.AssignSignals();
  // Same records: drawn directly against the distance.
  tKoraxChartSignal* v = f.Signal(kAv);
  EXPECT_EQ(v->Curve->Data, &v->Data);
  EXPECT_NEAR(v->Data.GetX(10), 0.02, 1e-12);
  // The 2.5 Hz signals go through the binder, limited to the 0 to 9.9 s that the 10 Hz x signal covers.
  tKoraxChartSignal* a = f.Signal(kBa);
  ASSERT_NE(a->Binder, nullptr);
  EXPECT_EQ(v->Binder, nullptr);
  EXPECT_EQ(a->Curve->Data, a->Binder.get());
  EXPECT_EQ(a->Binder->FirstIndex, 0);
  EXPECT_EQ(a->Binder->EndIndex, 25);  // floor(9.9 / 0.4 + 1)
  chart::TQvValuePair p;
  a->Binder->GetPoint(10, p);  // at 4 s, where the distance is 0.08 km
  EXPECT_NEAR(p.x, 0.08, 1e-9);
  EXPECT_NEAR(p.y, 10, 1e-12);
  // A time scaling on the signal shifts its samples in time.
  a->TimeScaling = {1, 2};
  doc.AssignSignals();
  EXPECT_EQ(a->Binder->EndIndex, 20);  // 0.4 * 19 + 2 = 9.6 s is the last within 9.9 s
  // A sample sub-range narrows both sources.
  a->SubRangeFirst = 3;
  a->SubRangeEnd = 8;
  doc.AssignSignals();
  EXPECT_EQ(a->Data.FirstIndex, 3);
  EXPECT_EQ(a->Binder->EndIndex, 8);
}

// A copy of a curve's source, for work on another thread, reads what the source reads: against time
// with a time scaling, against another signal of the same records, and through the binder.
TEST(ChartDocument, CopiesOfTheCurvesSourcesReadWhatTheSourcesRead) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  f.document->AddMeasurement(&f.b.measurement);
  tKoraxChart& doc = *f.document;
  auto same = [&](const char* how) {
    SCOPED_TRACE(how);
    for (tKoraxChartSignal* signal : doc.SignalNodes()) {
      chart::TQvChartData* data = signal->Curve->Data;
      const std::unique_ptr<chart::TQvChartData> copy = CopyCurveSource(data);
      ASSERT_NE(copy, nullptr);
      EXPECT_EQ(copy->FirstIndex, data->FirstIndex);
      EXPECT_EQ(copy->EndIndex, data->EndIndex);
      for (double position = data->FirstIndex - 1; position <= data->EndIndex; position += 0.5) {
        chart::TQvValuePair a, b;
        data->GetPointAt(position, a);
        copy->GetPointAt(position, b);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
        const double key = data->GetKeyAt(position);
        EXPECT_EQ(copy->GetKeyAt(position), key);
        const double index = data->EstimateIndexOfKey(key);
        const double copied = copy->EstimateIndexOfKey(key);
        EXPECT_TRUE(index == copied || (std::isnan(index) && std::isnan(copied)));
      }
    }
  };
  f.Signal(kAv)->TimeScaling = {2, 0.5};
  doc.AssignSignals();
  same("against time");
  doc.SetXSignal(f.Signal(kAdist));
  f.Signal(kBa)->TimeScaling = {1, 2};
  f.Signal(kAv)->ValueScaling = {2, 1};
  doc.AssignSignals();
  ASSERT_NE(f.Signal(kBa)->Binder, nullptr);
  same("against the distance");
}

TEST(ChartDocument, ChangingTheXSignalKeepsTheVisibleSpan) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  tKoraxChart& doc = *f.document;
  doc.XAxis->Min = 2;
  doc.XAxis->Max = 5;
  doc.SetXSignal(f.Signal(kAdist));
  EXPECT_NEAR(doc.XAxis->Min, 0.04, 1e-9);
  EXPECT_NEAR(doc.XAxis->Max, 0.1, 1e-9);
  EXPECT_EQ(doc.XAxis->Title, "dist [km]");
  EXPECT_EQ(doc.XAxis->HomeMin, 0);
  EXPECT_EQ(doc.XAxis->HomeMax, 1);
  // The x mapping turns distance into time.
  EXPECT_NEAR(doc.XMapping.GetX(30), 0.06, 1e-12);
  EXPECT_NEAR(doc.XMapping.GetY(30), 3, 1e-12);
}

// An x signal of one value (the time of a measurement of one sample) gets a range around it, as a
// signal's own axis does, so that the sample lies inside the plot; a range keeps its ends.
TEST(ChartDocument, AnXSignalOfOneValueGetsARangeAroundIt) {
  struct Case {
    double low, high, axis_low, axis_high;
  };
  for (const Case& c : {Case{0, 0, -1, 1}, Case{20, 20, 19, 21}, Case{-4, -4, -4.2, -3.8}, Case{0, 10, 0, 10}}) {
    TwoMeasurements f;
    TwoMeasurements::Range(f.a.measurement, 0, c.low, c.high);
    f.document->AddMeasurement(&f.a.measurement);
    const chart::TQvChartAxis& x = *f.document->XAxis;
    EXPECT_NEAR(x.Low, c.axis_low, 1e-12) << c.low;
    EXPECT_NEAR(x.High, c.axis_high, 1e-12) << c.low;
    EXPECT_NEAR(x.HomeMin, c.axis_low, 1e-12) << c.low;
    EXPECT_NEAR(x.HomeMax, c.axis_high, 1e-12) << c.low;
  }
}

// A falling x signal keeps the visible span with begin and end as computed, from the larger value
// to the smaller one.
TEST(ChartDocument, AFallingXSignalKeepsBeginAndEndAsComputed) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.b.measurement);
  tKoraxChart& doc = *f.document;
  doc.XAxis->Min = 2;
  doc.XAxis->Max = 5;
  doc.SetXSignal(f.Signal(2));  // "b" falls by 1 V a sample, at 2.5 Hz
  EXPECT_NEAR(doc.XAxis->Min, -5, 1e-9);
  EXPECT_LT(doc.XAxis->Max, -12);
  EXPECT_GT(doc.XAxis->Max, -13);
}

TEST(ChartDocument, TreeWalksFollowPreOrder) {
  TwoMeasurements f;
  f.document->AddMeasurements({&f.a.measurement, &f.b.measurement});
  tKoraxChart& doc = *f.document;
  ASSERT_EQ(doc.Children().size(), 1u);
  tTreeNode* file = doc.FirstAtDepth(1);
  tTreeNode* first = doc.FirstAtDepth(2);
  tTreeNode* second = first->NextAtSameDepth();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->NextAtSameDepth(), nullptr);
  EXPECT_EQ(second->IndexInParent(), 1);
  EXPECT_EQ(file->Depth(), 1);
  EXPECT_EQ(first->Next(1), second);  // children below depth 1 are not entered
  EXPECT_EQ(doc.SignalNodes().size(), 10u);
  EXPECT_EQ(doc.CollectSignalsByKey(f.Signal(kBa)->RangeKey).size(), 2u);
  EXPECT_TRUE(doc.CollectSignalsByKey("").empty());
}

}  // namespace
}  // namespace qv::chartwin
