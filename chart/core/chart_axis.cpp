#include "chart/core/chart_axis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "chart/core/chart_format.h"
#include "chart/draw/mul_div.h"

namespace qv::chart {

namespace {

// More ticks than any device can show: a cap for ranges whose steps lie below the resolution of the
// values (a tick series that would never reach its end).
constexpr int kMaxTicks = 10000;

int TruncatedPixel(double pixel) {
  if (!(pixel > -2147483648.0)) return std::numeric_limits<int>::min();
  if (!(pixel < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(pixel);
}

// Ticks first + k * step for k = 0, 1, ... up to high (rounding absorbed); one tick when the step
// is too small to change the value.
int TickCount(double first, double step, double high) {
  if (!(step > 0) || !std::isfinite(first)) return 0;
  if (first + step == first) return first <= high ? 1 : 0;
  const double steps = std::floor((high - first) / step + 1e-9);
  if (!(steps >= 0)) return 0;
  return static_cast<int>(std::min<double>(steps + 1, kMaxTicks));
}

}  // namespace

TQvChartAxis::TQvChartAxis(TQvChartRegion* parent) : TQvChartRegion(parent) {
  is_axis_ = true;
  ClipMode = 2;
  if (parent != nullptr && parent->IsAxes()) Side = static_cast<uint8_t>(OppositeSide(parent->Side));
  CountAsAxis(true);
}

int TQvChartAxis::ValueToPixel(double value) const { return TruncatedPixel(Factor * value + Offset); }

int TQvChartAxis::TickPixels(int length) const {
  return MulDiv(length, IsHorizontal() ? Chart->DrawCanvas.UnitsPerInchY : Chart->DrawCanvas.UnitsPerInchX, 2540);
}

bool TQvChartAxis::AnyVisibleAxisOnSide(int side) const { return Chart->VisibleAxesOnSide(side) > 0; }

void TQvChartAxis::ApplyFixedScale(int length_pixels) {
  if (ScalePerCm == 0) return;
  const int units_per_inch = IsHorizontal() ? Chart->DrawCanvas.UnitsPerInchX : Chart->DrawCanvas.UnitsPerInchY;
  const double span = 2.54 * ScalePerCm * length_pixels / std::max(1, units_per_inch);
  const double p = Flipped ? 1 - ScaleAnchor : ScaleAnchor;
  const double anchor = FullLow + (FullHigh - FullLow) * p;
  Low = anchor - p * span;
  High = Low + span;
}

void TQvChartAxis::UpdateLayout() {
  Low = std::min(Min, Max);
  High = std::max(Min, Max);
  if (Min > Max) {
    Low = Max;
    High = Min;
  } else {
    Low = Min;
    High = Max;
  }
  Flipped = Reverse != (Min > Max);
  FullLow = Low;
  FullHigh = High;
  // From what the regions keep of their visible axes: an axis lays itself out without walking the
  // others, so a chart of many axes costs in proportion to them.
  FirstInRegion = Parent == nullptr || Parent->FirstVisibleAxis() >= IndexInParent();
  if (Chart != nullptr) {
    const bool opposite_axis = AnyVisibleAxisOnSide(OppositeSide(Side));
    if (MirrorScale) MirrorScaleShown = FirstInRegion && !opposite_axis;
    if (GridLines) GridShown = FirstInRegion && (Side == 4 || Side == 1 || !opposite_axis);
    ApplyFixedScale(IsHorizontal() ? Width : Height);
  }
}

void TQvChartAxis::UpdateScale() {
  if (PixelStart == PixelEnd || !(Low != High) || std::isnan(Low) || std::isnan(High)) {
    Factor = InverseFactor = 1;
    Offset = InverseOffset = 0;
    return;
  }
  const double pixels = static_cast<double>(PixelEnd) - PixelStart;
  const double span = High - Low;
  if (std::isinf(span)) {
    // A range wider than a double holds (from near the lowest double to near the highest) is
    // measured in halves.
    const double half = High / 2 - Low / 2;
    Factor = pixels / 2 / half;
    InverseFactor = half / pixels * 2;
  } else {
    Factor = pixels / span;
    InverseFactor = span / pixels;
  }
  Offset = PixelStart - Factor * Low + 0.5;
  InverseOffset = Low - PixelStart * InverseFactor;
}

void TQvChartAxis::UpdateTicks(int n) {
  const double r = High - Low;
  if (AutoTicks) {
    if (n <= 0) n = 1;
    // An empty range, or one wider than any number (an infinite end, or ends so far apart that their
    // distance is infinite), has no step to divide it by.
    if (!(Low < High) || !std::isfinite(r)) {
      MajorStep = MinorStep = 1.0;
      MajorOrigin = MinorOrigin = 0.0;
    } else {
      const double s = r / n;
      int e = static_cast<int>(std::trunc(std::log10(s))) - 1;
      while (std::pow(10.0, e) < s && e < 400) ++e;
      MajorStep = std::pow(10.0, e);
      MinorStep = MajorStep * 0.1;
      bool power_of_ten = true;
      if (n >= 5 * r / MajorStep) {
        MajorStep *= 0.2;
        power_of_ten = false;
      } else if (n >= 2 * r / MajorStep) {
        MajorStep *= 0.5;
        power_of_ten = false;
      }
      if (power_of_ten && Chart != nullptr) {
        const TQvChartRegion* plot = Chart->PlotRegion;
        const int units = IsHorizontal() ? Chart->DrawCanvas.UnitsPerInchX : Chart->DrawCanvas.UnitsPerInchY;
        const int length = MulDiv(IsHorizontal() ? plot->Width : plot->Height, 2540, std::max(1, units));
        if (std::trunc(length * MajorStep / r) < 50) MinorStep *= 10;
      }
      MajorOrigin = MinorOrigin = 0;
    }
  }
  if (!(MajorStep > 0)) MajorStep = 1;
  if (!(MinorStep > 0)) MinorStep = 1;
  FirstMajorTick = std::ceil(Low / MajorStep) * MajorStep + std::fmod(MajorOrigin, MajorStep);
  major_count_ = TickCount(FirstMajorTick, MajorStep, High);
  MajorTickEnd = FirstMajorTick + std::max(0, major_count_ - 1) * MajorStep + MajorStep / 2;
  FirstMinorTick = std::ceil(Low / MinorStep) * MinorStep + std::fmod(MinorOrigin, MinorStep);
  minor_count_ = TickCount(FirstMinorTick, MinorStep, High);
  MinorTickEnd = FirstMinorTick + std::max(0, minor_count_ - 1) * MinorStep + MinorStep / 2;
}

void TQvChartAxis::StoreDisplayedRange() {
  if (Min > Max) {
    Max = Low;
    Min = High;
  } else {
    Min = Low;
    Max = High;
  }
}

std::string TQvChartAxis::FormatTickLabel(double value) const { return qv::chart::FormatTickLabel(value); }

double TQvChartAxis::SnapToMajorTick(double value) const {
  const double origin = std::fmod(MajorOrigin, MajorStep);
  const double q = value / MajorStep;
  const double k = q >= 0 ? std::floor(q + 0.5) : std::ceil(q - 0.5);
  return k * MajorStep + origin;
}

int TQvChartAxis::LabelWidth(double value) {
  TQvChart::TickLabel& label = Chart->TickLabelOf(value);
  if (label.width < 0) {
    int height = 0;
    Chart->DrawFont.TextExtent(label.text, -1, label.width, height);
  }
  return label.width;
}

void TQvChartAxis::Measure(int width, int height) {
  Width = width;
  Height = height;
  if (!Visible) {
    // A hidden axis takes no space and draws nothing: its range is laid out, its font, ticks and
    // labels wait until it is shown (a chart of many signals holds thousands of hidden axes).
    UpdateLayout();
    return;
  }
  tCanvas& canvas = Chart->DrawCanvas;
  Chart->DrawFont.SetFont(Chart->ChartFont);
  const TextMetrics& metrics = Chart->DrawFont.Metrics();
  HalfAscent = metrics.ascent / 2;
  HalfAscentX = MulDiv(HalfAscent, canvas.UnitsPerInchX, std::max(1, canvas.UnitsPerInchY));
  ShownTitleMode = Title.empty() ? 0 : TitleMode;
  UpdateLayout();
  if (IsHorizontal()) {
    Height = metrics.height + HalfAscent;
    if (ShownTitleMode == 2) Height += metrics.height + HalfAscent;
    if (!FirstInRegion) Height += TickPixels(MajorTickLength) + HalfAscent;
    return;
  }
  label_intervals_ = metrics.height > 0 ? height / (2 * metrics.height) : 1;
  label_low_ = Low;
  label_high_ = High;
  UpdateTicks(label_intervals_);
  // Measured with no room left in its region, the axis gets none whatever its labels are: their
  // widths wait until its scale is drawn where it may show (a chart of many signals squeezes most of
  // its axes out of the window).
  labels_measured_ = width > 0;
  MaxLabelWidth = title_width_ = 0;
  if (labels_measured_) MeasureLabels();
  Width = MaxLabelWidth + HalfAscentX;
  if (ShownTitleMode == 2) Width += metrics.ascent + HalfAscentX;
  if (ShownTitleMode == 1) Width = std::max(Width, title_width_ + HalfAscentX);
  if (!FirstInRegion) Width += TickPixels(MajorTickLength) + HalfAscentX;
}

void TQvChartAxis::MeasureLabels() {
  MaxLabelWidth = 0;
  for (int k = 0; k < major_count_; ++k) MaxLabelWidth = std::max(MaxLabelWidth, LabelWidth(MajorTick(k)));
  title_width_ = 0;
  if (ShownTitleMode == 1) {
    int title_height = 0;
    Chart->DrawFont.TextExtent(Title, -1, title_width_, title_height);
  }
}

void TQvChartAxis::MeasureDeferredLabels() {
  if (labels_measured_) return;
  labels_measured_ = true;
  // The labels of the ticks `Measure` chose, from its range: the drawn scale's ticks are put back.
  const double low = Low, high = High, major_origin = MajorOrigin, major_step = MajorStep, minor_origin = MinorOrigin,
               minor_step = MinorStep, first_major = FirstMajorTick, major_end = MajorTickEnd,
               first_minor = FirstMinorTick, minor_end = MinorTickEnd;
  const int major_count = major_count_, minor_count = minor_count_;
  Low = label_low_;
  High = label_high_;
  UpdateTicks(label_intervals_);
  MeasureLabels();
  Low = low;
  High = high;
  MajorOrigin = major_origin;
  MajorStep = major_step;
  MinorOrigin = minor_origin;
  MinorStep = minor_step;
  FirstMajorTick = first_major;
  MajorTickEnd = major_end;
  FirstMinorTick = first_minor;
  MinorTickEnd = minor_end;
  major_count_ = major_count;
  minor_count_ = minor_count;
}

void TQvChartAxis::Prepare(int phase) {
  if (phase != 0) return;
  const DrawRect plot = Chart->PlotRegion->Rect();
  if (ScalePerCm != 0) ApplyFixedScale(IsHorizontal() ? plot.Width() : plot.Height());
  if (!Visible) {
    // Curves may still be drawn against a hidden axis: it maps values to the plot's pixels.
    if (IsHorizontal()) {
      PixelStart = Flipped ? plot.right : plot.left;
      PixelEnd = Flipped ? plot.left : plot.right;
    } else {
      SpanRowsInsideTheFrame(plot);
    }
    UpdateScale();
    return;
  }
  Chart->DrawFont.SetFont(Chart->ChartFont);
  const TextMetrics& metrics = Chart->DrawFont.Metrics();
  if (IsHorizontal()) {
    const int text_width = MulDiv(metrics.height, Chart->DrawCanvas.UnitsPerInchX, std::max(1, Chart->DrawCanvas.UnitsPerInchY));
    UpdateTicks(text_width > 0 ? plot.Width() / (2 * text_width) : 1);
    MaxLabelWidth = 1;
    for (int k = 0; k < major_count_; ++k) MaxLabelWidth = std::max(MaxLabelWidth, LabelWidth(MajorTick(k)));
    UpdateTicks(plot.Width() / (2 * HalfAscentX + MaxLabelWidth));
    PixelStart = Flipped ? plot.right : plot.left;
    PixelEnd = Flipped ? plot.left : plot.right;
  } else {
    const int line = metrics.height + 2 * HalfAscent;
    UpdateTicks(line > 0 ? plot.Height() / line : 1);
    SpanRowsInsideTheFrame(plot);
  }
  UpdateScale();
}

void TQvChartAxis::SpanRowsInsideTheFrame(const DrawRect& plot) {
  // The frame's lines lie on the plot's first row and on the row below its last (the horizontal
  // scales' lines and their mirrors): the value axis spans the rows between them, so that a value at
  // either end is drawn beside the frame, never under it, whatever device pixels a row becomes on a
  // scaled screen; a 0/1 signal shows both levels.
  // On a page a curve's pen is often wider than a row (0.25 mm are 2 or 3 units of 0.1 mm): its
  // lines at either end keep half their width off the frame's lines as well.
  int inset = 0;
  if (Chart->PaintTarget != 1) {
    int widest = 0;
    for (TQvChartObject* object : Chart->Objects) {
      const TQvChartCurve* curve = object->AsCurve();
      if (curve == nullptr || !curve->Visible || curve->YAxis != this) continue;
      const int width = curve->Pen.Width >= 0 ? MulDiv(curve->Pen.Width, Chart->DrawCanvas.UnitsPerInchY, 2540)
                                              : -curve->Pen.Width;
      widest = std::max(widest, width);
    }
    if (widest > 1) inset = std::min((widest + 1) / 2, std::max(0, (plot.Height() - 3) / 2));
  }
  const int first = plot.top + 1 + inset, last = plot.bottom - 1 - inset;
  PixelStart = Flipped ? first : last;
  PixelEnd = Flipped ? last : first;
}

void TQvChartAxis::Draw(int phase) {
  const DrawRect plot = Chart->PlotRegion->Rect();
  if (phase == 0) {
    if (!GridShown || Chart->GridPen.Width <= 0) return;
    Chart->DrawPen.SetPen(Chart->GridPen);
    for (int k = 0; k < major_count_; ++k) {
      const int pixel = ValueToPixel(MajorTick(k));
      if (IsHorizontal()) {
        Chart->DrawPen.Line(pixel, plot.top, pixel, plot.bottom);
      } else {
        Chart->DrawPen.Line(plot.left, pixel, plot.right, pixel);
      }
    }
    return;
  }
  if (phase != 1) return;
  Chart->DrawFont.SetFont(Chart->ChartFont);
  Chart->DrawPen.SetPen(Chart->AxisPen);
  int position = 0;
  switch (Side) {
    case 2: position = Top + Height; break;
    case 1: position = Top; break;
    case 4: position = Left + Width; break;
    default: position = Left; break;
  }
  if (!FirstInRegion) {
    const int away = TickPixels(MajorTickLength) + (IsHorizontal() ? HalfAscent : HalfAscentX);
    position += (Side == 2 || Side == 4) ? -away : away;
  }
  DrawScale(Side, position, true);
  if (MirrorScaleShown) {
    switch (Side) {
      case 2: DrawScale(1, plot.bottom, false); break;
      case 1: DrawScale(2, plot.top, false); break;
      case 4: DrawScale(3, plot.right, false); break;
      default: DrawScale(4, plot.left, false); break;
    }
  }
}

void TQvChartAxis::DrawScale(int side, int position, bool labels) {
  tCanvasPen& pen = Chart->DrawPen;
  tCanvasFont& font = Chart->DrawFont;
  const TextMetrics& metrics = font.Metrics();
  const bool horizontal = side == 1 || side == 2;
  // Ticks point from the line towards the plot: sign of the direction along the other coordinate.
  const int towards = (side == 4 || side == 2) ? 1 : -1;
  auto line = [&](int along_from, int along_to, int across_from, int across_to) {
    if (horizontal) {
      pen.Line(along_from, across_from, along_to, across_to);
    } else {
      pen.Line(across_from, along_from, across_to, along_to);
    }
  };
  switch (side) {
    case 4: font.HorzAlign = 1; font.VertAlign = 2; break;
    case 3: font.HorzAlign = 0; font.VertAlign = 2; break;
    case 2: font.HorzAlign = 2; font.VertAlign = 5; break;
    default: font.HorzAlign = 2; font.VertAlign = 4; break;
  }
  font.UpdateTextAlign();
  const int minor_length = TickPixels(MinorTickLength);
  const int major_length = TickPixels(MajorTickLength);
  if (!ScaleReachesClip(side, position, labels, std::max(minor_length, major_length))) return;
  // The lines first, then the texts: they do not overlap (labels and titles stand beside the line,
  // away from the ticks), and the lines of a scale go to the device together.
  line(PixelStart, PixelEnd, position, position);
  for (int k = 0; k < minor_count_; ++k) {
    const int pixel = ValueToPixel(MinorTick(k));
    line(pixel, pixel, position, position + towards * minor_length);
  }
  for (int k = 0; k < major_count_; ++k) {
    const int pixel = ValueToPixel(MajorTick(k));
    line(pixel, pixel, position, position + towards * major_length);
  }
  if (!labels) return;
  auto label_at = [&](int tick_pixel, const std::string& text) {
    switch (side) {
      case 4: font.TextOut(position - HalfAscentX, tick_pixel, -1, text); break;
      case 3: font.TextOut(position + HalfAscentX, tick_pixel, -1, text); break;
      case 2: font.TextOut(tick_pixel, position - HalfAscent, -1, text); break;
      default: font.TextOut(tick_pixel, position + HalfAscent, -1, text); break;
    }
  };
  for (int k = 0; k < major_count_; ++k) label_at(ValueToPixel(MajorTick(k)), Chart->TickLabelOf(MajorTick(k)).text);
  if (ShownTitleMode == 0) return;
  if (ShownTitleMode == 2) {
    if (!horizontal) {
      tFontData turned = Chart->ChartFont;
      turned.Angle = side == 4 ? 9000 : -9000;
      font.SetFont(turned);
      font.HorzAlign = 2;
      font.VertAlign = 5;
      font.UpdateTextAlign();
      const int x = side == 4 ? position - MaxLabelWidth - 2 * HalfAscentX : position + MaxLabelWidth + 2 * HalfAscentX;
      font.TextOut(x, (PixelStart + PixelEnd) / 2, -1, Title);
      font.SetFont(Chart->ChartFont);
    } else {
      const int y = side == 2 ? position - metrics.ascent - 2 * HalfAscent : position + metrics.ascent + 2 * HalfAscent;
      font.TextOut((PixelStart + PixelEnd) / 2, y, -1, Title);
    }
    return;
  }
  if (major_count_ == 0) return;
  const int last = major_count_ - 1;
  if (!horizontal) {
    // Beside the topmost major tick, one line above its label.
    const int k = Factor < 0 ? last : 0;
    const int pixel = ValueToPixel(MajorTick(k));
    const int x = side == 4 ? position - HalfAscentX : position + HalfAscentX;
    font.TextOut(x, pixel - metrics.ascent - HalfAscent, -1, Title);
  } else {
    const int k = Factor >= 0 ? last : 0;
    const int pixel = ValueToPixel(MajorTick(k));
    font.HorzAlign = 0;
    font.UpdateTextAlign();
    const int x = pixel + LabelWidth(MajorTick(k)) / 2 + HalfAscentX;
    font.TextOut(x, side == 2 ? position - HalfAscent : position + HalfAscent, -1, Title);
  }
}

bool TQvChartAxis::ScaleReachesClip(int side, int position, bool labels, int tick_length) {
  const DrawBackend* dc = Chart->DrawCanvas.DC;
  if (dc == nullptr) return true;
  const TextMetrics& metrics = Chart->DrawFont.Metrics();
  const bool horizontal = side == 1 || side == 2;
  const int towards = (side == 4 || side == 2) ? 1 : -1;
  const int towards_reach = tick_length + 1;
  const DrawRect shown = dc->ClipBox();
  const int shown_first = horizontal ? shown.top : shown.left, shown_end = horizontal ? shown.bottom : shown.right;
  // Ticks that end beyond the clip box, on the side away from the labels, leave the whole scale out
  // however wide its labels are.
  if (towards > 0 ? position + towards_reach < shown_first : position - towards_reach >= shown_end) return false;
  if (labels && !horizontal) MeasureDeferredLabels();
  // How far the scale draws on either side of its line, across it: the ticks towards the plot, the
  // labels and the title away from it, with a line of text to spare for glyphs that reach past their
  // advance. Axes that do not fit the window stand beyond it and are skipped here.
  const int spare = metrics.height + 1;
  int away = 0;
  if (labels) {
    if (horizontal) {
      away = 2 * HalfAscent + 3 * metrics.height;
    } else {
      away = HalfAscentX + MaxLabelWidth;
      if (ShownTitleMode == 2) away += HalfAscentX + metrics.height;
      if (ShownTitleMode == 1) away = std::max(away, HalfAscentX + title_width_);
    }
  }
  const int away_reach = away + spare;
  const int low = towards > 0 ? position - away_reach : position - towards_reach;
  const int high = towards > 0 ? position + towards_reach : position + away_reach;
  return high >= shown_first && low < shown_end;
}

void TQvChartAxis::ScrollBy(double fraction) {
  if (!IsHorizontal()) fraction = -fraction;
  const double width = High - Low;
  Low = PixelStart > PixelEnd ? Low - width * fraction : Low + width * fraction;
  High = Low + width;
  StoreDisplayedRange();
  UpdateScale();
}

void TQvChartAxis::ZoomBy(double factor) {
  const double centre = (Low + High) * 0.5;
  const double half = (High - Low) * factor * 0.5;
  Low = centre - half;
  High = centre + half;
  if (High - Low > 1e-10) {
    StoreDisplayedRange();
    UpdateScale();
  }
}

}  // namespace qv::chart
