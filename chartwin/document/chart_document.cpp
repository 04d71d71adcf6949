#include "chartwin/document/chart_document.h"
#include "platform/desktop_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>


namespace qv::chartwin {

namespace {

using chart::TQvChartCurve;

constexpr const char* kTitleSeparator = ", ";
constexpr const char* kUnitOpen = " [";
constexpr const char* kUnitClose = "]";
constexpr const char* kXMark = "<x>";

bool HasSamples(const tKoraxChartMeas* node) {
  return node->Measurement != nullptr && node->Measurement->SampleCount > 0;
}

// The signal's value range for its own axis, a single value widened so that its curve shows; false
// (and the range untouched) for a signal without a known range.
bool FittedRange(const tMeasSignal& signal, double& low, double& high) {
  if (!signal.HasValueRange()) return false;
  low = signal.Minimum;
  high = signal.Maximum;
  if (!(low < high)) {
    const double margin = low != 0 ? std::fabs(low) * 0.05 : 1.0;
    low -= margin;
    high += margin;
  }
  return true;
}

// A number as "%.15g" writes it in the C locale.
void AppendNumber(std::string& text, double value) {
  char buffer[64];
  // Whole numbers below 10^15 are their digits (the common range ends); -0 keeps its sign.
  const bool whole = std::fabs(value) < 1e15 && value == std::trunc(value) && !(value == 0 && std::signbit(value));
  const std::to_chars_result written =
      whole ? std::to_chars(buffer, buffer + sizeof(buffer), static_cast<long long>(value))
            : std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::general, 15);
  text.append(buffer, written.ptr);
}

}  // namespace

// "<min>...<max> <unit>": made for every signal of a chart, so without printf and its locale switch.
std::string RangeKeyOf(const tMeasSignal& signal) {
  // Built in place: a short key ("-10...10 V") stays inside the string, without a heap block.
  std::string key;
  AppendNumber(key, signal.Minimum);
  key += "...";
  AppendNumber(key, signal.Maximum);
  key += ' ';
  key += signal.Unit.c_str();
  return key;
}

// ---- tTreeNode ------------------------------------------------------------------------------------

tTreeNode::tTreeNode(tTreeNode* parent) : root_(parent != nullptr ? parent->root_ : this), parent_(parent) {
  if (parent != nullptr) {
    depth_ = parent->depth_ + 1;
    parent->children_.push_back(this);
  }
}

tTreeNode::~tTreeNode() {
  if (parent_ != nullptr) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  // Last first: what a signal node takes down with it (its slot, curve and axis) stands last in
  // the chart's lists, so that a chart of thousands of signals closes without moving them all for
  // each one.
  const std::vector<tTreeNode*> children = std::move(children_);
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    (*it)->parent_ = nullptr;
    delete *it;
  }
}

tTreeNode* tTreeNode::Next(int max_depth) {
  if (depth_ < max_depth && !children_.empty()) return children_.front();
  for (tTreeNode* node = this; node->parent_ != nullptr; node = node->parent_) {
    const auto& siblings = node->parent_->children_;
    const auto at = std::find(siblings.begin(), siblings.end(), node);
    if (at != siblings.end() && at + 1 != siblings.end()) return *(at + 1);
  }
  return nullptr;
}

tTreeNode* tTreeNode::FirstAtDepth(int depth) {
  for (tTreeNode* node = root_; node != nullptr; node = node->Next(depth)) {
    if (node->depth_ == depth) return node;
  }
  return nullptr;
}

tTreeNode* tTreeNode::NextAtSameDepth() {
  for (tTreeNode* node = Next(depth_); node != nullptr; node = node->Next(depth_)) {
    if (node->depth_ == depth_) return node;
  }
  return nullptr;
}

int tTreeNode::IndexInParent() const {
  if (parent_ == nullptr) return -1;
  const auto& siblings = parent_->children_;
  const auto at = std::find(siblings.begin(), siblings.end(), this);
  return at == siblings.end() ? -1 : static_cast<int>(at - siblings.begin());
}

// ---- tKoraxChartAxis ------------------------------------------------------------------------------

void tKoraxChartAxis::UpdateTitle() {
  Title.clear();
  if (Signals.empty()) return;
  const std::string& unit = Signals.front()->Slot->Unit;
  const bool same_unit =
      std::all_of(Signals.begin(), Signals.end(), [&](tKoraxChartSignal* s) { return s->Slot->Unit == unit; });
  for (size_t i = 0; i < Signals.size(); ++i) {
    const tKoraxChartSlot* slot = Signals[i]->Slot;
    if (i > 0) Title += kTitleSeparator;
    Title += slot->Title;
    if (!same_unit && !slot->Unit.empty()) Title += kUnitOpen + slot->Unit + kUnitClose;
  }
  if (same_unit && !unit.empty()) Title += kUnitOpen + unit + kUnitClose;
  const std::string& own = Signals.front()->AxisTitle;
  if (!own.empty()) Title = own == "-" ? std::string() : own;
}

// ---- file and measurement nodes -------------------------------------------------------------------

tKoraxChartFile::tKoraxChartFile(tKoraxChart* root, std::vector<tMeasurement*> measurements)
    : tTreeNode(root), Measurements(std::move(measurements)) {
  for (tMeasurement* m : Measurements) {
    auto* node = new tKoraxChartMeas(this, m);
    for (uint32_t i = 0; i < m->Signals.size(); ++i) {
      if (m->Signals[i].Kind == tMeasSignal::kTimeStampKind) continue;
      auto* signal = new tKoraxChartSignal(node, i, root->SlotBar);
      if (node->TimeBase == nullptr) node->TimeBase = signal;
    }
    node->SyncMarkers();
  }
}

tKoraxChartMeas::tKoraxChartMeas(tKoraxChartFile* file, tMeasurement* measurement)
    : tTreeNode(file), Measurement(measurement) {
  // A file that cannot be opened leaves the node without data: its curves read zeros.
  if (DataFile.Open(measurement->Data.DataFile())) {
    const int64_t start = measurement->Data.DataOffset, size = measurement->Data.DataSize;
    auto* root = static_cast<tKoraxChart*>(Root());
    const bool now = root->ReadAtOpen + size <= tKoraxChart::kReadAtOpen;
    if (now) root->ReadAtOpen += size;
    Cache.Open(&DataFile, start, start + size, now ? tInputFileCache::Fill::AtOpen : tInputFileCache::Fill::Later);
  }
}

tKoraxChartMeas::~tKoraxChartMeas() {
  // The markers on this measurement's curves go with them.
  if (auto* root = static_cast<tKoraxChart*>(Root()); root->Chart != nullptr) {
    // A curve layer or search running in the background reads this measurement's data: it ends before
    // the data goes (the signal nodes, and with them the curves, go only after this destructor).
    root->Chart->StopCurveLayer();
    const std::vector<chart::TQvChartObject*> objects = root->Chart->Objects;
    for (chart::TQvChartObject* object : objects) {
      auto* marker = object->AsMarker() != nullptr ? dynamic_cast<tKoraxChartMarker*>(object) : nullptr;
      if (marker != nullptr && marker->SignalNode != nullptr && marker->SignalNode->Parent() == this) delete marker;
    }
  }
  MarkerServer.DetachAll();
  Cache.Close();
  DataFile.Close();
}

uint32_t tKoraxChartMeas::ReadableRecords() const {
  const uint32_t count = Measurement->SampleCount;
  const int64_t end = Cache.ReadableEnd();
  if (end == INT64_MAX) return count;
  const uint64_t record_size = tRowLayout::Of(*Measurement).RecordSize;
  const int64_t first = Measurement->Data.DataOffset;
  if (record_size == 0) return count;
  if (end <= first) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(end - first) / record_size, count));
}

// ---- tKoraxChartSignal ----------------------------------------------------------------------------

tKoraxChartSignal::tKoraxChartSignal(tKoraxChartMeas* measurement, uint32_t number,
                                     chart::TQvChartSlotControl* slots)
    : tTreeNode(measurement), Number(number), Signal(&measurement->Measurement->Signals[number]) {
  tKoraxChart* root = Document();
  RangeKey = RangeKeyOf(*Signal);
  Slot = new tKoraxChartSlot(slots, this);
  Slot->Title = Signal->Name;
  Slot->Unit = Signal->Unit;
  UpdatePrecision();
  // The first two axes of a chart go to the left, later ones to the right (stand-ins count: they
  // hold the places of axes).
  chart::TQvChart* chart = root->Chart;
  chart::TQvChartAxes* region = chart->LeftAxes->Children.size() < 2 ? chart->LeftAxes : chart->RightAxes;
  axis_place_ = new chart::TQvChartRegion(region);
  axis_place_->Visible = false;
  axis_place_->Side = static_cast<uint8_t>(chart::OppositeSide(region->Side));
  axis_key_ = RangeKey;
  axis_low_ = Signal->Minimum;
  axis_high_ = Signal->Maximum;
  FittedRange(*Signal, axis_low_, axis_high_);  // a signal of one value gets a range around it
  Curve = new TQvChartCurve(chart);
  Curve->Visible = false;
  Curve->Slot = Slot;
  Curve->Pen.Color = root->NextCurveColour();
  Curve->Data = &Data;
  Slot->Curve = Curve;
}

void tKoraxChartSignal::FitOwnAxisToSignal() {
  double low = 0, high = 0;
  if (!FittedRange(*Signal, low, high)) return;
  RangeKey = RangeKeyOf(*Signal);
  OwnAxis()->Text = RangeKey;
  SetOwnAxisRange(low, high);
}

void tKoraxChartSignal::SetOwnAxisRange(double low, double high) {
  own_axis_->Min = own_axis_->HomeMin = low;
  own_axis_->Max = own_axis_->HomeMax = high;
  own_axis_->UpdateLayout();
  own_axis_->UpdateScale();
}

tKoraxChartAxis* tKoraxChartSignal::OwnAxis() {
  if (own_axis_ != nullptr) return own_axis_;
  chart::TQvChartRegion* stand_in = axis_place_;
  own_axis_ = new tKoraxChartAxis(stand_in->Parent);
  stand_in->GivePlaceTo(own_axis_);
  own_axis_->Visible = false;
  own_axis_->Text = axis_key_;
  own_axis_->Title = std::move(axis_key_);
  // Where the layout put the stand-in, as it would have put the hidden axis.
  own_axis_->Left = stand_in->Left;
  own_axis_->Top = stand_in->Top;
  own_axis_->Width = stand_in->Width;
  own_axis_->Height = stand_in->Height;
  delete stand_in;
  axis_place_ = nullptr;
  SetOwnAxisRange(axis_low_, axis_high_);
  // The plot's pixels, as the last layout gave them to every hidden axis.
  own_axis_->Prepare(0);
  return own_axis_;
}

void tKoraxChartSignal::HideOwnAxis() {
  if (own_axis_ != nullptr) own_axis_->Visible = false;
}

tKoraxChartSignal::~tKoraxChartSignal() {
  Document()->Forget(this);
  ChangeServer.DetachAll();
  delete Slot;
  delete Curve;
  delete own_axis_;
  delete axis_place_;
}

tKoraxChart* tKoraxChartSignal::Document() const { return static_cast<tKoraxChart*>(Root()); }

void tKoraxChartSignal::UpdatePrecision() {
  const uint32_t type = Signal->DataType;
  if (type == 32 || type == 48) {
    Slot->Digits = 7;
    return;
  }
  if (type == 33 || type == 34 || type == 49 || type == 50) {
    Slot->Digits = 8;
    return;
  }
  const double* p = Signal->ScalePoints;  // physical 1, stored 1, physical 2, stored 2
  const double dx = p[2] - p[0];
  const double dy = (p[3] - p[1]) * Signal->Factor;
  if (dx != 0 && dy != 0) {
    const double digits = std::floor(std::log10(std::fabs(dx / dy)));
    Slot->Digits = digits > 0 ? 0 : static_cast<int32_t>(std::max(digits, -1000.0));
  } else {
    Slot->Digits = -3;
  }
}

void tKoraxChartSignal::SetShown(bool shown) { Shown = shown; }
void tKoraxChartSignal::SetShareAxis(bool share) { ShareAxis = share; }

void tKoraxChartSignal::Bind() {
  tKoraxChart* root = Document();
  tKoraxChartMeas* m = MeasurementNode();
  tKoraxChartSignal* f = m->TimeBase;
  tKoraxChartSignal* t = root->XSignal;
  if (f == nullptr || t == nullptr) return;
  tKoraxChartSignal* ft = t->MeasurementNode()->TimeBase;
  const bool samples = HasSamples(m);
  const Scaling s_time = samples ? TimeScaling : Scaling{};
  const Scaling t_time = samples ? t->TimeScaling : Scaling{};
  Curve->XAxis = root->XAxis;
  Curve->YAxis = UsedAxis;
  const tMeasurement* measurement = m->Measurement;
  if (!samples || t == ft) {
    // Against time.
    const uint32_t x = t != ft ? t->Number : f->Number;
    Data.Bind(measurement, &f->Data, &m->Cache, Number, x, &m->Layout);
    Data.SetXScaling(f->ValueScaling.factor * s_time.factor,
                     f->ValueScaling.factor * s_time.offset + f->ValueScaling.offset);
    Data.SetYScaling(ValueScaling.factor, ValueScaling.offset);
    Data.SetViewScaling(s_time.factor, s_time.offset);
    Curve->Data = &Data;
  } else if (measurement == t->MeasurementNode()->Measurement && s_time.factor == 1 && s_time.offset == 0 &&
             t_time.factor == 1 && t_time.offset == 0) {
    // Against another signal of the same records.
    Data.Bind(measurement, &f->Data, &m->Cache, Number, t->Number, &m->Layout);
    Data.SetXScaling(t->ValueScaling.factor, t->ValueScaling.offset);
    Data.SetYScaling(ValueScaling.factor, ValueScaling.offset);
    Data.SetViewScaling(f->ValueScaling.factor, f->ValueScaling.offset);
    Curve->Data = &Data;
  } else {
    // Through time: each sample's time becomes the x signal's value at that time.
    Data.Bind(measurement, &f->Data, &m->Cache, Number, f->Number, &m->Layout);
    Data.SetXScaling(s_time.factor, s_time.offset);
    Data.SetYScaling(ValueScaling.factor, ValueScaling.offset);
    Data.SetViewScaling(s_time.factor, s_time.offset);
    // Made on first use: most signals are drawn against time and never need it. Once made it stays,
    // so that a curve pointing at it never points at freed memory.
    if (Binder == nullptr) Binder = std::make_unique<chart::TQvChartDataBinder>();
    Binder->MappingSource = &root->XMapping;
    Binder->SampleSource = &Data;
    int32_t first = Data.FirstIndex, end = Data.EndIndex;
    tMeasChartData& xm = root->XMapping;
    if (end > first && xm.EndIndex > xm.FirstIndex) {
      const double a = std::ceil(Data.EstimateIndexOfX(xm.GetYAt(xm.FirstIndex)));
      const double b = std::floor(Data.EstimateIndexOfX(xm.GetYAt(xm.EndIndex - 1)) + 1);
      if (a > first) first = a < end ? static_cast<int32_t>(a) : end;
      if (b < end) end = b > first ? static_cast<int32_t>(b) : first;
    }
    Binder->SetIndexRange(first, end);
    Curve->Data = Binder.get();
  }
  if (SubRangeEnd > SubRangeFirst && SubRangeEnd <= Data.EndIndex) {
    Data.SetIndexRange(SubRangeFirst, SubRangeEnd);
    if (Binder != nullptr) Binder->SetIndexRange(SubRangeFirst, SubRangeEnd);
  }
  ChangeServer.Send(0);
}

// ---- tKoraxChart ----------------------------------------------------------------------------------

tKoraxChart::tKoraxChart(chart::TQvChart* chart, chart::TQvChartSlotControl* slots)
    : tTreeNode(nullptr), Chart(chart), SlotBar(slots) {}

tKoraxChart::~tKoraxChart() {
  // The signal nodes still reach the root while they go.
  while (!Children().empty()) delete Children().back();
  delete XAxis;
}

uint32_t tKoraxChart::NextCurveColour() { return kPalette[ColourCounter++ % 16]; }

double tKoraxChart::DataReadFraction() {
  double read = 0, size = 0;
  for (tTreeNode* node = FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    const tInputFileCache& cache = static_cast<tKoraxChartMeas*>(node)->Cache;
    read += cache.FilledFraction() * static_cast<double>(cache.WindowSize());
    size += static_cast<double>(cache.WindowSize());
  }
  return size > 0 ? read / size : 1.0;
}

std::string tKoraxChart::TakeReadFailures() {
  std::string text;
  for (tTreeNode* node = FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    auto* m = static_cast<tKoraxChartMeas*>(node);
    if (m->ReadFailureTold) continue;
    const uint32_t count = m->Measurement->SampleCount;
    const uint32_t readable = m->ReadableRecords();
    if (readable >= count) continue;
    m->ReadFailureTold = true;
    if (!text.empty()) text += "\n";
    std::string file = "The data file \"" + TextFromDesktopName(DesktopName(m->Measurement->Data.DataFile())) + "\"";
    if (!m->Measurement->Name.empty()) file += " of the measurement \"" + m->Measurement->Name + "\"";
    if (readable == 0) {
      text += file + " cannot be read; its curves stay empty.";
    } else {
      text += file + " could be read only up to sample " + std::to_string(readable) + " of " + std::to_string(count) +
              "; its curves end there.";
    }
  }
  return text;
}

std::vector<tKoraxChartSignal*> tKoraxChart::SignalNodes() {
  // Files, their measurements, their signals: tree order at depth 3, without looking each node up
  // among its siblings.
  std::vector<tKoraxChartSignal*> nodes;
  for (tTreeNode* file : Children()) {
    for (tTreeNode* measurement : file->Children()) {
      for (tTreeNode* signal : measurement->Children()) nodes.push_back(static_cast<tKoraxChartSignal*>(signal));
    }
  }
  return nodes;
}

void tKoraxChart::Forget(tKoraxChartSignal* signal) {
  if (XSignal == signal) XSignal = nullptr;
  if (TimeSlotOwner == signal) TimeSlotOwner = nullptr;
  if (XAxis != nullptr) std::erase(XAxis->Signals, signal);
  for (tKoraxChartSignal* other : SignalNodes()) {
    if (other->MadeOwnAxis() != nullptr) std::erase(other->MadeOwnAxis()->Signals, signal);
  }
}

bool tKoraxChart::AddMeasurement(tMeasurement* measurement) { return AddMeasurements({measurement}); }

bool tKoraxChart::AddMeasurements(std::vector<tMeasurement*> measurements) {
  new tKoraxChartFile(this, std::move(measurements));
  SlotBar->UpdateLayout();
  AssignSignals();
  return true;
}

void tKoraxChart::RemoveFile(int index) {
  SlotBar->SelectSlot(nullptr);
  Chart->ResetCursors();
  Chart->SetCursorCurve(nullptr);
  if (index >= 0 && index < static_cast<int>(Children().size())) delete Children()[static_cast<size_t>(index)];
  if (Children().empty()) ColourCounter = 0;
  if (index != 0) AssignSignals();
}

void tKoraxChart::UpdateTimeSlot() {
  tKoraxChartSignal* wanted = nullptr;
  if (XSignal != nullptr) {
    wanted = XSignal->MeasurementNode()->TimeBase;
  } else {
    for (tTreeNode* node = FirstAtDepth(2); node != nullptr && wanted == nullptr; node = node->NextAtSameDepth()) {
      wanted = static_cast<tKoraxChartMeas*>(node)->TimeBase;
    }
  }
  if (wanted != TimeSlotOwner && wanted != nullptr && TimeSlotOwner != nullptr) {
    Chart->ResetCursors();
    Chart->SetCursorCurve(nullptr);
    std::swap(wanted->Slot, TimeSlotOwner->Slot);
    wanted->Slot->Signal = wanted;
    TimeSlotOwner->Slot->Signal = TimeSlotOwner;
    std::swap(wanted->Curve, TimeSlotOwner->Curve);
  }
  TimeSlotOwner = wanted;
}

void tKoraxChart::AssignSignals() {
  UpdateTimeSlot();
  if (XAxis == nullptr) XAxis = new tKoraxChartAxis(Chart->BottomAxes);
  if (XSignal == nullptr) {
    auto* first = static_cast<tKoraxChartSignal*>(FirstAtDepth(3));
    if (first != nullptr) {
      SetXSignal(first);
      first->Slot->SetVisible(true);
      SlotBar->UpdateLayout();
      SlotBar->SelectSlot(first->Slot);
    }
  }
  const std::vector<tKoraxChartSignal*> signals = SignalNodes();
  for (tKoraxChartSignal* s : signals) {
    if (s->MadeOwnAxis() != nullptr) s->MadeOwnAxis()->Signals.clear();
  }
  // The record layout of each measurement, worked out once for all its signals' sources.
  for (tTreeNode* node = FirstAtDepth(2); node != nullptr; node = node->NextAtSameDepth()) {
    auto* m = static_cast<tKoraxChartMeas*>(node);
    m->Layout = tRowLayout::Of(*m->Measurement);
  }
  // The first signal in tree order with a visible own axis, for each range key: the axis a later
  // signal of that key shares.
  std::unordered_map<std::string, tKoraxChartSignal*> first_of_key;
  // A signal drawn on a shared axis leaves its own axis unmade.
  for (size_t i = 0; i < signals.size(); ++i) {
    tKoraxChartSignal* s = signals[i];
    s->UsedAxis = nullptr;
    if (s == s->MeasurementNode()->TimeBase && s != TimeSlotOwner) {
      s->Slot->SetVisible(false);
      s->Curve->Visible = false;
      s->Shown = false;
      s->HideOwnAxis();
    } else if (s == XSignal) {
      s->Slot->SetVisible(true);
      s->HideOwnAxis();
      s->Curve->Visible = false;
      s->Shown = false;
    } else {
      s->Curve->Visible = s->Shown;
      if (s->ShareAxis && s->Curve->Visible) {
        tKoraxChartSignal* sharer = nullptr;
        if (!s->RangeKey.empty()) {
          const auto found = first_of_key.find(s->RangeKey);
          if (found != first_of_key.end()) sharer = found->second;
        }
        if (sharer != nullptr) {
          s->HideOwnAxis();
          s->UsedAxis = sharer->OwnAxis();
        } else {
          s->OwnAxis()->Visible = true;
        }
      } else {
        s->HideOwnAxis();
      }
    }
    if (s->UsedAxis == nullptr) s->UsedAxis = s->OwnAxis();
    if (s->OwnAxisVisible() && s != XSignal && !s->RangeKey.empty()) first_of_key.try_emplace(s->RangeKey, s);
    s->Bind();
  }
  // Each signal joins its axis's list once (a signal's slot is the only slot that names it); each
  // axis's title is made once, from its whole list (the lists were emptied above, so an axis is new
  // here when its list is still empty).
  std::vector<tKoraxChartAxis*> titled;
  for (chart::TQvChartSlot* slot : SlotBar->Slots()) {
    if (!slot->IsVisible() || slot->Curve == nullptr || !slot->Curve->Visible) continue;
    auto* own = dynamic_cast<tKoraxChartSlot*>(slot);
    if (own == nullptr) continue;
    tKoraxChartSignal* signal = own->Signal;
    tKoraxChartAxis* axis = signal->UsedAxis;
    if (axis->Signals.empty()) titled.push_back(axis);
    if (signal->Slot == own || std::find(axis->Signals.begin(), axis->Signals.end(), signal) == axis->Signals.end()) {
      axis->Signals.push_back(signal);
    }
  }
  for (tKoraxChartAxis* axis : titled) axis->UpdateTitle();
  for (chart::TQvChartSlot* slot : SlotBar->Slots()) {
    if (slot->IsVisible() && slot->Curve != nullptr) slot->Curve->ShowInLegend = slot->Title.empty() || slot->Title[0] != ' ';
  }
  Chart->BalanceAxes();
  Chart->Redraw();
  if (ReadoutPending) {
    ReadoutPending = false;
    ShowCursorReadout();
  }
  SlotBar->Invalidate();
}

void tKoraxChart::SetXSignal(tKoraxChartSignal* s) {
  if (s == nullptr) return;
  if (s == XSignal) {
    BindXMapping();
    return;
  }
  if (XSignal != nullptr) XSignal->Slot->Note.clear();
  const double old_begin = XAxis->Min, old_end = XAxis->Max;
  XAxis->Signals = {s};
  XAxis->UpdateTitle();
  double low = s->Signal->Minimum, high = s->Signal->Maximum;
  FittedRange(*s->Signal, low, high);  // a signal of one value (one sample's time) gets a range around it
  XAxis->Min = XAxis->HomeMin = low;
  XAxis->Max = XAxis->HomeMax = high;
  XAxis->UpdateLayout();
  XAxis->UpdateScale();
  if (XSignal != nullptr && HasSamples(XSignal->MeasurementNode())) {
    s->Curve->PrepareMapping();
    const double begin = s->Data.GetYAt(s->Data.EstimateIndexOfX(old_begin));
    const double end = s->Data.GetYAt(s->Data.EstimateIndexOfX(old_end));
    if (begin != end) {
      // As computed: a falling x signal shows the span from its larger value to its smaller one.
      XAxis->Min = begin;
      XAxis->Max = end;
      XAxis->UpdateLayout();
      XAxis->UpdateScale();
    }
  }
  XSignal = s;
  s->Slot->Note = kXMark;
  BindXMapping();
}

void tKoraxChart::BindXMapping() {
  tKoraxChartSignal* t = XSignal;
  if (t == nullptr) return;
  tKoraxChartMeas* m = t->MeasurementNode();
  tKoraxChartSignal* f = m->TimeBase;
  if (f == nullptr) return;
  XMapping.Bind(m->Measurement, &f->Data, &m->Cache, f->Number, t->Number);
  XMapping.SetXScaling(t->ValueScaling.factor, t->ValueScaling.offset);
  const tKoraxChartSignal::Scaling time = HasSamples(m) ? t->TimeScaling : tKoraxChartSignal::Scaling{};
  XMapping.SetYScaling(time.factor, time.offset);
  XMapping.SetViewScaling(time.factor, time.offset);
  XAxis->UpdateTitle();
}

std::vector<tKoraxChartSignal*> tKoraxChart::CollectSignalsByKey(const std::string& key) {
  std::vector<tKoraxChartSignal*> list;
  if (key.empty()) return list;
  for (tKoraxChartSignal* s : SignalNodes()) {
    if (s->Shown && s->RangeKey == key) list.push_back(s);
  }
  return list;
}

}  // namespace qv::chartwin
