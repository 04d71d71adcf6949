// Markers of measurements on their signals' curves, and the time line that draws a measurement's
// time stamps.
#include <cmath>

#include "chart/core/chart_axis.h"
#include "chart/core/chart_format.h"
#include "chart/draw/mul_div.h"
#include "chartwin/document/chart_document.h"
#include "platform/c_numbers.h"
#include "platform/day_count_date.h"

namespace qv::chartwin {

namespace {

// Generated identifiers are this prefix and a number counted from 1 within each signal, such as
// "_M1".
constexpr const char* kMarkerPrefix = "_M";

// Digits and unit both come from the slot passed in, so a marker label follows that slot's
// settings. Without a unit the bare number is returned, with no trailing blank.
std::string ValueText(double value, const tKoraxChartSlot& slot) {
  std::string text = chart::FormatChartNumber(value, slot.Digits);
  if (!slot.Unit.empty()) text += " " + slot.Unit;
  return text;
}

}  // namespace

std::string ReplaceFirst(const std::string& text, const std::string& pattern, const std::string& replacement) {
  // An empty pattern would be found at position 0 and put the replacement in front of the text, so
  // it counts as not found.
  const size_t at = pattern.empty() ? std::string::npos : text.find(pattern);
  if (at == std::string::npos) return text;
  return text.substr(0, at) + replacement + text.substr(at + pattern.size());
}

// ---- markers of a measurement ---------------------------------------------------------------------

tKoraxChartSignal* tKoraxChartMeas::SignalNodeOf(uint32_t number) const {
  for (tTreeNode* child : Children()) {
    // The cast is unchecked: it relies on a measurement node having signal nodes as its only
    // children.
    auto* signal = static_cast<tKoraxChartSignal*>(child);
    if (signal->Number == number) return signal;
  }
  return nullptr;
}

// The chart's object list is shared by all measurements, so identifier and signal number are not
// enough: the signal node's parent must also be this measurement. The search runs from the end, so
// of several matches the one latest in the list is returned.
tKoraxChartMarker* tKoraxChartMeas::FindMarker(const tSignalMarker& record) {
  auto* root = static_cast<tKoraxChart*>(Root());
  const auto& objects = root->Chart->Objects;
  for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
    auto* marker = (*it)->AsMarker() != nullptr ? dynamic_cast<tKoraxChartMarker*>(*it) : nullptr;
    if (marker != nullptr && marker->SignalNode != nullptr && marker->SignalNode->Parent() == this &&
        marker->Id == record.Id && marker->SignalNumber == record.Signal) {
      return marker;
    }
  }
  return nullptr;
}

void tKoraxChartMeas::SyncMarkers() {
  auto* root = static_cast<tKoraxChart*>(Root());
  for (const tSignalMarker& record : Measurement->Markers) {
    // A record whose signal has no node here (a time-stamp signal, a number past the signals) has
    // no curve to sit on.
    tKoraxChartSignal* node = SignalNodeOf(record.Signal);
    if (node == nullptr) continue;
    tKoraxChartMarker* marker = FindMarker(record);
    if (marker == nullptr) {
      marker = new tKoraxChartMarker(root->Chart);
      marker->Id = record.Id;
    }
    // From here new and existing markers are treated alike. The record is the authority: a value
    // changed only on the chart marker is overwritten by the next sync.
    marker->SignalNumber = record.Signal;
    marker->SignalNode = node;
    marker->Curve = node->Curve;
    marker->Position = record.Position;
    marker->Symbol = static_cast<int32_t>(record.Type);
    marker->Text = record.Text;
    marker->LabelDirection = record.Angle;
    marker->LabelDistance = record.Distance;
    marker->Visible = true;
  }
  MarkerServer.Send(0);
}

bool tKoraxChartMeas::SetMarker(uint32_t signal_number, std::string id, double position, const std::string& text,
                                uint32_t type, double angle, std::string* assigned_id) {
  std::vector<tSignalMarker>& markers = Measurement->Markers;
  // Identifiers are unique per signal, not per measurement: two signals may each have a "_M1".
  auto taken = [&](const std::string& name) {
    for (const tSignalMarker& m : markers) {
      if (m.Signal == signal_number && m.Id == name) return true;
    }
    return false;
  };
  if (id.empty()) {
    // Gaps are filled first: with "_M1" and "_M3" taken, the new marker becomes "_M2".
    for (uint32_t n = 1;; ++n) {
      id = kMarkerPrefix + std::to_string(n);
      if (!taken(id)) break;
    }
  }
  tSignalMarker* record = nullptr;
  for (tSignalMarker& m : markers) {
    if (m.Signal == signal_number && m.Id == id) record = &m;
  }
  if (record == nullptr) {
    markers.emplace_back();
    // The pointer is taken after the insertion because a growing vector may move its elements.
    // Nothing may be added to the list while it is in use.
    record = &markers.back();
    record->Id = id;
    record->Enabled = true;
  }
  record->Signal = signal_number;
  record->Position = position;
  record->Type = type;
  record->Text = text;
  // Stored in hundredths, rounded: 12.34 becomes 1234. The cap comes before the cast, since
  // converting a double beyond the int32_t range is undefined. A negative angle or NaN gives -1.
  record->Angle = angle >= 0 ? static_cast<int32_t>(std::min(angle * 100 + 0.5, 2147483647.0)) : -1;
  record->Distance = -1;
  if (assigned_id != nullptr) *assigned_id = id;
  SyncMarkers();
  static_cast<tKoraxChart*>(Root())->Chart->Redraw();
  return true;
}

// ---- tKoraxChartMarker ----------------------------------------------------------------------------

void tKoraxChartMarker::UpdatePosition() {
  // Cleared first, so that the early returns below leave the position invalid.
  PositionValid = false;
  if (Curve == nullptr || Curve->Data == nullptr) return;
  const chart::TQvChartData& data = *Curve->Data;
  // Both ends belong to the range. The negated form also rejects a NaN position, which a test for
  // "outside" would let through.
  if (!(data.FirstIndex <= Position && Position <= data.LastIndex)) return;
  PositionValid = true;
  if (!Curve->PrepareMapping()) return;
  chart::TQvValuePair point;
  Curve->Data->GetPointAt(Position, point);
  X = point.x;
  Y = point.y;
}

void tKoraxChartMarker::GetLabel() {
  // The raw text, placeholders included, stays as the label when a slot for formatting is missing.
  Label = Text;
  if (Position < 0 || SignalNode == nullptr || Curve == nullptr) return;
  tKoraxChart* root = SignalNode->Document();
  const auto* xs = root->XSignal != nullptr ? dynamic_cast<const tKoraxChartSlot*>(root->XSignal->Curve->Slot) : nullptr;
  const auto* ys = dynamic_cast<const tKoraxChartSlot*>(Curve->Slot);
  if (xs == nullptr || ys == nullptr) return;
  // X is written in the x signal's format and Y in that of the marker's own curve. "<y> at <x>"
  // may become "10 V at 2.5 s"; a second "<x>" would stay as it is.
  Label = ReplaceFirst(ReplaceFirst(Text, "<x>", ValueText(X, *xs)), "<y>", ValueText(Y, *ys));
}

// ---- tKoraxChartTimeLine --------------------------------------------------------------------------

void tKoraxChartTimeLine::Draw() {
  if (!Visible || SignalNode == nullptr || Chart == nullptr) return;
  tMeasChartData& data = SignalNode->Data;
  // A cursor pen of width 0 also turns the time lines off, although they are drawn with their own
  // width.
  if (data.XOrder() == 0 || Chart->CursorPen.Width == 0) return;
  chart::TQvChartCurve* curve = SignalNode->Curve;
  chart::TQvChartAxis* x_axis = SignalNode->Document()->XAxis;
  chart::TQvChartAxis* y_axis = SignalNode->UsedAxis;
  chart::tCanvas& canvas = Chart->DrawCanvas;
  chart::DrawBackend* dc = canvas.DC;
  if (dc == nullptr || x_axis == nullptr || y_axis == nullptr || curve == nullptr) return;
  chart::tCanvasPen& pen = Chart->DrawPen;
  // Line and texts in the chart's cursor colour.
  const uint32_t colour = Chart->CursorPen.Color;
  pen.SetPen({colour, 0, kPenWidth, 0});
  chart::tFontData font = Chart->ChartFont;
  font.Color = colour;
  // Hundredths of a degree: a quarter turn.
  font.Angle = 9000;
  Chart->DrawFont.SetFont(font);
  // 1.5 mm in canvas units, as an inch has 2540 hundredths of a millimetre: at 600 units per inch
  // this gives 35.
  const int margin = chart::MulDiv(150, canvas.UnitsPerInchY, 2540);
  // The axis may run either way in pixels, so its upper end is found by comparison.
  const int top = std::min(y_axis->PixelStart, y_axis->PixelEnd) + margin;
  const int bottom = std::max(y_axis->PixelStart, y_axis->PixelEnd) - margin;
  chart::tCanvasFont& text_font = Chart->DrawFont;
  // The font object belongs to the chart, so its alignment is put back after the loop. The early
  // returns all lie before this point, and the loop must not gain one.
  const int saved_horz = text_font.HorzAlign, saved_vert = text_font.VertAlign;
  text_font.VertAlign = 3;  // the text lies beside the line
  tKoraxChart* root = SignalNode->Document();
  const tMeasurement& m = *SignalNode->MeasurementNode()->Measurement;
  for (const tMeasTimeStamp& stamp : m.TimeStamps) {
    const double x = data.GetXAt(stamp.SampleIndex);
    if (!(x >= x_axis->Low && x <= x_axis->High)) continue;
    const int px = x_axis->ValueToPixel(x);
    pen.MoveTo(px, std::min(y_axis->PixelStart, y_axis->PixelEnd));
    pen.LineTo(px, std::max(y_axis->PixelStart, y_axis->PixelEnd));
    // A stamp without a time still gets its line, but no text.
    if (stamp.Time == 0) continue;
    const std::string text = root->DateTimeString(stamp.Time);
    // Turned text runs upwards: once ending near the top, once starting at the bottom.
    text_font.HorzAlign = 1;
    text_font.UpdateTextAlign();
    text_font.TextOut(px, top, -1, text);
    text_font.HorzAlign = 0;
    text_font.UpdateTextAlign();
    text_font.TextOut(px, bottom, -1, text);
  }
  text_font.HorzAlign = saved_horz;
  text_font.VertAlign = saved_vert;
  text_font.UpdateTextAlign();
}

}  // namespace qv::chartwin
