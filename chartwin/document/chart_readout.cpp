// The cursor readout: slot values, the position panel (sample numbers) and the value panel (date
// and time, and quantities derived from the selected signal over the x signal).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chart/core/chart_format.h"
#include "chartwin/document/chart_document.h"
#include "platform/c_numbers.h"
#include "platform/day_count_date.h"

namespace qv::chartwin {

namespace {

constexpr double kEarthRadiusKm = 6371.221;
constexpr double kTiny = 1e-8;
const std::string kDegree = "\xB0";

std::string Number(double value) { return FormatFifteenDigits(value, 'g'); }
std::string Decimals(double value, int decimals) { return chart::FormatChartNumber(value, -decimals); }

bool IsSpeedUnit(const std::string& u) { return u == "km/h" || u == "kph"; }
bool IsSecondUnit(const std::string& u) { return u == "s" || u == "sec"; }
bool IsLatitudeUnit(const std::string& u) { return u == "\xB0N" || u == "\xB0S"; }
bool IsLongitudeUnit(const std::string& u) { return u == "\xB0" "E" || u == "\xB0O" || u == "\xB0W"; }
std::string Grouped(const std::string& unit) {
  return unit.find('/') != std::string::npos ? "(" + unit + ")" : unit;
}

}  // namespace

std::string tKoraxChart::DateTimeString(double days) const {
  if (DateTimeText) return DateTimeText(days);
  const CalendarDateTime when = FromDayCount(days);
  return FormatC("%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month, when.day, when.hour, when.minute,
                 when.second);
}

void tKoraxChartSlot::CursorChanged() {
  if (Signal != nullptr) Signal->Document()->ShowCursorReadout();
}

void tKoraxChart::BuildCursorUnit(const tKoraxChartSlot* slot) {
  tKoraxChartCursorUnit& r = CursorUnit;
  r = tKoraxChartCursorUnit{};
  r.Slot = slot;
  if (slot == nullptr || XSignal == nullptr) return;
  const std::string& u = slot->Unit;
  const tKoraxChartSlot* x = XSignal->Slot;
  const std::string& ux = x->Unit;
  if (IsSpeedUnit(u)) {
    r.Flags |= tKoraxChartCursorUnit::kSpeed;
    r.Factor1 = 1 / 3.6;
    r.Offset1 = 0;
    r.ValueUnit = "m/s";
    if (IsSecondUnit(ux)) {
      r.Flags |= tKoraxChartCursorUnit::kDerivative;
      r.Factor2 = 1 / 3.6;
      r.Offset2 = 0;
      r.DerivativeUnit = "m/s\xB2";
    }
  }
  if ((r.Flags & tKoraxChartCursorUnit::kDerivative) == 0) {
    r.Flags |= tKoraxChartCursorUnit::kDerivative;
    r.Factor2 = 1;
    r.Offset2 = 0;
    r.DerivativeUnit = Grouped(u) + "/" + Grouped(ux);
  }
  if (IsLatitudeUnit(u) && IsLongitudeUnit(ux)) {
    r.Flags |= tKoraxChartCursorUnit::kGpsTrack;
    r.Factor2 = kEarthRadiusKm;
    r.Offset2 = 0;
    r.DerivativeUnit = "km";
  } else if (u == "m" && ux == "km") {
    r.Flags |= tKoraxChartCursorUnit::kHeightOverDistance;
    r.Factor2 = 0.001;
  }
  if ((r.Flags & tKoraxChartCursorUnit::kSpeed) != 0) r.ValueLabel = slot->Title + " = ";
  if ((r.Flags & tKoraxChartCursorUnit::kDerivative) != 0) r.DerivativeLabel = "d" + slot->Title + "/d" + x->Title + " = ";
  if (u == ux) {
    r.Flags |= tKoraxChartCursorUnit::kSameUnit;
    r.DerivativeUnit.clear();
  }
}

void tKoraxChart::ShowCursorReadout() {
  if (Online || XSignal == nullptr) return;
  chart::TQvChart& c = *Chart;
  auto selected = [this]() -> tKoraxChartSlot* {
    const int index = SlotBar->SelectedIndex();
    return index < 0 ? nullptr : dynamic_cast<tKoraxChartSlot*>(SlotBar->VisibleSlotAt(index));
  };
  // 1. The readout refers to a drawn signal.
  if (selected() == XSignal->Slot && c.CursorCurve != nullptr && c.CursorCurve->Slot != nullptr) {
    SlotBar->SelectSlot(c.CursorCurve->Slot);
  }
  const uint8_t state = c.CursorState;
  const bool free = c.Cursors[0].Position < 0;
  // 2-3. Slot values.
  for (chart::TQvChartSlot* base : SlotBar->Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr || slot->Signal == nullptr) continue;
    tKoraxChartSignal* s = slot->Signal;
    if (state < 2) {
      slot->Mode = 0;
      CursorUnit.Slot = nullptr;
      continue;
    }
    const bool two = state == 3;
    slot->FreeCursor = free;
    slot->Mode = two ? 2 : 1;
    slot->ShowValue = true;
    slot->ShowDifference = two;
    chart::TQvChartCurve* curve = slot->Curve;
    if (free) {
      chart::TQvChartAxis* axis = s == XSignal ? static_cast<chart::TQvChartAxis*>(XAxis)
                                               : (curve != nullptr ? curve->YAxis : nullptr);
      if (axis == nullptr) {
        slot->Mode = 0;
        continue;
      }
      slot->Value = c.Cursors[0].AxisValue(axis);
      if (two) slot->Difference = c.Cursors[1].AxisValue(axis) - slot->Value;
      continue;
    }
    if (curve == nullptr || curve->Data == nullptr) {
      slot->Mode = 0;
      continue;
    }
    tKoraxChartMeas* m = s->MeasurementNode();
    const double p = c.Cursors[0].PositionOnCurve(curve);
    m->CursorPositions[0] = p;
    slot->Value = c.Cursors[0].CurveValueAt(curve, p);
    const chart::TQvChartData& data = *curve->Data;
    slot->ShowValue = data.FirstIndex <= p && p < data.EndIndex;
    if (two) {
      const double p1 = c.Cursors[1].PositionOnCurve(curve);
      m->CursorPositions[1] = p1;
      slot->Difference = c.Cursors[1].CurveValueAt(curve, p1) - slot->Value;
      slot->ShowDifference = slot->ShowValue && data.FirstIndex <= p1 && p1 < data.EndIndex;
    }
  }
  SlotBar->Invalidate();

  tKoraxChartSlot* s0 = selected();
  // 4. Position panel: 1-based numbers of the nearest samples.
  if (PositionPanel != nullptr) {
    std::string text;
    auto n = [](double p) { return FormatC("%.0f", std::floor(p + 1.5)); };
    if (!free && state == 2) {
      text = n(c.Cursors[0].Position);
      if (s0 != nullptr) text += "/" + FormatC("%u", s0->Signal->MeasurementNode()->Measurement->SampleCount);
    } else if (!free && state == 3) {
      text = "[" + n(c.Cursors[0].Position) + ";" + n(c.Cursors[1].Position) + "]";
    }
    PositionPanel->SetText(text);
  }
  if (ValuePanel == nullptr) return;
  // 5a. Date and time under the first cursor, from the selected signal's measurement (the x
  // signal's when no slot is selected).
  std::string time_text;
  const tKoraxChartSignal* timed = s0 != nullptr ? s0->Signal : XSignal;
  const tKoraxChartMeas* tm = timed->MeasurementNode();
  const tMeasurement& measurement = *tm->Measurement;
  if (state >= 2 && !free && measurement.SampleInterval.mantissa != 0) {
    const double position = s0 != nullptr ? tm->CursorPositions[0] : c.Cursors[0].PositionOnCurve(XSignal->Curve);
    double t0 = 0, i0 = 0;
    bool found = false;
    for (size_t k = measurement.TimeStamps.size(); k-- > 0;) {
      const tMeasTimeStamp& stamp = measurement.TimeStamps[k];
      if (stamp.SampleIndex <= position) {
        if (!(stamp.SampleIndex == 0 && stamp.Time == 0)) {
          t0 = stamp.Time;
          i0 = stamp.SampleIndex;
          found = true;
        }
        break;
      }
    }
    if (!found) {
      t0 = measurement.StartTime;
      i0 = 0;
    }
    if (t0 != 0) {
      const double days = t0 + (position - i0) * measurement.SampleInterval.Get(0) / 86400;
      time_text = DateTimeString(days);
    }
  }
  // Without a selected slot there is nothing to derive: the time alone.
  if (s0 == nullptr) {
    ValuePanel->SetText(time_text);
    return;
  }
  // 5b.
  if (CursorUnit.Slot != s0) BuildCursorUnit(s0);
  const tKoraxChartCursorUnit& r = CursorUnit;
  // 5c.
  std::string text;
  if (state == 2) {
    if ((r.Flags & tKoraxChartCursorUnit::kSpeed) != 0) {
      text = r.ValueLabel + Number(r.Factor1 * s0->Value + r.Offset1) + " " + r.ValueUnit;
    }
    text = text.empty() ? time_text : text + " " + time_text;
  } else if (state == 3) {
    const tKoraxChartSlot* x = XSignal->Slot;
    const double dy = s0->Difference, dx = x->Difference;
    if ((r.Flags & tKoraxChartCursorUnit::kGpsTrack) != 0) {
      const double rad = std::numbers::pi / 180;
      const double phi1 = s0->Value * rad, phi2 = (s0->Value + dy) * rad;
      const double lambda1 = x->Value * rad, lambda2 = (x->Value + dx) * rad;
      const double cos_d =
          std::sin(phi1) * std::sin(phi2) + std::cos(phi1) * std::cos(phi2) * std::cos(lambda2 - lambda1);
      const double d = cos_d >= -1 && cos_d <= 1 ? std::acos(cos_d) : 0;
      double h = 0;
      if (d > 0) {
        const double sine = std::clamp(std::cos(phi2) * std::sin(lambda2 - lambda1) / std::sin(d), -1.0, 1.0);
        h = std::asin(sine) / rad;
        if (phi2 >= phi1) {
          if (h < 0) h += 360;
        } else {
          h = 180 - h;
        }
      }
      text = Decimals(r.Factor2 * d, 3) + " " + r.DerivativeUnit;
      if (h >= 0) text += " (" + Decimals(h, 2) + kDegree + ")";
    } else if ((r.Flags & tKoraxChartCursorUnit::kHeightOverDistance) != 0) {
      if (std::fabs(dx) > kTiny) {
        const double ratio = r.Factor2 * dy / dx;
        if (ratio >= -1 && ratio <= 1) {
          const double a = std::asin(ratio);
          text = Decimals(std::tan(a) * 100, 3) + "% (" + Decimals(a * 180 / std::numbers::pi, 2) + kDegree + ")";
        }
      }
    } else if ((r.Flags & tKoraxChartCursorUnit::kDerivative) != 0 && std::fabs(dx) > kTiny) {
      text = r.DerivativeLabel + Number(r.Factor2 * dy / dx + r.Offset2) + " " + r.DerivativeUnit;
    }
    if ((r.Flags & tKoraxChartCursorUnit::kSameUnit) != 0 && (std::fabs(dy) > kTiny || std::fabs(dx) > kTiny)) {
      double angle = std::atan2(dy, dx) * 180 / std::numbers::pi;
      if (angle < 0) angle += 360;
      text += " (" + Decimals(angle, 2) + kDegree + ")";
    }
  }
  ValuePanel->SetText(text);
}

}  // namespace qv::chartwin
