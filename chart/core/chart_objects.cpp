#include "chart/core/chart_objects.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/draw/mul_div.h"

namespace qv::chart {

namespace {

int Truncated(double value) {
  if (!(value > -2147483648.0)) return std::numeric_limits<int>::min();
  if (!(value < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// Fewer samples per pixel column than this are drawn sample by sample.
constexpr int32_t kDenseRun = 16;
constexpr size_t kMaxKeptMoves = 1 << 16;

// Draws a curve sample by sample: one drawing call per change of the pixel pair, line starts move the
// pen, the abort check every 4096 samples.
class CurvePainter {
 public:
  CurvePainter(const CurveJob& job, tCanvasPen& pen, const std::atomic<bool>* stop)
      : job_(job), data_(*job.data), pen_(pen), stop_(stop) {}

  void Run(int32_t from, int32_t to) {
    TQvPixelPoint first;
    data_.GetPixel(from, first);
    if (job_.end_index - job_.first_index == 1) {
      MarkSample(from, first);
      return;
    }
    const bool columns = data_.HasAscendingX() && !data_.HasLineBreaks() && pen_.PatternCount() == 0 &&
                         (to - from) / kDenseRun > std::abs(first.x - LastXPixel(to)) + 1;
    if (!columns) {
      MoveTo(first);
      previous_ = first;
      RunSamples(from, to);
      return;
    }
    DrawnColumns key;
    key.data = &data_;
    key.generation = data_.SamplesGeneration();
    key.x = data_.XMapping;
    key.y = data_.YMapping;
    key.low_limit = data_.PixelLowLimit;
    key.high_limit = data_.PixelHighLimit;
    key.from = from;
    key.to = to;
    key.wide = pen_.DeviceWidth() > 1;
    std::unique_ptr<DrawnColumns>& kept = job_.curve->Drawn;
    if (kept == nullptr) kept = std::make_unique<DrawnColumns>();
    DrawnColumns& drawn = *kept;
    if (drawn.valid && SameDrawing(drawn, key)) {
      for (const DrawnColumns::Move& move : drawn.moves) {
        if (move.line) {
          LineTo({move.x, move.y});
        } else {
          MoveTo({move.x, move.y});
        }
      }
      return;
    }
    drawn.valid = false;
    drawn.moves.clear();
    recording_ = &drawn.moves;
    MoveTo(first);
    previous_ = first;
    if (RunColumns(from, to) && recording_ != nullptr) {
      key.moves = std::move(drawn.moves);
      drawn = std::move(key);
      drawn.valid = true;
    } else {
      drawn.moves.clear();
    }
    recording_ = nullptr;
  }

 private:
  int32_t LastXPixel(int32_t to) { return data_.GetXPixel(to - 1); }

  // A curve of one sample has no segment to draw: its sample shows as a small cross of the curve's
  // pen; a sample that is no number shows nothing.
  void MarkSample(int32_t index, TQvPixelPoint p) {
    TQvValuePair value;
    data_.GetPoint(index, value);
    if (std::isnan(value.x) || std::isnan(value.y)) return;
    const int32_t arm = 3 * std::max(1, pen_.DeviceWidth());
    // One-pixel lines leave out their end point: each arm goes one pixel further.
    MoveTo({p.x - arm, p.y});
    LineTo({p.x + arm + 1, p.y});
    MoveTo({p.x, p.y - arm});
    LineTo({p.x, p.y + arm + 1});
  }

  static bool SameMapping(const TQvChartMapping& a, const TQvChartMapping& b) {
    return a.Factor == b.Factor && a.Offset == b.Offset;
  }
  static bool SameDrawing(const DrawnColumns& a, const DrawnColumns& b) {
    return a.data == b.data && a.generation == b.generation && SameMapping(a.x, b.x) && SameMapping(a.y, b.y) &&
           a.low_limit == b.low_limit && a.high_limit == b.high_limit && a.from == b.from && a.to == b.to &&
           a.wide == b.wide;
  }

  void Record(bool line, TQvPixelPoint p) {
    if (recording_ == nullptr) return;
    // A curve that needs this many moves is not worth keeping.
    if (recording_->size() >= kMaxKeptMoves) {
      recording_->clear();
      recording_ = nullptr;
      return;
    }
    recording_->push_back({line, p.x, p.y});
  }

  void MoveTo(TQvPixelPoint p) {
    Record(false, p);
    if (job_.transposed) {
      pen_.MoveTo(p.y, p.x);
    } else {
      pen_.MoveTo(p.x, p.y);
    }
  }
  void LineTo(TQvPixelPoint p) {
    Record(true, p);
    if (job_.transposed) {
      pen_.LineTo(p.y, p.x);
    } else {
      pen_.LineTo(p.x, p.y);
    }
  }

  // False when the abort check stopped the walk.
  bool RunSamples(int32_t from, int32_t to) {
    if (pen_.PatternCount() == 0) return RunSamplesByColumn(from, to);
    // A dashed pen's pattern goes on from segment to segment: every segment is drawn.
    for (int32_t i = from; i < to; ++i) {
      if (Stopped(i) || (i % kAbortCadence == 0 && data_.AbortCheck(data_.AbortArgument))) return false;
      TQvPixelPoint p;
      const bool line_break = data_.GetPixel(i, p);
      if (!job_.transposed && p == previous_) continue;
      if (line_break) {
        MoveTo(p);
      } else {
        LineTo(p);
      }
      previous_ = p;
    }
    return true;
  }

  // RunSamples for a solid pen: the same pixels, at far fewer drawing calls where consecutive samples
  // stay on one pixel column (an X-Y curve over a slow signal, noise over time): such a run of
  // samples p0..pk is drawn as the span of p0..p(k-1) on its column and the segment p(k-1)-pk. Every
  // segment of the run starts on a pixel of that span, and the segments between them cover it, so the
  // span is what they drew; the last segment, drawn as it is, leaves out pk where the next one starts
  // (one-pixel lines leave out their end point). Wider pens are round-capped strokes along the
  // column: their union is the stroke over the span.
  // False when the abort check stopped the walk.
  bool RunSamplesByColumn(int32_t from, int32_t to) {
    const bool wide = pen_.DeviceWidth() > 1;
    // The run being gathered, on the column of its last sample: how many samples it has, the y range
    // of all but its last, and its last two. The pen stands on the first: the walk goes on from it.
    int32_t count = 1;
    int32_t low = 0, high = 0;
    TQvPixelPoint before_last, last = previous_;
    auto close_run = [&] {
      if (count < 2) return;
      // Two samples are one segment, from where the pen stands; the samples of more differ in y.
      const bool pen_on_before_last = count == 2;
      if (count > 2 && !Covered(last.x, low, high)) {
        MoveTo({last.x, low});
        LineTo({last.x, wide ? high : high + 1});
        Cover(last.x, low, high);
      }
      if (Covered(last.x, std::min(before_last.y, last.y), std::max(before_last.y, last.y))) {
        MoveTo(last);
        return;
      }
      if (!pen_on_before_last) MoveTo(before_last);
      LineTo(last);
    };
    for (int32_t i = from; i < to; ++i) {
      if (Stopped(i) || (i % kAbortCadence == 0 && data_.AbortCheck(data_.AbortArgument))) {
        close_run();
        previous_ = last;
        return false;
      }
      TQvPixelPoint p;
      const bool line_break = data_.GetPixel(i, p);
      if (p == last) {
        // A transposed curve's walk by samples goes to a sample on the pixel before all the same (it
        // draws nothing): so does this one where the pen stands on that pixel.
        if (job_.transposed && count == 1) {
          if (line_break) {
            MoveTo(p);
          } else {
            LineTo(p);
          }
        }
        continue;
      }
      if (!line_break && p.x == last.x) {
        // On the run's column: the sample before it starts a segment.
        if (count == 1) {
          low = high = last.y;
        } else {
          low = std::min(low, last.y);
          high = std::max(high, last.y);
        }
        before_last = last;
        last = p;
        ++count;
        continue;
      }
      close_run();
      if (line_break) {
        MoveTo(p);
      } else {
        // From the last sample, where the pen stands, to the first of the next run.
        LineTo(p);
      }
      last = p;
      count = 1;
    }
    close_run();
    previous_ = last;
    return true;
  }

  // Samples whose x falls on one pixel column are drawn as the span of their pixels, joined to the
  // columns beside them: the pixels of drawing every segment (each segment leaves out its end point,
  // which the next one starts on), at the cost of a value-range query per column. Needs ascending x,
  // no line breaks and a solid pen.
  // False when the abort check stopped the walk.
  bool RunColumns(int32_t from, int32_t to) {
    for (int32_t i = from; i < to;) {
      const int32_t column = data_.GetXPixel(i);
      int32_t low = i + 1, high = to;  // first index of the next column
      while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (data_.GetXPixel(mid) == column) low = mid + 1; else high = mid;
      }
      const int32_t end = low;
      const ColumnResult result = end - i < kDenseRun ? ColumnResult::kSparse : DrawColumn(column, i, end, end == to);
      if (result == ColumnResult::kAborted) return false;
      if (result == ColumnResult::kSparse && !RunSamples(i, end)) return false;
      i = end;
    }
    return true;
  }

  enum class ColumnResult { kDrawn, kSparse, kAborted };

  // kSparse when the run must be drawn sample by sample after all (values that are no numbers).
  ColumnResult DrawColumn(int32_t column, int32_t from, int32_t end, bool last_run) {
    // The samples that start a segment: all but the last sample of the curve.
    const int32_t span_end = last_run ? end - 1 : end;
    ValueRange range;
    if (data_.SummarisedRange(SampleAxis::Y, from, span_end, range)) return ColumnResult::kAborted;
    if (range.any_nan || !range.any_value) return ColumnResult::kSparse;
    const TQvPixelPoint first{column, data_.GetYPixel(from)};
    if (!(first == previous_)) LineTo(first);
    const int32_t a = data_.ClampedPixel(data_.YMapping, range.minimum);
    const int32_t b = data_.ClampedPixel(data_.YMapping, range.maximum);
    const int32_t top = std::min(a, b), bottom = std::max(a, b);
    MoveTo({column, top});
    // One-pixel lines leave out their end point; wider pens draw it.
    LineTo({column, pen_.DeviceWidth() > 1 ? bottom : bottom + 1});
    if (last_run) {
      const TQvPixelPoint before{column, data_.GetYPixel(end - 2)};
      const TQvPixelPoint last{column, data_.GetYPixel(end - 1)};
      MoveTo(before);
      if (!(last == before)) LineTo(last);
      previous_ = last;
    } else {
      previous_ = {column, data_.GetYPixel(end - 1)};
      MoveTo(previous_);
    }
    return ColumnResult::kDrawn;
  }

  // The column spans this walk has drawn, one stretch a column (the longest, or those that overlap
  // joined): a span or segment of the same pen within one is drawn already, pixel for pixel, and is
  // left out. Noise over a slow x draws each column's span again on every pass; this draws it once.
  bool Covered(int32_t column, int32_t low, int32_t high) const {
    const int64_t at = int64_t{column} - covered_from_;
    if (at < 0 || at >= static_cast<int64_t>(covered_.size())) return false;
    const auto [a, b] = covered_[static_cast<size_t>(at)];
    return a <= low && high <= b;
  }
  void Cover(int32_t column, int32_t low, int32_t high) {
    if (covered_.empty()) {
      // The columns of the plot, from the x axis's pixels.
      const int32_t first = std::min(job_.x_mapping.SmallerPixel, job_.x_mapping.LargerPixel);
      const int32_t last = std::max(job_.x_mapping.SmallerPixel, job_.x_mapping.LargerPixel);
      if (int64_t{last} - first >= kMaxCoveredColumns) return;
      covered_from_ = first;
      covered_.assign(static_cast<size_t>(last - first + 1), {1, 0});
    }
    const int64_t at = int64_t{column} - covered_from_;
    if (at < 0 || at >= static_cast<int64_t>(covered_.size())) return;
    auto& [a, b] = covered_[static_cast<size_t>(at)];
    if (a <= b && low <= b && high >= a) {
      // Two spans that share a pixel are the span over both, for wide pens too.
      a = std::min(a, low);
      b = std::max(b, high);
    } else if (a > b || high - low > b - a) {
      a = low;
      b = high;
    }
  }

  // The walks sample by sample look at the stop this often, besides the abort check.
  static constexpr int32_t kStopCadence = 256;
  bool Stopped(int32_t i) const {
    return stop_ != nullptr && i % kStopCadence == 0 && stop_->load(std::memory_order_relaxed);
  }

  const CurveJob& job_;
  TQvChartData& data_;
  tCanvasPen& pen_;
  const std::atomic<bool>* stop_;
  static constexpr int64_t kMaxCoveredColumns = 1 << 16;
  std::vector<std::pair<int32_t, int32_t>> covered_;
  int32_t covered_from_ = 0;
  TQvPixelPoint previous_;
  std::vector<DrawnColumns::Move>* recording_ = nullptr;
};

}  // namespace

// Objects.

TQvChartObject::TQvChartObject(TQvChart* chart, ObjectKind kind) : Chart(chart), Kind(kind) {
  if (chart == nullptr) return;
  chart->Objects.push_back(this);
  ++chart->object_count_[static_cast<size_t>(kind)];
}

TQvChartObject::~TQvChartObject() {
  if (Chart == nullptr) return;
  // From the end: objects made last go first when a chart's signals close.
  auto& objects = Chart->Objects;
  const auto it = std::find(objects.rbegin(), objects.rend(), this);
  if (it != objects.rend()) {
    objects.erase(std::next(it).base());
    --Chart->object_count_[static_cast<size_t>(Kind)];
  }
  if (Chart->CursorCurve == this) Chart->CursorCurve = nullptr;
}

void TQvChartObject::Draw() {}

// Curves.

TQvChartCurve::~TQvChartCurve() {
  // A layer drawing in the background holds this curve and its source.
  if (Chart != nullptr) Chart->StopCurveLayer();
}

bool TQvChartCurve::PrepareMapping() {
  if (Data == nullptr || XAxis == nullptr || YAxis == nullptr || Chart == nullptr) return false;
  if (XAxis->IsHorizontal() == YAxis->IsHorizontal()) return false;
  // The source is about to change: a curve layer drawn in the background must not read it meanwhile.
  // (A layer keeps PaintTarget at 1 until it is composed, so that is no sign of one running.)
  Chart->StopCurveLayer();
  Data->AbortCheck = &TQvChart::PaintAbortCheck;
  Data->AbortArgument = Chart;
  TQvChartData::SetMapping(Data->XMapping, XAxis->PixelStart, XAxis->PixelEnd, XAxis->Low, XAxis->High);
  TQvChartData::SetMapping(Data->YMapping, YAxis->PixelStart, YAxis->PixelEnd, YAxis->Low, YAxis->High);
  Data->UpdateTransform();
  return true;
}

bool TQvChartCurve::MakeJob(CurveJob& job) {
  job.curve = this;
  job.data = Data;
  job.pen = Pen;
  job.transposed = !XAxis->IsHorizontal();
  job.x_low = XAxis->Low;
  job.x_high = XAxis->High;
  job.y_low = YAxis->Low;
  job.y_high = YAxis->High;
  job.x_mapping = Data->XMapping;
  job.y_mapping = Data->YMapping;
  job.low_limit = Data->PixelLowLimit;
  job.high_limit = Data->PixelHighLimit;
  job.first_index = Data->FirstIndex;
  job.end_index = Data->EndIndex;
  job.samples_generation = Data->SamplesGeneration();
  return true;
}

void TQvChartCurve::DrawJob(const CurveJob& job, tCanvasPen& pen, const std::atomic<bool>* stop) {
  // Samples that could not be read are not drawn: the curve ends where its source's reads failed.
  int32_t from = 0, to = job.data->ReadableEnd();
  job.data->LimitIndexRange(from, to, job.x_low, job.x_high, job.y_low, job.y_high);
  if (from >= to) return;
  pen.SetPen(job.pen);
  CurvePainter(job, pen, stop).Run(from, to);
}

void TQvChartCurve::Draw() {
  CurveJob job;
  if (!PrepareMapping() || !MakeJob(job)) return;
  DrawJob(job, Chart->DrawPen);
}

// Markers.

void TQvChartMarker::UpdatePosition() {}

namespace {

// A value within the axis's range, its ends included. A value at an end may come out a few units of
// the last place beyond it (an axis fitted to a signal's range, whose top or bottom was worked out
// by another sum than the marker's value): within a billionth of the range's size it is at the end.
bool WithinAxis(double value, const TQvChartAxis& axis) {
  const double low = std::min(axis.Low, axis.High), high = std::max(axis.Low, axis.High);
  const double slack = 1e-9 * std::max({high - low, std::fabs(low), std::fabs(high)});
  return value >= low - slack && value <= high + slack;
}

// Where a marker's label goes for a direction from its symbol's centre (px, py): the anchor on the
// ellipse of the offsets dx, dy, and the alignment that keeps the text on that side of the symbol.
struct LabelPlace {
  double angle = 0;
  int32_t direction = -1;
  int x = 0, y = 0;
  int horz = 0, vert = 5;
};

LabelPlace PlaceLabel(double angle, int32_t direction, int px, int py, int dx, int dy) {
  LabelPlace place;
  place.angle = angle;
  place.direction = direction;
  double r = 0;
  if (dx != 0 && dy != 0) {
    const double dx2 = static_cast<double>(dx) * dx, dy2 = static_cast<double>(dy) * dy;
    r = std::sqrt(dx2 / ((dx2 / dy2) * std::cos(angle) * std::cos(angle) + std::sin(angle) * std::sin(angle)));
  }
  place.x = Truncated(px + r * std::cos(angle));
  place.y = Truncated(py - r * std::sin(angle));
  if (angle <= std::numbers::pi / 2) {
    place.horz = 0;
    place.vert = 5;
  } else if (angle <= std::numbers::pi) {
    place.horz = 1;
    place.vert = 5;
  } else if (angle <= 3 * std::numbers::pi / 2) {
    place.horz = 1;
    place.vert = 4;
  } else {
    place.horz = 0;
    place.vert = 4;
  }
  switch (direction) {
    case 0: place.horz = 0; place.vert = 2; break;
    case 9000: place.horz = 2; place.vert = 5; break;
    case 18000: place.horz = 1; place.vert = 2; break;
    case 27000: place.horz = 2; place.vert = 4; break;
    default: break;
  }
  return place;
}

}  // namespace
void TQvChartMarker::GetLabel() { Label = Text; }

void TQvChartMarker::Draw() {
  if (Chart == nullptr) return;
  if (Curve != nullptr) {
    if (!Curve->Visible) return;
    XAxis = Curve->XAxis;
    YAxis = Curve->YAxis;
  }
  if (XAxis == nullptr || YAxis == nullptr || XAxis->IsHorizontal() == YAxis->IsHorizontal()) return;
  UpdatePosition();
  if (!PositionValid) return;
  if (!WithinAxis(X, *XAxis) || !WithinAxis(Y, *YAxis)) return;
  GetLabel();
  tCanvas& canvas = Chart->DrawCanvas;
  DrawBackend* dc = canvas.DC;
  if (dc == nullptr) return;
  Chart->DrawPen.SetPen(Pen);
  const int px = Truncated(XAxis->Factor * X + XAxis->Offset);
  const int py = Truncated(YAxis->Factor * Y + YAxis->Offset);
  Chart->DrawFont.SetFont(Chart->ChartFont);
  const int h = static_cast<int>(0.75 * Chart->DrawFont.Metrics().height);
  const int w = MulDiv(h, canvas.UnitsPerInchX, std::max(1, canvas.UnitsPerInchY));
  const DrawRect box{px - w / 2, py - h / 2, px - w / 2 + w, py - h / 2 + h};
  const double scale = Symbol == 1 ? 1.5 : 1.0;
  if (Symbol == 1 || Symbol == 2) {
    // Plain platform lines: the pen's own dash pattern does not apply to the symbol.
    const int a = static_cast<int>(scale * (w / 2));
    const int b = static_cast<int>(scale * (h / 2));
    dc->MoveTo(px - a, py);
    dc->LineTo(px + a, py);
    dc->MoveTo(px, py - b);
    dc->LineTo(px, py + b);
  }
  if (Symbol == 1) dc->Ellipse(box);
  int dx = static_cast<int>(w * scale), dy = static_cast<int>(h * scale);
  if (LabelDistance >= 0) {
    dx = MulDiv(LabelDistance, canvas.UnitsPerInchX, 2540);
    dy = MulDiv(LabelDistance, canvas.UnitsPerInchY, 2540);
  }
  const double angle = LabelDirection < 0 ? 3 * std::numbers::pi / 4 : LabelDirection * std::numbers::pi / 18000;
  tCanvasFont& font = Chart->DrawFont;
  LabelPlace place = PlaceLabel(angle, LabelDirection, px, py, dx, dy);
  // The plot is the clip: a label that would leave it (a marker at an axis end, its label pointing
  // out of the plot) goes to the mirrored side of its symbol, where it is seen, when it fits there.
  if (Chart->PlotRegion != nullptr) {
    const DrawRect plot = Chart->PlotRegion->Rect();
    int text_width = 0, text_height = 0;
    font.TextExtent(Label, -1, text_width, text_height);
    const TextMetrics& metrics = font.Metrics();
    auto box = [&](const LabelPlace& at) {
      const int left = at.horz == 0 ? at.x : at.horz == 1 ? at.x - text_width : at.x - text_width / 2;
      const int top = at.vert == 2   ? at.y - metrics.height / 2
                      : at.vert == 3 ? at.y - metrics.height
                      : at.vert == 4 ? at.y
                                     : at.y - metrics.ascent;
      return DrawRect{left, top, left + text_width, top + metrics.height};
    };
    auto fits_rows = [&](const DrawRect& b) { return b.top >= plot.top && b.bottom <= plot.bottom; };
    auto fits_columns = [&](const DrawRect& b) { return b.left >= plot.left && b.right <= plot.right; };
    const double two_pi = 2 * std::numbers::pi;
    auto normalised = [&](double a) { return a - two_pi * std::floor(a / two_pi); };
    if (!fits_rows(box(place))) {
      const int32_t mirrored = place.direction == 9000 ? 27000 : place.direction == 27000 ? 9000 : place.direction;
      const LabelPlace other = PlaceLabel(normalised(-place.angle), mirrored, px, py, dx, dy);
      if (fits_rows(box(other))) place = other;
    }
    if (!fits_columns(box(place))) {
      const int32_t mirrored = place.direction == 0 ? 18000 : place.direction == 18000 ? 0 : place.direction;
      const LabelPlace other = PlaceLabel(normalised(std::numbers::pi - place.angle), mirrored, px, py, dx, dy);
      if (fits_columns(box(other))) place = other;
    }
  }
  font.HorzAlign = place.horz;
  font.VertAlign = place.vert;
  const int ax = place.x, ay = place.y;
  font.UpdateTextAlign();
  font.TextOut(ax, ay, -1, Label);
}

// Cursors.

void TQvChartCursor::UpdatePixel() {
  if (Position < 0) {
    if (XAxis != nullptr && YAxis != nullptr) {
      Pixel = {Truncated(XAxis->Factor * XValue + XAxis->Offset), Truncated(YAxis->Factor * YValue + YAxis->Offset)};
    } else {
      Pixel = CurvePixel;
    }
    return;
  }
  TQvChartCurve* curve = Chart != nullptr ? Chart->CursorCurve : nullptr;
  if (curve == nullptr || !curve->PrepareMapping()) return;
  curve->Data->GetPixelAt(Position, CurvePixel);
  Pixel = curve->XAxis->IsHorizontal() ? CurvePixel : TQvPixelPoint{CurvePixel.y, CurvePixel.x};
}

double TQvChartCursor::PositionOnCurve(TQvChartCurve* other) {
  if (Position < 0) return Position;
  TQvChartCurve* curve = Chart != nullptr ? Chart->CursorCurve : nullptr;
  if (curve == nullptr || other == nullptr) return 0;
  if (other == curve) return Position;
  if (!curve->PrepareMapping()) return 0;
  const double key = curve->Data->GetKeyAt(Position);
  if (!other->PrepareMapping()) return 0;
  return other->Data->EstimateIndexOfKey(key);
}

double TQvChartCursor::CurveValueAt(TQvChartCurve* curve, double position) {
  if (Position < 0 || curve == nullptr || Chart == nullptr || Chart->CursorCurve == nullptr) return 0;
  if (!curve->PrepareMapping()) return 0;
  return curve->Data->GetYAt(position);
}

double TQvChartCursor::AxisValue(TQvChartAxis* axis) {
  if (axis == nullptr) return 0;
  return (axis->IsHorizontal() ? CurvePixel.x : CurvePixel.y) * axis->InverseFactor + axis->InverseOffset;
}

void TQvChartCursor::DrawEllipse(tCanvas& canvas, DrawBackend* dc) {
  const int radius = Active == 0 ? 100 : 300;
  const int rx = MulDiv(radius, canvas.UnitsPerInchX, 2540);
  const int ry = MulDiv(radius, canvas.UnitsPerInchY, 2540);
  // A cursor on a sample that is no number, or far off the plot, stands on the last pixel a 32-bit
  // number holds: its circle, which would reach beyond that, shows nowhere.
  const DrawRect plot = Chart->PlotRegion->Rect();
  const int64_t left = int64_t{Pixel.x} - rx, right = int64_t{Pixel.x} + rx;
  const int64_t top = int64_t{Pixel.y} - ry, bottom = int64_t{Pixel.y} + ry;
  if (right < plot.left || left > plot.right || bottom < plot.top || top > plot.bottom) return;
  dc->Ellipse({static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)});
}

void TQvChartCursor::DrawXor() {
  if (Chart == nullptr) return;
  tCanvas& canvas = Chart->DrawCanvas;
  DrawBackend* dc = canvas.DC;
  if (dc == nullptr) return;
  const DrawRect plot = Chart->PlotRegion->Rect();
  SetClipRect(dc, plot.left, plot.top, plot.right, plot.bottom);
  const int w = Chart->CursorWidth;
  const int width = w >= 0 ? w : MulDiv(-w, canvas.UnitsPerInchX, 2540);
  // On a white plot the exclusive-or shows grey for the first of two cursors and red for the active one.
  dc->SelectPen({ColorToRgb(Active == 0 ? 0x7F7F7F : 0xFFFF00), width, PS_SOLID});
  dc->SetMixMode(MixMode::Xor);
  // A line off the plot (a cursor on a sample that is no number or infinite stands on the last pixel
  // a 32-bit number holds) is not drawn: the clip hides it, and the painter's rectangles around it
  // would overflow.
  if ((Chart->CursorStyle & 1) && Pixel.x >= plot.left && Pixel.x <= plot.right) {
    dc->MoveTo(Pixel.x, plot.top);
    dc->LineTo(Pixel.x, plot.bottom);
  }
  if ((Chart->CursorStyle & 2) && Pixel.y >= plot.top && Pixel.y <= plot.bottom) {
    dc->MoveTo(plot.left, Pixel.y);
    dc->LineTo(plot.right, Pixel.y);
  }
  if (Chart->CursorStyle & 4) DrawEllipse(canvas, dc);
  dc->SetMixMode(MixMode::Copy);
}

void TQvChartCursor::DrawSolid() {
  if (Chart == nullptr || Chart->DrawCanvas.DC == nullptr) return;
  const DrawRect plot = Chart->PlotRegion->Rect();
  tCanvasPen& pen = Chart->DrawPen;
  pen.SetPen(Chart->AxisPen);
  // Lines off the plot are left out, as on the screen.
  if (Pixel.y >= plot.top && Pixel.y <= plot.bottom) {
    pen.MoveTo(plot.left, Pixel.y);
    pen.LineTo(plot.right, Pixel.y);
  }
  if (Pixel.x >= plot.left && Pixel.x <= plot.right) {
    pen.MoveTo(Pixel.x, plot.top);
    pen.LineTo(Pixel.x, plot.bottom);
  }
  DrawEllipse(Chart->DrawCanvas, Chart->DrawCanvas.DC);
}

}  // namespace qv::chart
