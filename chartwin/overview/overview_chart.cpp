/*
 * Shows one signal of the main chart over its whole recording, with the part inside the main
 * chart's displayed ranges drawn on top. TakeOverChart picks the signal, binds two data sources to
 * it and connects to the main chart's messages; from then on paints, cursor moves, signal changes
 * and marker changes there update the overview. The displayed part is found by a task on the main
 * chart's worker, which borrows the signal's own data source and must give it back. Handlers first
 * ask StillCoupled, because the followed signal can vanish with its file. Worker drawing is
 * stopped before sources, ranges or markers change.
 */
#include "chartwin/overview/overview_chart.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qv::chartwin {

namespace {

bool HasSamples(const tKoraxChartMeas* node) {
  return node->Measurement != nullptr && node->Measurement->SampleCount > 0;
}

bool CurveShown(const chart::TQvChartSlot* slot) {
  return slot != nullptr && slot->Curve != nullptr && slot->Curve->Visible;
}

// Gives "Title [Unit]", the bare title without a unit, and an empty text for no slot.
std::string AxisTitle(const chart::TQvChartSlot* slot) {
  if (slot == nullptr) return {};
  return slot->Unit.empty() ? slot->Title : slot->Title + " [" + slot->Unit + "]";
}

}  // namespace

// Packs the options into one bit each, the inverse of FromWord. Axes and Grid alone give 1 + 4 =
// 5. The bit values must stay the same in both functions.
uint32_t OverviewOptions::Word() const {
  return (Axes ? 1u : 0u) | (AxesCaptions ? 2u : 0u) | (Grid ? 4u : 0u) | (ChartColors ? 8u : 0u) |
         (MarkersVisibleRange ? 16u : 0u) | (MarkersTotalRange ? 32u : 0u);
}

// Bits above 32 are ignored. A word with both marker bits, 16 + 32 = 48, comes back from Word as
// 32.
OverviewOptions OverviewOptions::FromWord(uint32_t word) {
  OverviewOptions o;
  o.Axes = (word & 1) != 0;
  o.AxesCaptions = (word & 2) != 0;
  o.Grid = (word & 4) != 0;
  o.ChartColors = (word & 8) != 0;
  o.MarkersVisibleRange = (word & 16) != 0;
  o.MarkersTotalRange = (word & 32) != 0;
  // Both marker bits cannot be set from the menu; the total range wins as the later item.
  if (o.MarkersTotalRange) o.MarkersVisibleRange = false;
  return o;
}

OverviewChart::OverviewChart(chart::TQvChart& chart, tKoraxChart& main) : chart_(chart), main_(main) {
  for (chart::TQvChartAxes* region : {chart_.LeftAxes, chart_.RightAxes, chart_.TopAxes, chart_.BottomAxes}) {
    region->MinSize = 100;
  }
  x_axis_ = new chart::TQvChartAxis(chart_.BottomAxes);
  y_axis_ = new chart::TQvChartAxis(chart_.LeftAxes);
  // The chart draws its objects from the last to the first: the shown part lies over the whole range.
  visible_curve_ = std::make_unique<chart::TQvChartCurve>(&chart_);
  whole_curve_ = std::make_unique<chart::TQvChartCurve>(&chart_);
  for (chart::TQvChartCurve* curve : {whole_curve_.get(), visible_curve_.get()}) {
    curve->XAxis = x_axis_;
    curve->YAxis = y_axis_;
    curve->Visible = false;
    curve->ShowInLegend = false;
  }
  // The two clients on the overview's own chart are connected once here and serve every later
  // coupling; those on the main chart and the signals are connected anew at each takeover.
  chart::ConnectClient(own_cursor_client_, chart_.CursorChangedServer, &OnOwnCursorChanged, this, INT32_MIN,
                       INT32_MAX);
  // Before the curves are drawn: a coupling whose signal went away is given up, so that no curve
  // reads a measurement that is gone.
  chart::ConnectClient(own_paint_client_, chart_.PaintStartedServer, &OnOwnPaintStarted, this, INT32_MIN, INT32_MAX);
  Uncouple();
  ShowAxesRegions(false);
}

void OverviewChart::Notify() {
  if (StateChanged) StateChanged();
}

void OverviewChart::Redraw() { chart_.Redraw(); }

// Forgets the followed signal without disconnecting the message clients; a message that still
// arrives is stopped by StillCoupled in its handler.
void OverviewChart::Uncouple() {
  // A walk over the signal that is let go must not come back to an overview following none.
  EndPendingWalk();
  signal_ = nullptr;
  x_signal_ = nullptr;
  slot_ = nullptr;
}

// Tells whether the followed signals still exist, and detaches the overview if not. A client whose
// Server has become null has lost its signal node, so callers must ask this before they follow
// signal_ or x_signal_.
bool OverviewChart::StillCoupled() {
  if (!Coupled()) return false;
  if (x_signal_client_.Server != nullptr && signal_client_.Server != nullptr) return true;
  // A followed signal node went away with its file.
  DetachOverview();
  return false;
}

void OverviewChart::ShowAxesRegions(bool shown) {
  x_axis_->Parent->Visible = shown;
  y_axis_->Parent->Visible = shown;
}

// Couples the overview to the main chart's selected slot or, if that shows no curve, to the first
// slot that does. Without such a slot, an x signal or any samples it stays uncoupled and just
// notifies. The steps build on each other: the pointers are set before the settings and bindings
// that read them, and the whole range is known before the visible one is searched.
void OverviewChart::TakeOverChart() {
  Uncouple();
  mirroring_ = false;
  ApplyOverviewSettings();
  chart::TQvChartSlotControl& slots = *main_.SlotBar;
  // The cast yields null for a slot of another type as well as for no slot, and CurveShown turns
  // both down.
  auto* slot = dynamic_cast<tKoraxChartSlot*>(slots.VisibleSlotAt(slots.SelectedIndex()));
  if (!CurveShown(slot)) {
    slot = nullptr;
    for (chart::TQvChartSlot* candidate : slots.Slots()) {
      if (CurveShown(candidate)) {
        slot = dynamic_cast<tKoraxChartSlot*>(candidate);
        if (slot != nullptr) break;
      }
    }
  }
  if (slot == nullptr || slot->Signal == nullptr || main_.XSignal == nullptr) {
    Notify();
    return;
  }
  tKoraxChartSignal* shown = slot->Signal;
  if (!HasSamples(shown->MeasurementNode())) {
    Notify();
    return;
  }
  slot_ = slot;
  signal_ = shown;
  x_signal_ = main_.XSignal;

  const chart::TQvChartCurve& main_curve = *slot->Curve;
  // The main chart's ranges at this moment become the ones ResetRanges goes back to. A curve
  // lacking an axis leaves the values stored before.
  if (main_curve.XAxis != nullptr && main_curve.YAxis != nullptr) {
    initial_x_ = {main_curve.XAxis->Min, main_curve.XAxis->Max, main_curve.XAxis->Reverse};
    initial_y_ = {main_curve.YAxis->Min, main_curve.YAxis->Max, main_curve.YAxis->Reverse};
  }
  ResetRanges();

  // The second call: now that slot_ is set, it gets past the uncoupled exit, takes the pens over
  // and makes the curves visible.
  ApplyOverviewSettings();
  BindOverviewData();
  whole_ = {static_cast<double>(signal_->Curve->Data->FirstIndex), static_cast<double>(signal_->Curve->Data->EndIndex)};
  ComputeVisibleIndexRange();
  MirrorMainCursor();
  UpdateOverviewMarkers();

  chart::ConnectClient(main_paint_client_, main_.Chart->PaintFinishedServer, &OnMainChartPainted, this, 9, 9);
  chart::ConnectClient(main_cursor_client_, main_.Chart->CursorChangedServer, &OnMainCursorChanged, this, INT32_MIN,
                       INT32_MAX);
  Notify();
}

// Binds one source to the followed signal and chooses how its x values are made: from the
// measurement's time, from the x signal's value in the same record, or from the x signal's value
// at the same time. source.Curve ends up pointing at the member to draw from, so the source must
// not move afterwards.
void OverviewChart::BindSource(Source& source) {
  tKoraxChartSignal* s = signal_;
  tKoraxChartSignal* t = x_signal_;
  tKoraxChartMeas* m = s->MeasurementNode();
  tKoraxChartSignal* f = m->TimeBase;
  tKoraxChartSignal* ft = t->MeasurementNode()->TimeBase;
  const tMeasurement* measurement = m->Measurement;
  const bool samples = HasSamples(m);
  using Scaling = tKoraxChartSignal::Scaling;
  const Scaling s_time = samples ? s->TimeScaling : Scaling{};
  const Scaling t_time = samples ? t->TimeScaling : Scaling{};
  if (!samples || t == ft) {
    // Against the measurement's time.
    source.Data.Bind(measurement, &f->Data, &m->Cache, s->Number, f->Number);
    // Two scalings folded into one, the signal's time scaling inside the time base's value
    // scaling. With value factor 0.01 and offset 0, time factor 2 and offset 5, the result is
    // factor 0.02 and offset 0.05: raw 10 gives 0.25, the same as 0.01 * (2 * 10 + 5).
    source.Data.SetXScaling(f->ValueScaling.factor * s_time.factor,
                            f->ValueScaling.factor * s_time.offset + f->ValueScaling.offset);
    source.Data.SetYScaling(s->ValueScaling.factor, s->ValueScaling.offset);
    source.Curve = &source.Data;
  } else if (measurement == t->MeasurementNode()->Measurement && s_time.factor == t_time.factor &&
             s_time.offset == t_time.offset && s_time.factor == 1 && s_time.offset == 0) {
    // The x signal's values of the same records.
    source.Data.Bind(measurement, &f->Data, &m->Cache, s->Number, t->Number);
    // No time scaling enters here: this branch requires both signals to have factor 1 and offset
    // 0, so equal record numbers mean equal times.
    source.Data.SetXScaling(t->ValueScaling.factor, t->ValueScaling.offset);
    source.Data.SetYScaling(s->ValueScaling.factor, s->ValueScaling.offset);
    source.Curve = &source.Data;
  } else {
    // Through time: each sample's time becomes the x signal's value at that time.
    tKoraxChartMeas* tm = t->MeasurementNode();
    // Bound the other way round from the sources above: time is the Y of XData and the x signal's
    // value its X. That is why GetYAt below returns times.
    source.XData.Bind(tm->Measurement, &tm->TimeBase->Data, &tm->Cache, tm->TimeBase->Number, t->Number);
    source.XData.SetXScaling(t->ValueScaling.factor, t->ValueScaling.offset);
    const Scaling time = HasSamples(tm) ? t->TimeScaling : Scaling{};
    source.XData.SetYScaling(time.factor, time.offset);
    source.XData.SetViewScaling(time.factor, time.offset);
    source.Data.Bind(measurement, &f->Data, &m->Cache, s->Number, f->Number);
    source.Data.SetXScaling(s_time.factor, s_time.offset);
    source.Data.SetYScaling(s->ValueScaling.factor, s->ValueScaling.offset);
    source.Data.SetViewScaling(s_time.factor, s_time.offset);
    source.Binder.MappingSource = &source.XData;
    source.Binder.SampleSource = &source.Data;
    int32_t first = source.Data.FirstIndex, end = source.Data.EndIndex;
    tMeasChartData& xm = source.XData;
    // With an empty side there is no first or last sample to take a time from, so the full range
    // stays.
    if (end > first && xm.EndIndex > xm.FirstIndex) {
      // Keeps the samples whose time lies within the x signal's recording. If its first and last
      // times fall at estimated indices 2.3 and 7.6, a is 3 and b is floor(8.6) = 8, so samples 3
      // to 7 remain, the end being exclusive.
      const double a = std::ceil(source.Data.EstimateIndexOfX(xm.GetYAt(xm.FirstIndex)));
      const double b = std::floor(source.Data.EstimateIndexOfX(xm.GetYAt(xm.EndIndex - 1)) + 1);
      // The comparisons are made in double, so a cast happens only for a value already known to
      // lie between first and end. If the two recordings do not overlap, first and end meet and
      // the range is empty.
      if (a > first) first = a < end ? static_cast<int32_t>(a) : end;
      if (b < end) end = b > first ? static_cast<int32_t>(b) : first;
    }
    source.Binder.SetIndexRange(first, end);
    source.Curve = &source.Binder;
  }
}

// Points both curves at freshly bound sources. Each curve has a source of its own because the two
// show different index ranges of the same signal. The drawing has to stop first, since it reads
// the sources being rebound.
void OverviewChart::BindOverviewData() {
  chart_.StopCurveLayer();
  BindSource(whole_source_);
  BindSource(visible_source_);
  whole_curve_->Data = whole_source_.Curve;
  visible_curve_->Data = visible_source_.Curve;
  // Connecting again moves the clients to the present signals; StillCoupled relies on these two to
  // notice that a signal has gone.
  chart::ConnectClient(x_signal_client_, x_signal_->ChangeServer, &OnSignalChanged, this, INT32_MIN, INT32_MAX);
  chart::ConnectClient(signal_client_, signal_->ChangeServer, &OnSignalChanged, this, INT32_MIN, INT32_MAX);
  chart::ConnectClient(markers_client_, signal_->MeasurementNode()->MarkerServer, &OnMarkersChanged, this, INT32_MIN,
                       INT32_MAX);
  SetOverviewCaptions();
}

void OverviewChart::SetOverviewCaptions() {
  const chart::TQvChartSlot* x_slot = x_signal_->Slot;
  x_axis_->Title = AxisTitle(x_slot);
  y_axis_->Title = AxisTitle(slot_);
  caption_ = (slot_ != nullptr ? slot_->Title : std::string()) + ", " + (x_slot != nullptr ? x_slot->Title : "");
}

// The main chart's samples inside its displayed ranges, found on the main chart's worker over the
// shown signal's source widened to the whole range; the source gets its range back when it ends.
class OverviewChart::VisibleRangeTask : public chart::ChartTask {
 public:
  // The bounds and the range to restore are copied in, so the worker does not depend on axes that
  // may change meanwhile. The chart and the data are held by reference and must outlive the task.
  VisibleRangeTask(OverviewChart& overview, chart::TQvChartData& data, const chart::CurveSearchTarget& bounds,
                   int32_t saved_first, int32_t saved_end, bool was_interruptible)
      : overview_(&overview), main_(*overview.main_.Chart), data_(data), bounds_(bounds), saved_first_(saved_first),
        saved_end_(saved_end), was_interruptible_(was_interruptible) {}

  // After this, Finish restores the main chart but no longer touches the overview.
  void Detach() { overview_ = nullptr; }
  bool Run() override {
    // The samples after the first the data file could not give read as zeros: the range ends before
    // them, as the curves do, also when the walk itself met the failure.
    to_ = data_.ReadableEnd();
    data_.LimitIndexRange(from_, to_, bounds_.x_low, bounds_.x_high, bounds_.y_low, bounds_.y_high);
    to_ = std::min(to_, data_.ReadableEnd());
    // A cut end can fall before the start found: 80 to 120 with a readable end of 50 becomes 50 to
    // 50, an empty range instead of a reversed one.
    from_ = std::min(from_, to_);
    return main_.Aborted;
  }
  // Gives the source its range back whatever the outcome, before anyone is told of a result. An
  // aborted walk leaves visible_ at the whole range set by ComputeVisibleIndexRange. pending_task_
  // is cleared first so that nothing later tries to end a task that is already finishing.
  void Finish(bool aborted) override {
    main_.TaskEnded(aborted);
    data_.SetIndexRange(saved_first_, saved_end_);
    if (overview_ == nullptr) {
      main_.Interruptible = was_interruptible_;
      return;
    }
    overview_->pending_task_ = nullptr;
    if (!aborted) overview_->visible_ = {static_cast<double>(from_), static_cast<double>(to_)};
    overview_->EndVisibleIndexRange(was_interruptible_);
  }

 private:
  OverviewChart* overview_;
  chart::TQvChart& main_;
  chart::TQvChartData& data_;
  const chart::CurveSearchTarget bounds_;
  const int32_t saved_first_, saved_end_;
  const bool was_interruptible_;
  int32_t from_ = 0, to_ = chart::kIndexEnd;
};

OverviewChart::~OverviewChart() {
  // The window that showed the busy cursor is going too.
  Busy = nullptr;
  EndPendingWalk();
  // The markers go before the curves, since each points at one of them.
  markers_.clear();
  whole_curve_.reset();
  visible_curve_.reset();
}

// The pointer does not own the task, which was handed to the main chart by RunTask. Does nothing
// when no walk is pending.
void OverviewChart::EndPendingWalk() {
  if (pending_task_ == nullptr) return;
  // Cut loose and ended: it only gives the main chart its source and its interruptibility back.
  pending_task_->Detach();
  pending_task_ = nullptr;
  main_.Chart->StopCurveLayer();
  // A detached task skips EndVisibleIndexRange, which would otherwise switch the busy cursor off,
  // so that is done here.
  if (Busy) Busy(false);
}

// Starts the search for the samples inside the main chart's displayed ranges and returns without
// waiting for it. The result arrives through VisibleRangeTask::Finish; the early exits go straight
// to EndVisibleIndexRange, so the busy cursor and the Interruptible flag are restored on those
// paths too.
void OverviewChart::ComputeVisibleIndexRange() {
  chart::TQvChart& main = *main_.Chart;
  // The walk before is of no use any more; ended first, it leaves the main chart as it found it.
  EndPendingWalk();
  // Read after the earlier walk has ended; before that, it would pick up the true set for that
  // walk and later restore the wrong value.
  const bool was_interruptible = main.Interruptible;
  main.Interruptible = true;
  if (Busy) Busy(true);
  // The starting value is also the answer when there is no data, the mapping cannot be prepared or
  // the walk is aborted.
  visible_ = whole_;
  chart::TQvChartCurve& curve = *signal_->Curve;
  chart::TQvChartData* data = curve.Data;
  if (data == nullptr) return EndVisibleIndexRange(was_interruptible);
  // Whatever reads the source on the GUI thread meanwhile stops the walk first (and so restores it).
  main.StopCurveLayer();
  // Saved after the layer has stopped, so that no running task still has its own range in the
  // source.
  const int32_t saved_first = data->FirstIndex, saved_end = data->EndIndex;
  data->SetIndexRange(static_cast<int32_t>(whole_.First), static_cast<int32_t>(whole_.End));
  if (!curve.PrepareMapping()) {
    // No task will exist to restore the source on this path, so it is done by hand.
    data->SetIndexRange(saved_first, saved_end);
    return EndVisibleIndexRange(was_interruptible);
  }
  chart::CurveSearchTarget bounds;
  bounds.x_low = curve.XAxis->Low;
  bounds.x_high = curve.XAxis->High;
  bounds.y_low = curve.YAxis->Low;
  bounds.y_high = curve.YAxis->High;
  auto task = std::make_unique<VisibleRangeTask>(*this, *data, bounds, saved_first, saved_end, was_interruptible);
  // Taken before the move, which leaves task empty, and stored before the start, because Finish
  // clears it.
  pending_task_ = task.get();
  main.RunTask(std::move(task));
}

// The common end of a search. std::clamp needs First not above End in whole_; with a whole range
// of 0 to 1000, a result of 200 to 1500 becomes 200 to 1000.
void OverviewChart::EndVisibleIndexRange(bool was_interruptible) {
  visible_.First = std::clamp(visible_.First, whole_.First, whole_.End);
  visible_.End = std::clamp(visible_.End, whole_.First, whole_.End);
  if (Busy) Busy(false);
  main_.Chart->Interruptible = was_interruptible;
  ShowOverviewRanges();
}

void OverviewChart::ShowOverviewRanges() {
  if (!Coupled()) return;
  const double lo = std::min(whole_.First, visible_.First), hi = std::max(whole_.End, visible_.End);
  const tMeasurement* measurement = signal_->MeasurementNode()->Measurement;
  // Leaves the curves as they are when the range is empty or reaches past the recorded samples,
  // for instance after the measurement has become shorter.
  if (!(lo < hi) || hi > static_cast<double>(measurement->SampleCount)) return;
  chart_.StopCurveLayer();
  // Both Data and Binder get the range because either can be the one BindSource chose for drawing.
  whole_source_.Data.SetIndexRange(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
  whole_source_.Binder.SetIndexRange(static_cast<int32_t>(lo), static_cast<int32_t>(hi));
  visible_source_.Data.SetIndexRange(static_cast<int32_t>(visible_.First), static_cast<int32_t>(visible_.End));
  visible_source_.Binder.SetIndexRange(static_cast<int32_t>(visible_.First), static_cast<int32_t>(visible_.End));
  Redraw();
}

// Takes pens, font and cursor look over from the main chart. Uncoupled, it hides the axes and
// stops, since slot_ is null then; coupled with the axes switched off, it goes on and styles the
// curves all the same.
void OverviewChart::ApplyOverviewSettings() {
  if (!Coupled() || !Options.Axes) {
    ShowAxesRegions(false);
    Redraw();
    if (!Coupled()) return;
  }
  for (chart::TQvChartAxis* axis : {x_axis_, y_axis_}) axis->GridLines = Options.Grid;
  if (Options.ChartColors) {
    visible_curve_->Pen = slot_->Curve->Pen;
    whole_curve_->Pen = main_.Chart->GridPen;
  } else {
    visible_curve_->Pen = {255, 0, 50, 0};
    whole_curve_->Pen = {0xFFFF00, 0, 10, 0};
  }
  chart::TQvChart& main = *main_.Chart;
  chart_.AxisPen = main.AxisPen;
  chart_.ChartFont = main.ChartFont;
  chart_.CursorPen = main.CursorPen;
  chart_.CursorWidth = main.CursorWidth;
  chart_.CursorStyle = main.CursorStyle;
  whole_curve_->Visible = visible_curve_->Visible = true;
  for (chart::TQvChartAxis* axis : {x_axis_, y_axis_}) axis->TitleMode = Options.AxesCaptions ? 2 : 0;
  ShowAxesRegions(Options.Axes);
  Redraw();
}

// Rebuilds all markers from the measurement's records, keeping those that belong to the followed
// signal. Drawing stops first because the old marker objects are destroyed here.
void OverviewChart::UpdateOverviewMarkers() {
  chart_.StopCurveLayer();
  markers_.clear();
  if (Coupled() && (Options.MarkersVisibleRange || Options.MarkersTotalRange)) {
    // The option decides which curve the markers hang on, and the total range wins should both be
    // set.
    chart::TQvChartCurve* curve = Options.MarkersTotalRange ? whole_curve_.get() : visible_curve_.get();
    for (const tSignalMarker& record : signal_->MeasurementNode()->Measurement->Markers) {
      if (record.Signal != signal_->Number) continue;
      auto marker = std::make_unique<tKoraxChartMarker>(&chart_);
      marker->Id = record.Id;
      marker->SignalNumber = record.Signal;
      marker->SignalNode = signal_;
      marker->Position = record.Position;
      marker->Symbol = static_cast<int32_t>(record.Type);
      marker->Text = record.Text;
      marker->LabelDirection = record.Angle;
      marker->LabelDistance = record.Distance;
      marker->Curve = curve;
      marker->Visible = true;
      markers_.push_back(std::move(marker));
    }
  }
  Redraw();
}

// Carries the main chart's cursor over to the overview. mirroring_ is held meanwhile, because
// moving the overview's cursor raises its own change message, and MirrorOverviewCursor would
// otherwise send the position back.
void OverviewChart::MirrorMainCursor() {
  if (mirroring_ || !Coupled()) return;
  mirroring_ = true;
  chart::TQvChart& main = *main_.Chart;
  if (!main.CursorMode || main.GetCursorPosition(0) < 0) {
    chart_.SetCursorMode(false);
  } else if (whole_curve_->Visible) {
    chart_.SetCursorMode(true);
    chart_.SetCursorCurve(whole_curve_.get());
    // Read from the followed signal's measurement, as the main chart's cursor may sit on a curve
    // of another one.
    const double* positions = signal_->MeasurementNode()->CursorPositions;
    switch (main.CursorState) {
      case 1:
        // The second cursor goes first, and the state is read again for the next line, so that a
        // drop from 3 to 2 lets the first cursor go as well.
        if (chart_.CursorState == 3) chart_.SetCursorPosition(1, -1);
        if (chart_.CursorState == 2) chart_.SetCursorPosition(0, -1);
        break;
      case 2:
        chart_.SetCursorPosition(0, positions[0]);
        break;
      case 3:
        chart_.SetCursorPosition(0, positions[0]);
        chart_.SetCursorPosition(1, positions[1]);
        break;
      default:
        break;
    }
  }
  mirroring_ = false;
}

// The way back, from the overview to the main chart. The flag is set after the early exits, so
// none of them can leave it stuck.
void OverviewChart::MirrorOverviewCursor() {
  if (mirroring_ || !Coupled()) return;
  chart::TQvChart& main = *main_.Chart;
  if (!chart_.CursorMode || chart_.GetCursorPosition(0) < 0 || main.CursorCurve == nullptr) return;
  mirroring_ = true;
  // State 3 has two cursors placed and state 2 one; in any other state there is nothing to carry
  // over.
  const int count = chart_.CursorState == 3 ? 2 : chart_.CursorState == 2 ? 1 : 0;
  for (int k = 0; k < count; ++k) {
    // The position is converted to the main chart's cursor curve, which need not be the curve the
    // overview shows.
    main.SetCursorPosition(k, chart_.Cursors[k].PositionOnCurve(main.CursorCurve));
  }
  mirroring_ = false;
}

// Puts the axes back to the main chart's ranges remembered at takeover, dropping any zoom made in
// the overview since.
void OverviewChart::ResetRanges() {
  x_axis_->Min = initial_x_.Min;
  x_axis_->Max = initial_x_.Max;
  x_axis_->Reverse = initial_x_.Reverse;
  y_axis_->Min = initial_y_.Min;
  y_axis_->Max = initial_y_.Max;
  y_axis_->Reverse = initial_y_.Reverse;
  for (chart::TQvChartAxis* axis : {x_axis_, y_axis_}) {
    axis->UpdateLayout();
    axis->UpdateScale();
  }
  Redraw();
}

// The two marker options exclude each other: switching this one on clears the other, while
// switching it off leaves both off.
void OverviewChart::ToggleMarkersVisibleRange() {
  Options.MarkersVisibleRange = !Options.MarkersVisibleRange;
  if (Options.MarkersVisibleRange) Options.MarkersTotalRange = false;
  UpdateOverviewMarkers();
  Notify();
}

void OverviewChart::ToggleMarkersTotalRange() {
  Options.MarkersTotalRange = !Options.MarkersTotalRange;
  if (Options.MarkersTotalRange) Options.MarkersVisibleRange = false;
  UpdateOverviewMarkers();
  Notify();
}

// Lets go of the signal and empties the display. Nothing here follows signal_, because
// StillCoupled calls this when the node is already gone. Uncouple comes before
// ApplyOverviewSettings so that the latter takes its uncoupled path and hides the axes.
void OverviewChart::DetachOverview() {
  chart_.StopCurveLayer();
  whole_curve_->Visible = visible_curve_->Visible = false;
  chart_.SetCursorMode(false);
  markers_.clear();
  Uncouple();
  caption_.clear();
  ApplyOverviewSettings();
  Notify();
}

// Repeats the binding part of TakeOverChart for the same signal. The slot choice and ResetRanges
// are left out, so the overview's current axis ranges survive a change of the signal.
void OverviewChart::OnSignalChanged(chart::TQvMessageServer*, int32_t, void* self) {
  auto& o = *static_cast<OverviewChart*>(self);
  if (!o.StillCoupled()) return;
  o.ApplyOverviewSettings();
  o.BindOverviewData();
  o.whole_ = {static_cast<double>(o.signal_->Curve->Data->FirstIndex),
              static_cast<double>(o.signal_->Curve->Data->EndIndex)};
  o.ComputeVisibleIndexRange();
  o.MirrorMainCursor();
  o.UpdateOverviewMarkers();
}

// A finished paint may mean new displayed ranges, so the search starts over; a walk still running
// from an earlier paint is ended by it.
void OverviewChart::OnMainChartPainted(chart::TQvMessageServer*, int32_t, void* self) {
  auto& o = *static_cast<OverviewChart*>(self);
  if (!o.StillCoupled()) return;
  o.ComputeVisibleIndexRange();
}

void OverviewChart::OnMainCursorChanged(chart::TQvMessageServer*, int32_t, void* self) {
  auto& o = *static_cast<OverviewChart*>(self);
  if (o.StillCoupled()) o.MirrorMainCursor();
}

void OverviewChart::OnMarkersChanged(chart::TQvMessageServer*, int32_t, void* self) {
  auto& o = *static_cast<OverviewChart*>(self);
  if (o.StillCoupled()) o.UpdateOverviewMarkers();
}

void OverviewChart::OnOwnPaintStarted(chart::TQvMessageServer*, int32_t, void* self) {
  // Called for its side effect of detaching; the answer is not needed.
  static_cast<OverviewChart*>(self)->StillCoupled();
}

void OverviewChart::OnOwnCursorChanged(chart::TQvMessageServer*, int32_t, void* self) {
  auto& o = *static_cast<OverviewChart*>(self);
  if (o.StillCoupled()) o.MirrorOverviewCursor();
}

}  // namespace qv::chartwin
