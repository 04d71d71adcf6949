#include "chartwin/document/chart_views.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ascii_text.h"
#include "platform/byte_order.h"

namespace qv::chartwin {

namespace {

tChartStateGroup FromPen(const chart::tPenData& pen) {
  return {pen.Color, static_cast<uint8_t>(pen.Style), pen.Width, pen.SystemStyle};
}

chart::tPenData ToPen(const tChartStateGroup& group) {
  return {group.Color, static_cast<int8_t>(group.Style), group.Width, group.SystemStyle};
}

// The font record as the 72 bytes a view keeps: the logical font, colour, size (byte 64), angle.
tChartStateBytes FromFont(const chart::tFontData& font) {
  tChartStateBytes bytes;
  unsigned char* p = bytes.Bytes.data();
  const chart::tLogFont& f = font.LogFont;
  const int32_t numbers[] = {f.Height, f.Width, f.Escapement, f.Orientation, f.Weight};
  for (int k = 0; k < 5; ++k) StoreLE32(p + 4 * k, static_cast<uint32_t>(numbers[k]));
  const uint8_t flags[] = {f.Italic, f.Underline, f.StrikeOut, f.CharSet, f.OutPrecision, f.ClipPrecision, f.Quality,
                           f.PitchAndFamily};
  std::memcpy(p + 20, flags, 8);
  std::memcpy(p + 28, f.FaceName, 32);
  StoreLE32(p + 60, font.Color);
  StoreLE32(p + 64, static_cast<uint32_t>(font.Size));
  StoreLE32(p + 68, static_cast<uint32_t>(font.Angle));
  return bytes;
}

chart::tFontData ToFont(const tChartStateBytes& bytes) {
  chart::tFontData font;
  const unsigned char* p = bytes.Bytes.data();
  chart::tLogFont& f = font.LogFont;
  int32_t* numbers[] = {&f.Height, &f.Width, &f.Escapement, &f.Orientation, &f.Weight};
  for (int k = 0; k < 5; ++k) *numbers[k] = static_cast<int32_t>(LoadLE32(p + 4 * k));
  uint8_t* flags[] = {&f.Italic, &f.Underline, &f.StrikeOut, &f.CharSet, &f.OutPrecision, &f.ClipPrecision, &f.Quality,
                      &f.PitchAndFamily};
  for (int k = 0; k < 8; ++k) *flags[k] = p[20 + k];
  std::memcpy(f.FaceName, p + 28, 32);
  f.FaceName[31] = 0;
  font.Color = LoadLE32(p + 60);
  font.Size = static_cast<int32_t>(LoadLE32(p + 64));
  font.Angle = static_cast<int32_t>(LoadLE32(p + 68));
  return font;
}

// A stored sample index as a whole number: NaN and negatives give 0, values beyond 32 bits the most.
uint32_t StoredIndex(double value) {
  if (!(value > 0)) return 0;
  if (value >= 4294967295.0) return 4294967295u;
  return static_cast<uint32_t>(value);
}

int CompareText(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(AsciiLower(a[i]));
    const unsigned char y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsOwnTimeBase(const tKoraxChartSignal* s) { return s == s->MeasurementNode()->TimeBase; }

}  // namespace

void ChartViews::StoreView(tViewItem& view) {
  chart::TQvChart& chart = *doc_.Chart;
  view.ChartStateA = FromPen(chart.AxisPen);
  view.ChartStateB = FromPen(chart.GridPen);
  view.ChartStateC = FromFont(chart.ChartFont);
  view.Panels.assign(1, tViewSlotPanel{});
  std::vector<tViewSlot>& records = view.Panels[0].Slots;
  records.reserve(doc_.SlotBar->Slots().size());
  for (chart::TQvChartSlot* base : doc_.SlotBar->Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr || slot->Signal == nullptr) continue;
    tKoraxChartSignal* s = slot->Signal;
    if (IsOwnTimeBase(s) && s != doc_.TimeSlotOwner) continue;
    tKoraxChartMeas* m = s->MeasurementNode();
    tViewSlot r;
    r.FileIndex = static_cast<uint32_t>(m->Parent()->IndexInParent());
    r.MeasurementIndex = static_cast<uint32_t>(m->IndexInParent());
    r.SignalNumber = s->Number;
    r.TimeBaseNumber = m->TimeBase != nullptr ? m->TimeBase->Number : s->Number;
    r.SignalName = s->Signal->Name;
    r.SignalUnit = s->Signal->Unit;
    r.SlotVisible = slot->IsVisible() ? 1 : 0;
    r.SlotName = slot->Title;
    r.SlotUnit = slot->Unit;
    r.SlotDigits = slot->Digits;
    r.ValueFactor = s->ValueScaling.factor;
    r.ValueOffset = s->ValueScaling.offset;
    r.TimeFactor = s->TimeScaling.factor;
    r.TimeOffset = s->TimeScaling.offset;
    r.Shown = s->Shown ? 1 : 0;
    chart::TQvChartCurve* curve = slot->Curve;
    if (curve != nullptr) {
      r.CurveColour = curve->Pen.Color;
      r.CurveStyle = static_cast<uint32_t>(curve->Pen.Style);
      r.CurveWidth = static_cast<uint32_t>(curve->Pen.Width);
    }
    const bool whole = s->Data.FirstIndex == 0 &&
                       static_cast<uint32_t>(s->Data.EndIndex) == m->Measurement->SampleCount;
    r.RangeBegin = whole ? 1.0 : s->Data.FirstIndex;
    r.RangeEnd = whole ? 0.0 : s->Data.EndIndex;
    r.RangeKey = s->RangeKey;
    r.AxisTitle = s->AxisTitle;
    const chart::TQvChartAxis* axis = s->UsedAxis;
    if (s == doc_.XSignal) {
      r.AxisPlace = 0;
      r.XFlag = 0;
      axis = doc_.XAxis;
    } else {
      r.AxisPlace = chart.GetAxisOrder(s->UsedAxis);
      r.XFlag = -1;
    }
    if (axis != nullptr) {
      r.VisibleFrom = axis->Min;
      r.VisibleTo = axis->Max;
      r.DefaultFrom = axis->HomeMin;
      r.DefaultTo = axis->HomeMax;
    }
    records.push_back(std::move(r));
  }
}

tKoraxChartSlot* ChartViews::FindViewSlotTarget(const tViewSlot& r) {
  if (r.FileIndex != 0) return nullptr;
  const bool time_base = r.SignalNumber == r.TimeBaseNumber;
  for (chart::TQvChartSlot* base : doc_.SlotBar->Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr || slot->Signal == nullptr) continue;
    tKoraxChartSignal* s = slot->Signal;
    if (time_base) {
      if (s->Signal->Unit == r.SignalUnit && s == doc_.TimeSlotOwner) return slot;
      continue;
    }
    if (IsOwnTimeBase(s)) continue;
    if (static_cast<uint32_t>(s->MeasurementNode()->IndexInParent()) == r.MeasurementIndex &&
        s->Signal->Name == r.SignalName && s->Signal->Unit == r.SignalUnit) {
      return slot;
    }
  }
  return nullptr;
}

void ChartViews::ApplyViewSlot(const tViewSlot& r, tKoraxChartSlot& slot) {
  tKoraxChartSignal* s = slot.Signal;
  slot.SetVisible(r.SlotVisible != 0);
  slot.Title = r.SlotName;
  slot.Unit = r.SlotUnit;
  s->ValueScaling = {r.ValueFactor, r.ValueOffset};
  s->TimeScaling = {r.TimeFactor, r.TimeOffset};
  if (IsOwnTimeBase(s)) {
    // One scaling of time for all files of the chart.
    s->TimeScaling = {1.0, 0.0};
    for (tKoraxChartSignal* other : doc_.SignalNodes()) {
      if (!IsOwnTimeBase(other)) continue;
      other->ValueScaling = s->ValueScaling;
      other->TimeScaling = s->TimeScaling;
    }
  }
  s->SetShown(r.Shown != 0);
  if (slot.Curve != nullptr) {
    slot.Curve->Pen.Color = r.CurveColour;
    slot.Curve->Pen.Style = static_cast<int8_t>(r.CurveStyle & 0xFF);
    slot.Curve->Pen.Width = static_cast<int32_t>(r.CurveWidth);
  }
  // Index restriction, clamped before it becomes a whole number.
  const uint32_t count = s->MeasurementNode()->Measurement->SampleCount;
  uint32_t begin = StoredIndex(r.RangeBegin), end = StoredIndex(r.RangeEnd);
  if (end < begin) {
    begin = 0;
    end = count;
  } else {
    end = std::min(end, count);
    begin = std::min(begin, end);
  }
  const uint32_t limit = static_cast<uint32_t>(chart::kIndexEnd);
  s->SubRangeFirst = static_cast<int32_t>(std::min(begin, limit));
  s->SubRangeEnd = static_cast<int32_t>(std::min(end, limit));
  if (chart::TQvChartAxis* axis = s->UsedAxis) {
    axis->Min = r.VisibleFrom;
    axis->Max = r.VisibleTo;
    axis->HomeMin = r.DefaultFrom;
    axis->HomeMax = r.DefaultTo;
    axis->UpdateLayout();
    axis->UpdateScale();
  }
  s->RangeKey = r.RangeKey;
  s->AxisTitle = r.AxisTitle;
  if (s == doc_.XSignal) {
    chart::TQvChartAxis* x = doc_.XAxis;
    x->Min = r.VisibleFrom;
    x->Max = r.VisibleTo;
    x->HomeMin = r.DefaultFrom;
    x->HomeMax = r.DefaultTo;
    x->UpdateLayout();
    x->UpdateScale();
    doc_.XSignal = nullptr;
    doc_.SetXSignal(s);
    x->Min = r.VisibleFrom;
    x->Max = r.VisibleTo;
    x->UpdateLayout();
    x->UpdateScale();
  }
  s->SetShareAxis(r.AxisPlace != 0);
  slot.AxisPlaceKey = r.AxisPlace;
}

bool ChartViews::ApplyView(const tViewItem& view) {
  chart::TQvChart& chart = *doc_.Chart;
  if (view.ChartStateA.Width >= 0) chart.AxisPen = ToPen(view.ChartStateA);
  if (view.ChartStateB.Width >= 0) chart.GridPen = ToPen(view.ChartStateB);
  if (view.ChartStateC.Validity() >= 0) chart.ChartFont = ToFont(view.ChartStateC);
  if (view.Panels.empty()) return false;
  const std::vector<tViewSlot>& records = view.Panels[0].Slots;
  chart.ResetCursors();
  for (chart::TQvChartSlot* base : doc_.SlotBar->Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot == nullptr || slot->Signal == nullptr) continue;
    slot->AxisPlaceKey = 0;
    slot->Signal->RangeKey.clear();
    slot->Signal->AxisTitle.clear();
  }
  for (const tViewSlot& r : records) {
    if (r.XFlag != 0) continue;
    if (tKoraxChartSlot* target = FindViewSlotTarget(r)) {
      doc_.SetXSignal(target->Signal);
      break;
    }
  }
  doc_.AssignSignals();
  doc_.SlotBar->ClearSlotOrder();
  for (size_t k = 0; k < records.size(); ++k) {
    tKoraxChartSlot* target = FindViewSlotTarget(records[k]);
    if (target == nullptr) continue;
    target->OrderKey = static_cast<int32_t>(k);
    ApplyViewSlot(records[k], *target);
  }
  doc_.SlotBar->SortSlots();
  if (doc_.XSignal != nullptr) doc_.SlotBar->SelectSlot(doc_.XSignal->Slot);
  doc_.AssignSignals();
  // Axis places: -1, -2, ... on the left, then 1, 2, ... on the right, each taken by the first slot
  // that holds it. Only the places some slot holds are visited, so that a view's place far from 0
  // costs nothing.
  std::vector<int32_t> places;
  for (chart::TQvChartSlot* base : doc_.SlotBar->Slots()) {
    if (auto* slot = dynamic_cast<tKoraxChartSlot*>(base); slot != nullptr && slot->AxisPlaceKey != 0)
      places.push_back(slot->AxisPlaceKey);
  }
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  const auto right = std::lower_bound(places.begin(), places.end(), 1);
  std::reverse(places.begin(), right);
  for (const int32_t n : places) {
    for (chart::TQvChartSlot* base : doc_.SlotBar->Slots()) {
      auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
      if (slot == nullptr || slot->AxisPlaceKey != n || slot->Curve == nullptr || slot->Curve->YAxis == nullptr) continue;
      // The chart counts places on the left by their negation, which the lowest number lacks.
      chart.SetAxisOrder(slot->Curve->YAxis, std::max(n, -INT32_MAX));
      break;
    }
  }
  tKoraxChartSlot* only = nullptr;
  int shown = 0;
  for (chart::TQvChartSlot* base : doc_.SlotBar->Slots()) {
    auto* slot = dynamic_cast<tKoraxChartSlot*>(base);
    if (slot != nullptr && slot->Curve != nullptr && slot->Curve->Visible) {
      ++shown;
      only = slot;
    }
  }
  if (shown == 1) doc_.SlotBar->SelectSlot(only);
  return true;
}

bool ChartViews::ApplyStartView() {
  if (views_.empty() || !views_[0].ViewName.empty()) return false;
  return ApplyView(views_[0]);
}

void ChartViews::StoreStartView() {
  if (views_.empty()) views_.emplace_back();
  views_[0].ViewName.clear();
  StoreView(views_[0]);
}

bool ChartViews::ApplyViewByName(const std::string& name) {
  for (const tViewItem& view : views_) {
    if (view.ViewName == name) return ApplyView(view);
  }
  return false;
}

// ---- the View menu --------------------------------------------------------------------------------

std::string ViewMenuCaption(const std::string& part) { return !part.empty() && part[0] == '-' ? " " + part : part; }

namespace {

void AddViewMenuItem(std::vector<ViewMenuEntry>& entries, int tag, const std::string& name) {
  const size_t split = name.find('\\');
  if (split == std::string::npos) {
    entries.push_back({ViewMenuCaption(name), tag, {}});
    return;
  }
  const std::string caption = ViewMenuCaption(name.substr(0, split));
  size_t rest = split;
  while (rest < name.size() && name[rest] == '\\') ++rest;
  for (ViewMenuEntry& entry : entries) {
    if (CompareText(entry.caption, caption) == 0) {
      AddViewMenuItem(entry.entries, tag, name.substr(rest));
      return;
    }
  }
  entries.push_back({caption, 0, {}});
  AddViewMenuItem(entries.back().entries, tag, name.substr(rest));
}

}  // namespace

std::vector<ViewMenuEntry> BuildViewMenu(const std::vector<tViewItem>& views) {
  std::vector<ViewMenuEntry> entries;
  for (size_t i = 1; i < views.size(); ++i) {
    const std::string& name = views[i].ViewName;
    if (!name.empty() && name[0] == '\\') continue;
    AddViewMenuItem(entries, static_cast<int>(i), name);
  }
  return entries;
}

int ComparePaths(const std::string& a, const std::string& b, char separator) {
  size_t i = 0, j = 0;
  for (;;) {
    const size_t ea = a.find(separator, i), eb = b.find(separator, j);
    const bool a_continues = ea != std::string::npos, b_continues = eb != std::string::npos;
    if (a_continues && !b_continues) return -1;
    if (!a_continues && b_continues) return 1;
    if (!a_continues) return CompareText(a.substr(i), b.substr(j));
    if (const int c = CompareText(a.substr(i, ea - i), b.substr(j, eb - j)); c != 0) return c;
    i = ea + 1;
    j = eb + 1;
  }
}

bool ViewPathLess(const std::string& a, const std::string& b) { return ComparePaths(a, b, '\\') < 0; }

}  // namespace qv::chartwin
