// Test support: a document with every field of its records set away from the default, for the
// tests of the ".krx" writer and of the readers that must see what it wrote, and the comparison of a
// measurement read back with the one written.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "model/document/document.h"
#include "model/measurement/measurement.h"

namespace qv::testing {

inline constexpr double kSetup = 38412.25;   // 2005-03-01 06:00
inline constexpr double kSaved = 38413.5;    // 2005-03-02 12:00
inline constexpr double kStart = 38412.375;  // 2005-03-01 09:00

inline tViewSlot SampleSlot(uint32_t n) {
  tViewSlot s;
  s.FileIndex = n;
  s.MeasurementIndex = 1;
  s.SignalNumber = 2 + n;
  s.TimeBaseNumber = 3;
  s.SignalName = "sig" + std::to_string(n);
  s.SignalUnit = "V";
  s.SlotVisible = 1;
  s.SlotName = "slot";
  s.SlotUnit = "mV";
  s.SlotDigits = -2;
  s.ValueFactor = 2.5;
  s.ValueOffset = -1.0;
  s.TimeFactor = 0.001;
  s.TimeOffset = 4.0;
  s.Shown = 1;
  s.CurveColour = 0xFF00FF;
  s.CurveStyle = 2;
  s.CurveWidth = 25;
  s.RangeBegin = 1.0;
  s.RangeEnd = 0.0;
  s.AxisPlace = -1;
  s.XFlag = -1;
  s.RangeKey = "key";
  s.AxisTitle = "title";
  s.VisibleFrom = -5.0;
  s.VisibleTo = 5.0;
  s.DefaultFrom = -10.0;
  s.DefaultTo = 10.0;
  return s;
}

// Two measurements (the second without data, markers, stamps or text-keyed properties), two views
// (the second without panels and with no chart state), and a document property map.
inline void FillSample(Document& d, const std::string& data_file) {
  d.RecordingOptions.UseRingBuffer = false;
  d.RecordingOptions.MaxDuration = 12.5;
  d.RecordingOptions.MaxSize = 70000;
  d.RecordingOptions.ForceAsync = true;

  auto* m1 = d.GetMeasurement(d.AddMeasurement(2));
  m1->Name = "Run";
  m1->Comment = "first";
  m1->DeviceId = "DRV";
  m1->DevicePort = "COM1";
  m1->SourceText = "src";
  m1->DeviceWord = 0x1234;
  m1->IgnoreCalibration = true;
  m1->SampleInterval.Set(-3, 1.0);
  m1->HeaderByte9 = 9;
  m1->MemorySampleCount = 100;
  m1->SampleCount = 3;
  m1->HeaderValue12 = 12;
  m1->HeaderByte18 = 18;
  m1->SetupTime = kSetup;
  m1->SavedTime = kSaved;
  m1->StartTime = kStart;
  m1->Properties[tVariant("Operator")] = tVariant("Ann");
  m1->TimeStamps.SetSize(2);
  m1->TimeStamps[0] = {0, kStart};
  m1->TimeStamps[1] = {2, 0.0};
  tMeasSignal& s0 = m1->Signals[0];
  s0.Name = "time";
  s0.Text2 = "t2";
  s0.ScalePoints[0] = 1, s0.ScalePoints[1] = 2, s0.ScalePoints[2] = 3, s0.ScalePoints[3] = 4;
  s0.Unit = "s";
  s0.Range[0] = -1, s0.Range[1] = 1;
  s0.Unit2 = "ms";
  s0.Channel = 7;
  s0.Factor = 0.5;
  s0.Offset = 0.25;
  s0.DataType = SampleType::U32;
  s0.SampleSize = 4;
  s0.Flags = tMeasSignal::kNeverDecreasing;
  s0.Kind = tMeasSignal::kTimeStampKind;
  s0.Minimum = 0.0;
  s0.Maximum = 10.0;
  s0.Properties[tVariant("Gain")] = tVariant::Number(2.0);
  m1->Signals[1].Name = "u";  // default range: no field 14
  m1->Data.DataFileName = data_file;
  m1->Data.DataOffset = 2;
  m1->Data.DataSize = 18;  // three rows of 4 + 2 bytes
  tSignalMarker marker;
  marker.Id = "A";
  marker.Signal = 1;
  marker.Position = 1.5;
  marker.Type = 3;
  marker.Text = "peak";
  marker.Angle = 45;
  m1->Markers.push_back(marker);
  marker = tSignalMarker{};
  marker.Id = "B";
  marker.Distance = 5;
  marker.Enabled = false;
  m1->Markers.push_back(marker);

  auto* m2 = d.GetMeasurement(d.AddMeasurement(1));
  m2->Name = "Empty";
  m2->Properties[tVariant::Number(1)] = tVariant("not stored");

  tViewItem start;
  start.Panels.resize(1);
  start.Panels[0].Slots = {SampleSlot(0), SampleSlot(1)};
  start.ChartStateA = {0x00FFFF, 0xFF, 10, 0};
  for (unsigned i = 0; i < tChartStateBytes::kSize; ++i) start.ChartStateC.Bytes[i] = static_cast<unsigned char>(i);
  start.ChartStateC.SetValidity(3);
  tViewItem named;
  named.ViewName = "Brakes\\Front";
  d.Views = {start, named};

  d.Properties[tVariant("Author")] = tVariant("me");
  d.Properties[tVariant("Count")] = tVariant::Number(3.0);
  d.Properties[tVariant("Empty")] = tVariant();
  d.Properties[tVariant::Number(5)] = tVariant("not stored");
}

// Expects every stored field of a measurement read back to equal the written one: header, time
// stamps, signals and (with_markers) markers. The read record may be the model's or a measurement
// library's, which name the fields alike; property maps and the data are the caller's to compare.
template <typename Read, typename Written>
void ExpectSameStoredFields(const Read& r, const Written& w, bool with_markers) {
  SCOPED_TRACE(w.Name);
  EXPECT_EQ(r.Name, w.Name);
  EXPECT_EQ(r.Comment, w.Comment);
  EXPECT_EQ(r.DeviceId, w.DeviceId);
  EXPECT_EQ(r.DevicePort, w.DevicePort);
  EXPECT_EQ(r.SourceText, w.SourceText);
  EXPECT_EQ(r.DeviceWord, w.DeviceWord);
  EXPECT_EQ(r.IgnoreCalibration, w.IgnoreCalibration);
  EXPECT_EQ(r.SampleInterval, w.SampleInterval);
  EXPECT_EQ(r.HeaderByte9, w.HeaderByte9);
  EXPECT_EQ(r.MemorySampleCount, w.MemorySampleCount);
  EXPECT_EQ(r.SampleCount, w.SampleCount);
  EXPECT_EQ(r.HeaderValue12, w.HeaderValue12);
  EXPECT_EQ(r.HeaderByte18, w.HeaderByte18);
  EXPECT_EQ(r.SetupTime, w.SetupTime);
  EXPECT_EQ(r.SavedTime, w.SavedTime);
  EXPECT_EQ(r.StartTime, w.StartTime);
  ASSERT_EQ(r.TimeStamps.size(), w.TimeStamps.size());
  for (size_t i = 0; i < r.TimeStamps.size(); ++i) {
    EXPECT_EQ(r.TimeStamps[i].SampleIndex, w.TimeStamps[i].SampleIndex) << i;
    EXPECT_EQ(r.TimeStamps[i].Time, w.TimeStamps[i].Time) << i;
  }
  ASSERT_EQ(r.Signals.size(), w.Signals.size());
  for (size_t i = 0; i < r.Signals.size(); ++i) {
    const auto& x = r.Signals[i];
    const auto& y = w.Signals[i];
    SCOPED_TRACE(y.Name);
    EXPECT_EQ(x.Name, y.Name);
    EXPECT_EQ(x.Text2, y.Text2);
    EXPECT_TRUE(std::equal(y.ScalePoints, y.ScalePoints + 4, x.ScalePoints));
    EXPECT_EQ(x.Unit, y.Unit);
    EXPECT_TRUE(std::equal(y.Range, y.Range + 2, x.Range));
    EXPECT_TRUE(std::equal(y.ScalePoints2, y.ScalePoints2 + 4, x.ScalePoints2));
    EXPECT_EQ(x.Unit2, y.Unit2);
    EXPECT_EQ(x.Channel, y.Channel);
    EXPECT_EQ(x.Factor, y.Factor);
    EXPECT_EQ(x.Offset, y.Offset);
    EXPECT_EQ(x.DataType, y.DataType);
    EXPECT_EQ(x.SampleSize, y.SampleSize);
    EXPECT_EQ(x.Flags, y.Flags);
    EXPECT_EQ(x.Kind, y.Kind);
    EXPECT_EQ(x.Minimum, y.Minimum);
    EXPECT_EQ(x.Maximum, y.Maximum);
  }
  if (!with_markers) return;
  ASSERT_EQ(r.Markers.size(), w.Markers.size());
  for (size_t i = 0; i < r.Markers.size(); ++i) {
    const tSignalMarker& k = r.Markers[i];
    const tSignalMarker& m = w.Markers[i];
    EXPECT_EQ(k.Id, m.Id) << i;
    EXPECT_EQ(k.Signal, m.Signal) << i;
    EXPECT_EQ(k.Position, m.Position) << i;
    EXPECT_EQ(k.Type, m.Type) << i;
    EXPECT_EQ(k.Text, m.Text) << i;
    EXPECT_EQ(k.Angle, m.Angle) << i;
    EXPECT_EQ(k.Distance, m.Distance) << i;
    EXPECT_EQ(k.Enabled, m.Enabled) << i;
  }
}

}  // namespace qv::testing
