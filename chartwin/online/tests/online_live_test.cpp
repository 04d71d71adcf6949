#include "chartwin/online/online_live.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/device/device_items.h"

namespace qv::chartwin {
namespace {

TEST(OnlineLive, AxesFollowTheLiveValueInWholeOrHalfViews) {
  struct Case {
    double v;
    bool whole;
    double min, max;  // afterwards
    bool moved;
  };
  // The view 0..10 throughout.
  const Case cases[] = {
      {5, true, 0, 10, false},     // inside
      {10, true, 0, 10, false},    // on the edge
      {10.5, true, 10, 20, true},  // one whole view on
      {25, true, 20, 30, true},    // two whole views on
      {10.5, false, 5, 15, true},  // half a view on
      {-0.1, false, -5, 5, true},  // half a view back
      {-12, true, -20, -10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    chart::TQvChart chart{nullptr};
    auto* axis = new chart::TQvChartAxis(chart.BottomAxes);
    axis->Min = 0, axis->Max = 10;
    EXPECT_EQ(FollowLiveValue(c.v, c.whole, *axis), c.moved);
    EXPECT_DOUBLE_EQ(axis->Min, c.min);
    EXPECT_DOUBLE_EQ(axis->Max, c.max);
  }
  chart::TQvChart chart{nullptr};
  auto* empty = new chart::TQvChartAxis(chart.BottomAxes);
  empty->Min = empty->Max = 3;
  EXPECT_FALSE(FollowLiveValue(5, true, *empty));  // no span to step by
  tMeasSignal s;
  s.Minimum = -1, s.Maximum = 4;
  ApplyRecordedRange(s, *empty);
  EXPECT_EQ(empty->Min, -1);
  EXPECT_EQ(empty->Max, 4);
  s.Minimum = 1, s.Maximum = 0;  // no range: the recording's span
  ApplyRecordedRange(s, *empty, 2.5);
  EXPECT_EQ(empty->Min, 0);
  EXPECT_EQ(empty->Max, 2.5);
}

void Input(tAnalogIn& input, const char* name, uint32_t channel, bool used) {
  input.Name = tSimpleString(name);
  input.TypeCode = InputType::Analog;
  input.Channel = channel;
  input.Used = used ? 1 : 0;
}

// A value axis spans the values seen so far: the signal's range starts at the first value and only
// grows.
TEST(OnlineLive, TheSignalsRangeTakesInEachLiveValue) {
  tMeasSignal signal;
  ASSERT_FALSE(signal.HasValueRange());
  EXPECT_FALSE(WidenToLiveValue(std::nan(""), signal));
  EXPECT_FALSE(signal.HasValueRange());
  EXPECT_TRUE(WidenToLiveValue(26.5, signal));
  EXPECT_EQ(signal.Minimum, 26.5);
  EXPECT_EQ(signal.Maximum, 26.5);
  EXPECT_TRUE(WidenToLiveValue(74, signal));
  EXPECT_FALSE(WidenToLiveValue(50, signal));
  EXPECT_TRUE(WidenToLiveValue(-1, signal));
  EXPECT_EQ(signal.Minimum, -1);
  EXPECT_EQ(signal.Maximum, 74);
}

TEST(OnlineLive, TheMeasurementBindsItsSignalsToTheNamedInputsAndLeavesWithoutMarkingTheDocument) {
  Document document;
  tMeasurementNode* measurement = CreateOnlineMeasurement(document, {"speed", "load"});
  ASSERT_NE(measurement, nullptr);
  EXPECT_EQ(document.GetFirstMeasurement(), measurement);
  ASSERT_EQ(measurement->Signals.size(), 3u);
  EXPECT_EQ(FindVariant(measurement->Signals[0].Properties, tVariant("Signal")).kind, tVariant::kEmpty);
  EXPECT_EQ(VariantToString(FindVariant(measurement->Signals[1].Properties, tVariant("Signal"))), "speed");
  EXPECT_EQ(VariantToString(FindVariant(measurement->Signals[2].Properties, tVariant("Signal"))), "load");
  // A connection that marks "speed" as not recordable leaves "load" for the second attempt.
  measurement->Signals[1].Channel = 0x100;
  measurement->Signals[2].Channel = 7;
  EXPECT_EQ(RecordableOnlineSignals(*measurement), std::vector<std::string>{"load"});
  // Dropping it keeps the document's modified flag, set or not.
  for (uint8_t modified : {0, 1}) {
    if (document.GetFirstMeasurement() == nullptr) measurement = CreateOnlineMeasurement(document, {"speed"});
    document.Modified = modified;
    DropOnlineMeasurement(document, measurement->Node);
    EXPECT_EQ(document.GetFirstMeasurement(), nullptr);
    EXPECT_EQ(document.Modified, modified);
  }
}

TEST(OnlineLive, ScalingsChangedOnTheLiveValuesGoBackToTheDevice) {
  tDevice device;
  tAnalogIn a, b;
  Input(a, "a", 0x61, true);
  Input(b, "b", 0x40, true);
  device.Inputs = {&a, &b};
  tMeasurement m;
  m.Signals.SetSize(3);

  // Only analog signals whose scaling differs from their input's change the device.
  m.Signals[1].Name = "a";
  m.Signals[1].Kind = 4;
  m.Signals[2].Name = "b";
  m.Signals[2].Kind = 2;
  for (tMeasSignal* s : {&m.Signals[1], &m.Signals[2]}) {
    s->ScalePoints[0] = 0, s->ScalePoints[1] = 0.5, s->ScalePoints[2] = 100, s->ScalePoints[3] = 4.5;
  }
  EXPECT_TRUE(TransferScalingToDevice(m, device));
  EXPECT_EQ(a.ScaleRaw0, 0.5);
  EXPECT_EQ(a.ScalePhys1, 100);
  EXPECT_EQ(a.ScaleRaw1, 4.5);
  EXPECT_NE(b.ScalePhys1, 100);
  EXPECT_FALSE(TransferScalingToDevice(m, device));  // nothing differs any more
}

}  // namespace
}  // namespace qv::chartwin
