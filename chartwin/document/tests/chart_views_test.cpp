/*
 * Checks that a chart's layout can be captured in a tViewItem and put back by ChartViews. A
 * typical test adds a measurement to the document, lets StoreView fill the item, edits its slot
 * records and then compares slots, curves, axes and ranges after ApplyView. The measurement has to
 * be in the document before either step, because records are matched to the signals found there.
 * StoreStartView and the lookups by name work on the list handed to the ChartViews constructor, so
 * tests can inspect or rename its entries directly. Menu building and path ordering are tested on
 * names alone, and the closing test takes a start view through a saved document.
 */
#include "chartwin/document/chart_views.h"

#include <gtest/gtest.h>

#include <cmath>

#include "chartwin/document/tests/chart_document_fixture.h"
#include "model/document/document.h"
#include "model/document/document_file.h"

namespace qv::chartwin {
namespace {

using test::TwoMeasurements;

using enum test::TwoMeasurementsNode;

// Returns the titles in the order Slots() gives them, so that a test can compare the slot order as
// one list.
std::vector<std::string> SlotTitles(chart::TQvChartSlotControl& slots) {
  std::vector<std::string> titles;
  for (chart::TQvChartSlot* slot : slots.Slots()) titles.push_back(slot->Title);
  return titles;
}

TEST(ChartViews, AViewPutsTheSlotsBackInItsOrderAndNamedOnesFirst) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  std::vector<tViewItem> list;
  ChartViews views(*f.document, list);
  // Captured in the order t, lat, v, dist (the others not named).
  tViewItem view;
  views.StoreView(view);
  ASSERT_EQ(view.Panels.size(), 1u);
  // The loop keeps the captured order, t, v, dist, lat. The first swap exchanges v and lat, the
  // second dist and v, which leaves t, lat, v, dist.
  std::vector<tViewSlot> keep;
  for (const tViewSlot& r : view.Panels[0].Slots) {
    if (r.SignalName == "t" || r.SignalName == "v" || r.SignalName == "dist" || r.SignalName == "lat") keep.push_back(r);
  }
  std::swap(keep[1], keep[3]);  // t, lat, dist, v
  std::swap(keep[2], keep[3]);  // t, lat, v, dist
  view.Panels[0].Slots = keep;
  // The chart shows them in another order now.
  f.slots.SwapVisibleSlots(0, 3);
  f.slots.SwapVisibleSlots(1, 5);
  ASSERT_TRUE(views.ApplyView(view));
  const std::vector<std::string> titles = SlotTitles(f.slots);
  // Slots without a record in the view stay in the chart behind the named ones, so more than four
  // titles must remain although the view holds four records.
  ASSERT_GE(titles.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(titles.begin(), titles.begin() + 4),
            (std::vector<std::string>{"t", "lat", "v", "dist"}));
  // Curves follow their slots in the chart's drawing order.
  std::vector<std::string> curves;
  // Objects also holds things that are not curves; the cast picks the curves out and keeps their
  // drawing order.
  for (chart::TQvChartObject* object : f.chart.Objects) {
    if (auto* curve = dynamic_cast<chart::TQvChartCurve*>(object)) curves.push_back(curve->Slot->Title);
  }
  EXPECT_EQ(std::vector<std::string>(curves.begin(), curves.begin() + 4), (std::vector<std::string>{"t", "lat", "v", "dist"}));
  EXPECT_EQ(f.document->XSignal, f.Signal(kAt));
}

TEST(ChartViews, StoredRangesAndScalingsComeBack) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  std::vector<tViewItem> list;
  ChartViews views(*f.document, list);
  tKoraxChartSignal* v = f.Signal(kAv);
  tViewItem view;
  views.StoreView(view);
  // Returns a reference, so assignments through it change the view that is applied next. A missing
  // name throws because ASSERT macros need a function returning void.
  const auto record = [&](const std::string& name) -> tViewSlot& {
    for (tViewSlot& r : view.Panels[0].Slots)
      if (r.SignalName == name) return r;
    throw std::runtime_error("no record");
  };
  // The whole signal is stored as (1, 0).
  EXPECT_EQ(record("v").RangeBegin, 1.0);
  EXPECT_EQ(record("v").RangeEnd, 0.0);
  EXPECT_EQ(record("t").XFlag, 0);
  EXPECT_EQ(record("v").XFlag, -1);
  // The end is exclusive: 20 to 30 covers samples 20 to 29 of the 100. A begin above the end
  // selects the whole signal, which is why (1, 0) can stand for it. Limits are doubles, so values
  // such as 1e300 must be cut to the sample count before they become an int32_t; converting them
  // first would be undefined.
  struct Case {
    double begin, end;
    int32_t first, last;
  } cases[] = {
      {1.0, 0.0, 0, 100},    // the whole signal
      {100, 50, 0, 100},     // reversed: the whole signal
      {10, 1e12, 10, 100},   // cut to the sample count
      {20, 30, 20, 30},
      {NAN, 40, 0, 40},      // no number: 0
      {-5, 1e300, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.begin);
    record("v").RangeBegin = c.begin;
    record("v").RangeEnd = c.end;
    // The same node v is checked after each pass, so applying a view must replace the range left
    // by the case before it.
    ASSERT_TRUE(views.ApplyView(view));
    EXPECT_EQ(v->Data.FirstIndex, c.first);
    EXPECT_EQ(v->Data.EndIndex, c.last);
  }
  record("v").ValueFactor = 2;
  record("v").ValueOffset = 1;
  record("v").SlotName = "speed";
  record("v").CurveColour = 0x123456;
  record("v").CurveWidth = 40;
  record("v").VisibleFrom = 10;
  record("v").VisibleTo = 90;
  views.ApplyView(view);
  EXPECT_EQ(v->Slot->Title, "speed");
  EXPECT_EQ(v->Curve->Pen.Color, 0x123456u);
  EXPECT_EQ(v->Curve->Pen.Width, 40);
  // Sample 10 holds 60, and the factor is applied before the offset: 2 * 60 + 1 = 121, not 2 * (60
  // + 1) = 122. The last case left the whole signal selected, so index 10 is still sample 10.
  EXPECT_NEAR(v->Data.GetY(10), 2 * 60 + 1, 1e-12);
  EXPECT_EQ(v->UsedAxis->Min, 10);
  EXPECT_EQ(v->UsedAxis->Max, 90);
  // A view without a panel is not applied; its pens are.
  tViewItem bare;
  bare.ChartStateA = {0x00FF00, 0, 20, 0};
  // A false result does not mean an untouched chart: the axis pen has already taken its colour
  // from the view.
  EXPECT_FALSE(views.ApplyView(bare));
  EXPECT_EQ(f.chart.AxisPen.Color, 0x00FF00u);
}

TEST(ChartViews, AxisPlacesPutAxesLeftAndRight) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  std::vector<tViewItem> list;
  ChartViews views(*f.document, list);
  tViewItem view;
  views.StoreView(view);
  for (tViewSlot& r : view.Panels[0].Slots) {
    if (r.SignalName == "v") r.AxisPlace = -2;
    if (r.SignalName == "dist") r.AxisPlace = -1;
    if (r.SignalName == "lat") r.AxisPlace = 1;
    // Place 0 gives the signal an axis of its own that is hidden, rather than a place on either
    // side.
    if (r.SignalName == "lon" || r.SignalName == "h") r.AxisPlace = 0;
  }
  ASSERT_TRUE(views.ApplyView(view));
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAv)->UsedAxis), -2);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAdist)->UsedAxis), -1);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAlat)->UsedAxis), 1);
  EXPECT_FALSE(f.Signal(kAlon)->ShareAxis);
  EXPECT_FALSE(f.Signal(kAlon)->UsedAxis->Visible);
  // Stored again, the places come back as they are.
  tViewItem again;
  views.StoreView(again);
  for (const tViewSlot& r : again.Panels[0].Slots) {
    if (r.SignalName == "v") {
      EXPECT_EQ(r.AxisPlace, -2);
    }
    if (r.SignalName == "lat") {
      EXPECT_EQ(r.AxisPlace, 1);
    }
  }
}

TEST(ChartViews, AxisPlacesFarFromZeroKeepTheirOrderAndCostNothing) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  std::vector<tViewItem> list;
  ChartViews views(*f.document, list);
  tViewItem view;
  views.StoreView(view);
  // The places become ranks counted outwards from zero on each side: -1 and INT32_MIN turn into -1
  // and -2, 2000000000 and INT32_MAX into 1 and 2.
  for (tViewSlot& r : view.Panels[0].Slots) {
    if (r.SignalName == "v") r.AxisPlace = INT32_MIN;
    if (r.SignalName == "dist") r.AxisPlace = -1;
    if (r.SignalName == "lat") r.AxisPlace = INT32_MAX;
    if (r.SignalName == "lon") r.AxisPlace = 2000000000;
    if (r.SignalName == "h") r.AxisPlace = 0;
  }
  // Every place from the lowest to the highest was tried once: billions of steps, and a step past
  // the lowest number.
  ASSERT_TRUE(views.ApplyView(view));
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAdist)->UsedAxis), -1);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAv)->UsedAxis), -2);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAlon)->UsedAxis), 1);
  EXPECT_EQ(f.chart.GetAxisOrder(f.Signal(kAlat)->UsedAxis), 2);
}

TEST(ChartViews, TwoFilesStoreOnlyTheTimeSlotOwnersTimeBaseAndOnlyFileZeroMatches) {
  TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  f.document->AddMeasurement(&f.b.measurement);
  std::vector<tViewItem> list;
  ChartViews views(*f.document, list);
  views.StoreStartView();
  ASSERT_EQ(list.size(), 1u);
  int time_bases = 0, from_b = 0;
  for (const tViewSlot& r : list[0].Panels[0].Slots) {
    // The comparison adds 1 for a record whose signal is its own time base.
    time_bases += r.SignalNumber == r.TimeBaseNumber;
    from_b += r.FileIndex == 1;
  }
  EXPECT_EQ(time_bases, 1);
  EXPECT_EQ(from_b, 3);  // a, b and hdg
  for (const tViewSlot& r : list[0].Panels[0].Slots) {
    if (r.FileIndex == 1) {
      // Measurement B is in the chart, yet its records find no target. Such records are passed
      // over, and the view as a whole still applies below.
      EXPECT_EQ(views.FindViewSlotTarget(r), nullptr);
    }
  }
  EXPECT_TRUE(views.ApplyStartView());
  EXPECT_TRUE(views.ApplyViewByName(""));  // the start view has the empty name
  // The empty name is what marks the start view, so renaming the entry takes that role away while
  // it stays reachable by its new name.
  list[0].ViewName = "named";
  EXPECT_FALSE(views.ApplyStartView());
  EXPECT_TRUE(views.ApplyViewByName("named"));
  EXPECT_FALSE(views.ApplyViewByName("Named"));
}

TEST(ChartViews, TheViewMenuFoldsFoldersWithoutRegardToCase) {
  std::vector<tViewItem> list(7);
  list[1].ViewName = "Brakes\\Front";
  list[2].ViewName = "Brakes\\Rear";
  list[3].ViewName = "brakes\\\\Side";
  // The doubled separator must not open a nameless subfolder, and the lower-case folder joins
  // "Brakes", which keeps the spelling met first.
  list[4].ViewName = "-fast";
  list[5].ViewName = "\\hidden";
  list[6].ViewName = "Plain";
  const std::vector<ViewMenuEntry> menu = BuildViewMenu(list);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].caption, "Brakes");
  // A view's tag is its index in the list. Folders can use 0 because index 0 here is the start
  // view, which gets no entry.
  EXPECT_EQ(menu[0].tag, 0);
  ASSERT_EQ(menu[0].entries.size(), 3u);
  EXPECT_EQ(menu[0].entries[0].caption, "Front");
  EXPECT_EQ(menu[0].entries[1].tag, 2);
  EXPECT_EQ(menu[0].entries[2].caption, "Side");
  EXPECT_EQ(menu[0].entries[2].tag, 3);
  EXPECT_EQ(menu[1].caption, " -fast");
  EXPECT_EQ(menu[2].caption, "Plain");
  EXPECT_EQ(menu[2].tag, 6);
  EXPECT_TRUE(BuildViewMenu(std::vector<tViewItem>(1)).empty());  // the start view never shows
}

TEST(ChartViews, ViewPathOrder) {
  // Paths inside a folder sort before plain names, so "Z\B" precedes "A". Case is ignored: "a"
  // comes before "B", though its character code is higher, and "a\b" and "A\B" are equivalent,
  // false both ways, as a strict ordering for sorting requires.
  struct Case {
    const char* a;
    const char* b;
    bool less;
  } cases[] = {
      {"A\\B", "A\\C", true},  {"A\\C", "A\\B", false}, {"A\\B", "A", true},  {"A", "A\\B", false},
      {"Z\\B", "A", true},     {"a\\b", "A\\B", false}, {"A\\B", "a\\b", false}, {"b", "A", false},
      {"a", "B", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ViewPathLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(ChartViews, TheStartViewSurvivesSavingAndReopeningTheDocument) {
  testing::ScratchDirectory scratch;
  test::RecordFile data(scratch.File("a.bin"), test::MeasurementA(), 100);
  Document original;
  tMeasurementNode* m = original.GetMeasurement(original.AddMeasurement(0));
  m->Signals.SetSize(data.measurement.Signals.size());
  for (size_t i = 0; i < m->Signals.size(); ++i) m->Signals[i] = data.measurement.Signals[i];
  m->SampleCount = data.measurement.SampleCount;
  // File name, offset and size say where the samples lie, so the document's own node can deliver
  // the data written by RecordFile.
  m->Data.DataFileName = data.measurement.Data.DataFileName;
  m->Data.DataOffset = data.measurement.Data.DataOffset;
  m->Data.DataSize = data.measurement.Data.DataSize;
  {
    chart::TQvChart chart;
    chart::TQvChartSlotControl slots;
    slots.Chart = &chart;
    tKoraxChart document(&chart, &slots);
    document.AddMeasurement(m);
    // The view list belongs to the document being saved, so the stored start view outlives this
    // chart, which is gone before the save.
    ChartViews views(document, original.Views);
    // An X signal other than t and a changed title are settings a newly built chart would not show
    // by itself, so finding them after reopening proves they came from the file.
    document.SetXSignal(document.SignalNodes()[kAdist]);
    document.SignalNodes()[kAv]->Slot->Title = "speed";
    document.AssignSignals();
    views.StoreStartView();
  }
  const std::string path = scratch.File("doc.krx");
  std::string error;
  ASSERT_TRUE(SaveToFile(original, path, true, &error)) << error;
  Document reopened;
  ASSERT_TRUE(LoadFromFile(reopened, path, &error)) << error;
  ASSERT_EQ(reopened.Views.size(), 1u);
  chart::TQvChart chart;
  chart::TQvChartSlotControl slots;
  slots.Chart = &chart;
  tKoraxChart document(&chart, &slots);
  document.AddMeasurement(reopened.GetFirstMeasurement());
  ChartViews views(document, reopened.Views);
  ASSERT_TRUE(views.ApplyStartView());
  EXPECT_EQ(document.XSignal->Signal->Name, "dist");
  EXPECT_EQ(document.SignalNodes()[kAv]->Slot->Title, "speed");
  // Sample 5 of v is 50 + 5 = 55, so the view came back without altering the scaling.
  EXPECT_NEAR(document.SignalNodes()[kAv]->Data.GetY(5), 55, 1e-12);
}

}  // namespace
}  // namespace qv::chartwin
