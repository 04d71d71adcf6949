// The fuzz entry point of a saved view applied to a chart: the input, read as a stream of
// decisions, makes a view (its pens, its font's bytes, and records taken from the chart's own layout
// or made up, with any numbers: indexes, scalings, index ranges, axis ranges and places, among them
// not-a-number and the infinities) and applies it to a chart over one or two measurement files.
// Afterwards every signal's index range lies within its measurement, and the layout stored from the
// chart applies again. Shared by the libFuzzer program
// (chartwin/document/fuzz) and the replay test.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chartwin/document/chart_views.h"
#include "chartwin/document/tests/chart_document_fixture.h"
#include "model/document/view_item.h"
#include "testing/fuzz_stream.h"

namespace qv::fuzz {

namespace saved_view_detail {

inline double Number(testing::FuzzStream& in) {
  switch (in.Byte() % 12) {
    case 0: return 0.0;
    case 1: return 1.0;
    case 2: return -1.0;
    case 3: return std::nan("");
    case 4: return HUGE_VAL;
    case 5: return -HUGE_VAL;
    case 6: return 1e300;
    case 7: return -1e300;
    case 8: return 5e-324;
    case 9: return static_cast<double>(in.Byte()) - 100.0;
    case 10: return static_cast<double>(in.Number());
    default: {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits |= uint64_t(in.Byte()) << (8 * i);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
  }
}

inline std::string Text(testing::FuzzStream& in) {
  static const char* const kNames[] = {"t", "v", "dist", "lat", "lon", "h", "a", "b", "hdg", "s", "km/h", "V", ""};
  const uint8_t choice = in.Byte();
  if (choice < 200) return kNames[choice % (sizeof kNames / sizeof kNames[0])];
  return in.Payload();
}

inline void Change(testing::FuzzStream& in, tViewSlot& r) {
  const auto i32 = [&] { return static_cast<int32_t>(in.Number()); };
  switch (in.Byte() % 28) {
    case 0: r.FileIndex = in.Number(); break;
    case 1: r.MeasurementIndex = in.Number(); break;
    case 2: r.SignalNumber = in.Number(); break;
    case 3: r.TimeBaseNumber = in.Number(); break;
    case 4: r.SignalName = Text(in); break;
    case 5: r.SignalUnit = Text(in); break;
    case 6: r.SlotVisible = in.Byte(); break;
    case 7: r.SlotName = Text(in); break;
    case 8: r.SlotUnit = Text(in); break;
    case 9: r.SlotDigits = i32(); break;
    case 10: r.ValueFactor = Number(in); break;
    case 11: r.ValueOffset = Number(in); break;
    case 12: r.TimeFactor = Number(in); break;
    case 13: r.TimeOffset = Number(in); break;
    case 14: r.Shown = in.Byte(); break;
    case 15: r.CurveColour = in.Number(); break;
    case 16: r.CurveStyle = in.Number(); break;
    case 17: r.CurveWidth = in.Number(); break;
    case 18: r.RangeBegin = Number(in); break;
    case 19: r.RangeEnd = Number(in); break;
    case 20: r.AxisPlace = static_cast<int32_t>(in.Byte() % 9) - 4; break;
    case 21: r.AxisPlace = i32(); break;
    case 22: r.XFlag = in.Byte() % 2 == 0 ? 0 : i32(); break;
    case 23: r.RangeKey = Text(in); break;
    case 24: r.AxisTitle = Text(in); break;
    case 25: r.VisibleFrom = Number(in), r.VisibleTo = Number(in); break;
    case 26: r.DefaultFrom = Number(in), r.DefaultTo = Number(in); break;
    default: r.VisibleFrom = Number(in); break;
  }
}

}  // namespace saved_view_detail

inline void RunSavedViewInput(const uint8_t* data, size_t size) {
  using namespace saved_view_detail;
  testing::FuzzStream in(data, size);
  chartwin::test::TwoMeasurements f;
  f.document->AddMeasurement(&f.a.measurement);
  if (in.Byte() % 2 == 0) f.document->AddMeasurement(&f.b.measurement);
  std::vector<tViewItem> list;
  chartwin::ChartViews views(*f.document, list);
  tViewItem own;
  views.StoreView(own);
  const std::vector<tViewSlot>& records = own.Panels.at(0).Slots;

  tViewItem view;
  if (in.Byte() % 4 == 0) view.ChartStateA = {in.Number(), in.Byte(), static_cast<int32_t>(in.Number()), 0};
  if (in.Byte() % 4 == 0) view.ChartStateB = {in.Number(), in.Byte(), static_cast<int32_t>(in.Number()), 0};
  if (in.Byte() % 4 == 0)
    for (unsigned char& byte : view.ChartStateC.Bytes) byte = in.Byte();
  if (in.Byte() % 16 != 0) {
    std::vector<tViewSlot>& slots = view.Panels.emplace_back().Slots;
    for (size_t count = in.Byte() % 24; count > 0 && in.More(); --count) {
      const uint8_t from = in.Byte();
      tViewSlot record = from < 224 && !records.empty() ? records[from % records.size()] : tViewSlot{};
      for (size_t changes = in.Byte() % 6; changes > 0; --changes) Change(in, record);
      slots.push_back(std::move(record));
    }
  }
  views.ApplyView(view);

  for (chartwin::tKoraxChartSignal* signal : f.document->SignalNodes()) {
    const tMeasurement* m = signal->MeasurementNode()->Measurement;
    const int64_t count = m != nullptr ? static_cast<int64_t>(m->SampleCount) : 0;
    if (signal->Data.FirstIndex < 0 || signal->Data.FirstIndex > signal->Data.EndIndex || signal->Data.EndIndex > count)
      std::abort();
  }
  tViewItem stored;
  views.StoreView(stored);
  if (!views.ApplyView(stored)) std::abort();
}

}  // namespace qv::fuzz
