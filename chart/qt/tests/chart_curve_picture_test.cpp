#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "chart/core/chart.h"
#include "chart/core/chart_axis.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/draw/qt/painter_backend.h"

namespace qv::chart {
namespace {

using test::VectorSource;

// One curve over a bottom axis 0..100 and a left axis -1.5..1.5, painted into a 96-dpi image
// (transposed: x on a left axis 0..100, y on a bottom axis -1.5..1.5).
QImage PaintCurve(TQvChartData& data, int pen_width, DrawRect* plot = nullptr, bool transposed = false) {
  TQvChart chart;
  auto* left = new TQvChartAxis(chart.LeftAxes);
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  TQvChartAxis* x = transposed ? left : bottom;
  TQvChartAxis* y = transposed ? bottom : left;
  y->Min = -1.5;
  y->Max = 1.5;
  x->Min = 0;
  x->Max = 100;
  auto* curve = new TQvChartCurve(&chart);
  curve->XAxis = x;
  curve->YAxis = y;
  curve->Data = &data;
  curve->Pen.Width = pen_width;
  QImage image(360, 240, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, 360, 240}, 96, 96);
    chart.Paint(backend, 2, {0, 0, 360, 240});
  }
  if (plot != nullptr) *plot = chart.PlotRegion->Rect();
  return image;
}

struct Series {
  std::string name;
  std::vector<double> x, y;
};

std::vector<Series> DenseSeries() {
  constexpr int n = 60000;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-1.4, 1.4);
  Series noisy{"random", {}, {}}, sine{"sine", {}, {}}, uneven{"uneven", {}, {}};
  for (int i = 0; i < n; ++i) {
    const double t = 100.0 * i / n;
    noisy.x.push_back(t);
    noisy.y.push_back(noise(random));
    sine.x.push_back(t);
    sine.y.push_back(std::sin(t * 0.3));
    // Dense at the start, a few samples per column at the end.
    const double u = static_cast<double>(i) / n;
    uneven.x.push_back(100 * u * u * u);
    uneven.y.push_back(std::sin(u * 40) * (i % 3 == 0 ? 1 : 0.5));
  }
  return {noisy, sine, uneven};
}

TEST(ChartCurvePicture, ColumnDrawingGivesThePixelsOfEverySegment) {
  for (const Series& s : DenseSeries()) {
    for (int width : {25, 100}) {
      VectorSource by_columns(s.x, s.y, {}, true);
      VectorSource by_segments(s.x, s.y, {}, false);
      const QImage columns = PaintCurve(by_columns, width);
      const QImage segments = PaintCurve(by_segments, width);
      int differing = 0;
      for (int y = 0; y < columns.height(); ++y) {
        for (int x = 0; x < columns.width(); ++x) differing += columns.pixel(x, y) != segments.pixel(x, y);
      }
      EXPECT_EQ(differing, 0) << s.name << ", pen width " << width;
    }
  }
}

// The chart's curve against the same chart with the curve drawn by the test segment by segment, as
// many lines as samples (the pen's moves at line breaks), onto the chart painted without it.
int PixelsOffEverySegment(TQvChartData& data, int pen_width, bool transposed = false) {
  DrawRect plot;
  const QImage drawn = PaintCurve(data, pen_width, &plot, transposed);
  // The chart as it lays itself out for the curve, with a curve of no samples.
  VectorSource none({}, {});
  QImage reference = PaintCurve(none, pen_width, nullptr, transposed);
  {
    QPainter painter(&reference);
    PainterBackend backend(painter, {0, 0, 360, 240}, 96, 96);
    // The curve's mapping is the one the chart's first paint left in the source.
    tCanvas canvas;
    canvas.Attach(&backend);
    tCanvasPen pen(&canvas);
    // The curve's own colour.
    tPenData pen_data{255, 0, pen_width, 0};
    pen.SetPen(pen_data);
    SetClipRect(&backend, plot.left, plot.top, plot.right, plot.bottom);
    // A transposed curve's x pixel is the device's row.
    auto at = [&](int32_t i, bool* line_break) {
      TQvPixelPoint p;
      *line_break = data.GetPixel(i, p);
      return transposed ? QPoint(p.y, p.x) : QPoint(p.x, p.y);
    };
    bool line_break = false;
    const QPoint first = at(0, &line_break);
    pen.MoveTo(first.x(), first.y());
    for (int32_t i = 1; i < data.EndIndex; ++i) {
      const QPoint p = at(i, &line_break);
      if (line_break) {
        pen.MoveTo(p.x(), p.y());
      } else {
        pen.LineTo(p.x(), p.y());
      }
    }
  }
  int differing = 0, curve = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      differing += drawn.pixel(x, y) != reference.pixel(x, y);
      curve += drawn.pixel(x, y) == qRgb(255, 0, 0);
    }
  }
  EXPECT_GT(curve, 1000) << "the curve was drawn";
  return differing;
}

// Curves drawn sample by sample (x going back and forth, line breaks) draw the samples that stay on
// one pixel column as their span there, and leave out what the walk drew already: the pixels of
// every segment, for thin and wide pens, on a horizontal x axis and on a vertical one.
TEST(ChartCurvePicture, SamplesOnOneColumnGiveThePixelsOfEverySegment) {
  constexpr int n = 60000;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-1.4, 1.4);
  std::vector<double> ramp_x, lissajous_x, noisy_y, lissajous_y;
  for (int i = 0; i < n; ++i) {
    // A sawtooth x: a hundred or so samples on each column, the columns visited again and again.
    ramp_x.push_back(static_cast<double>(i % 20000) / 200.0);
    noisy_y.push_back(noise(random));
    lissajous_x.push_back(50 + 49 * std::sin(i * 0.0011));
    lissajous_y.push_back(std::sin(i * 0.0037));
  }
  struct Case {
    const char* name;
    const std::vector<double>& x;
    const std::vector<double>& y;
    std::vector<int32_t> breaks;
  };
  const Case cases[] = {
      {"noise over a sawtooth", ramp_x, noisy_y, {}},
      {"noise over a sawtooth, with line breaks", ramp_x, noisy_y, {5, 6, 7, 1000, 1001, 30000, 59998}},
      {"a Lissajous figure", lissajous_x, lissajous_y, {}},
  };
  for (const Case& c : cases) {
    for (int width : {0, 25, 100}) {
      for (bool transposed : {false, true}) {
        VectorSource data(c.x, c.y, c.breaks, false);
        EXPECT_EQ(PixelsOffEverySegment(data, width, transposed), 0)
            << c.name << ", pen width " << width << (transposed ? ", transposed" : "");
      }
    }
  }
}

// A curve of more lines than the backend keeps pending goes to the painter in batches: for a wide pen,
// whose lines Qt strokes together, the pixels of all of them drawn in one call.
TEST(ChartCurvePicture, WideLinesDrawnInBatchesGiveThePixelsOfOneCall) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> coordinate(0, 299);
  std::vector<QLine> lines;
  for (size_t i = 0; i < 3 * PainterBackend::kLinesPerBatch + 7; ++i) {
    lines.emplace_back(coordinate(random), coordinate(random), coordinate(random), coordinate(random));
  }
  QImage batched(300, 300, QImage::Format_RGB32), whole(300, 300, QImage::Format_RGB32);
  batched.fill(Qt::white);
  whole.fill(Qt::white);
  {
    QPainter painter(&batched);
    PainterBackend backend(painter, {0, 0, 300, 300}, 96, 96);
    backend.SelectPen({0x0000FF, 3, PS_SOLID});
    for (const QLine& line : lines) {
      backend.MoveTo(line.x1(), line.y1());
      backend.LineTo(line.x2(), line.y2());
    }
    backend.SelectPen({0, 1, PS_SOLID});
  }
  {
    QPainter painter(&whole);
    painter.setPen(QPen(QColor(255, 0, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
  }
  EXPECT_TRUE(batched == whole);
}

// One-pixel lines reaching far beyond the clip (values clamped at the pixel limits) are laid down only
// where the clip lets them show: the pixels of the whole lines clipped by the painter.
TEST(ChartCurvePicture, LinesFarBeyondTheClipGiveThePixelsOfTheWholeLines) {
  const std::vector<QLine> lines = {{-300000, 17, 300000, 211}, {150, -250000, 151, 250000},
                                    {290000, 230, -40, 3},       {-5, -5, 290, 310},
                                    {120, 90, 121, 90},          {200000, -200000, -200000, 200000}};
  auto draw = [&](bool clip_through_the_backend) {
    QImage image(300, 240, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, 300, 240}, 96, 96);
    if (clip_through_the_backend) {
      backend.SetClipRect({40, 30, 260, 200});
    } else {
      // A clip the backend does not know of: it lays the lines down whole.
      backend.Painter().setClipRect(QRect(40, 30, 220, 170));
    }
    backend.SelectPen({0x0000FF, 0, PS_SOLID});
    for (const QLine& line : lines) {
      backend.MoveTo(line.x1(), line.y1());
      backend.LineTo(line.x2(), line.y2());
    }
    backend.SelectPen({0, 1, PS_SOLID});
    painter.end();
    return image;
  };
  const QImage clipped = draw(true);
  EXPECT_TRUE(clipped == draw(false));
  int drawn = 0;
  for (int y = 0; y < clipped.height(); ++y) {
    for (int x = 0; x < clipped.width(); ++x) drawn += clipped.pixel(x, y) != qRgb(255, 255, 255);
  }
  EXPECT_GT(drawn, 400);
}

TEST(ChartCurvePicture, SineLandsOnItsPixelsAndStaysInsideThePlot) {
  std::vector<double> x, y;
  for (int i = 0; i <= 2000; ++i) {
    x.push_back(i * 0.06);  // runs beyond the axis end at 100
    y.push_back(1.4 * std::sin(i * 0.06 * 0.2));
  }
  VectorSource data(x, y, {}, true);
  DrawRect plot;
  const QImage image = PaintCurve(data, 25, &plot);
  const QRgb red = qRgb(255, 0, 0);
  int outside = 0;
  for (int py = 0; py < image.height(); ++py) {
    for (int px = 0; px < image.width(); ++px) {
      const bool inside = px >= plot.left && px < plot.right && py >= plot.top && py < plot.bottom;
      if (!inside && image.pixel(px, py) == red) ++outside;
    }
  }
  EXPECT_EQ(outside, 0);
  const double x_factor = static_cast<double>(plot.right - plot.left) / 100;
  const double y_factor = static_cast<double>(plot.top - plot.bottom) / 3;
  for (double t = 2; t < 98; t += 4.5) {
    const int px = static_cast<int>(plot.left + x_factor * t + 0.5);
    const int py = static_cast<int>(plot.bottom + y_factor * (1.4 * std::sin(t * 0.2) + 1.5) + 0.5);
    bool found = false;
    for (int dy = -1; dy <= 1; ++dy) found = found || image.pixel(px, py + dy) == red;
    EXPECT_TRUE(found) << "t = " << t << " at (" << px << ", " << py << ")";
  }
}

// A square wave between -1 and 1 on an axis from -1 to 1 (as a 0/1 signal sits on its axis ends):
// both levels are drawn inside the plot, at a device pixel ratio of 1 and of 1.5. The picture is read
// in device pixels: for each level, the device rows inside the plot hold curve pixels in the middle of
// each of its stretches, and no curve pixel lies outside the plot.
TEST(ChartCurvePicture, ValuesAtTheAxisEndsAreDrawnInsideThePlotAtEveryScale) {
  std::vector<double> x, y;
  for (int i = 0; i <= 100; ++i) {
    x.push_back(i);
    y.push_back((i / 10) % 2 == 0 ? 1 : -1);
  }
  for (const qreal ratio : {1.0, 1.5}) {
    SCOPED_TRACE(ratio);
    VectorSource data(x, y, {}, true);
    TQvChart chart;
    auto* left = new TQvChartAxis(chart.LeftAxes);
    auto* bottom = new TQvChartAxis(chart.BottomAxes);
    left->Min = -1;
    left->Max = 1;
    bottom->Max = 100;
    auto* curve = new TQvChartCurve(&chart);
    curve->XAxis = bottom;
    curve->YAxis = left;
    curve->Data = &data;
    QImage image(qCeil(360 * ratio), qCeil(240 * ratio), QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      PainterBackend backend(painter, {0, 0, 360, 240}, 96, 96);
      chart.Paint(backend, 2, {0, 0, 360, 240});
    }
    const DrawRect plot = chart.PlotRegion->Rect();
    const QRgb red = qRgb(255, 0, 0);
    // The plot in device pixels: the rows and columns whose centres lie inside it.
    auto first = [&](int logical) { return static_cast<int>(std::ceil(logical * ratio - 0.5)); };
    const int top = first(plot.top), bottom_row = first(plot.bottom), left_column = first(plot.left),
              right_column = first(plot.right);
    int outside = 0;
    for (int py = 0; py < image.height(); ++py) {
      for (int px = 0; px < image.width(); ++px) {
        const bool inside = px >= left_column && px < right_column && py >= top && py < bottom_row;
        if (!inside && image.pixel(px, py) == red) ++outside;
      }
    }
    EXPECT_EQ(outside, 0);
    const double x_factor = static_cast<double>(plot.right - plot.left) / 100;
    for (int stretch = 0; stretch < 10; ++stretch) {
      const bool high = stretch % 2 == 0;
      const int px = static_cast<int>((plot.left + x_factor * (stretch * 10 + 5)) * ratio);
      int found = 0;
      for (int py = top; py < bottom_row; ++py) found += image.pixel(px, py) == red;
      EXPECT_GT(found, 0) << (high ? "+1" : "-1") << " at t = " << stretch * 10 + 5;
    }
  }
}

TEST(ChartCurvePicture, CursorDrawnTwiceInXorLeavesThePictureAsItWas) {
  VectorSource data({0, 50, 100}, {-1, 1, 0}, {}, true);
  TQvChart chart;
  auto* left = new TQvChartAxis(chart.LeftAxes);
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  left->Min = -1.5;
  left->Max = 1.5;
  bottom->Max = 100;
  auto* curve = new TQvChartCurve(&chart);
  curve->XAxis = bottom;
  curve->YAxis = left;
  curve->Data = &data;
  QImage image(300, 200, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  PainterBackend backend(painter, {0, 0, 300, 200}, 96, 96);
  chart.Paint(backend, 2, {0, 0, 300, 200});
  const QImage before = image.copy();
  chart.AttachDrawing(&backend);
  chart.CursorWidth = 3;
  for (int active : {0, 1}) {
    TQvChartCursor& cursor = chart.Cursors[active];
    cursor.Active = active;
    cursor.Pixel = {120 + active * 40, 90};
    cursor.DrawXor();
    backend.Painter();  // drawn now
    EXPECT_NE(image, before);
    cursor.DrawXor();
    backend.Painter();
    EXPECT_EQ(image, before) << "cursor " << active;
  }
}

// Reports no clip: the chart then draws every scale, also those wholly outside the image, and the
// painter's own clipping alone decides what lands. Counts the texts drawn either way.
class BackendCountingTexts : public PainterBackend {
 public:
  BackendCountingTexts(QPainter& painter, DrawRect device, bool report_clip)
      : PainterBackend(painter, device, 96, 96), report_clip_(report_clip) {}
  DrawRect ClipBox() const override {
    return report_clip_ ? PainterBackend::ClipBox() : DrawRect{-100000, -100000, 100000, 100000};
  }
  void TextOut(int x, int y, std::string_view text) override {
    ++texts;
    PainterBackend::TextOut(x, y, text);
  }
  int texts = 0;

 private:
  bool report_clip_;
};

// More value axes than the image is wide, with titles beside the top tick and turned along the axis,
// on both sides, and a titled time axis.
QImage PaintManyAxes(bool report_clip, int* texts) {
  TQvChart chart;
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  bottom->Max = 60;
  bottom->Title = "t [s]";
  for (int i = 0; i < 40; ++i) {
    auto* axis = new TQvChartAxis(i < 3 ? chart.LeftAxes : chart.RightAxes);
    axis->Min = -(i % 5) - 0.5;
    axis->Max = 10 + i % 7;
    axis->Title = "signal " + std::to_string(i) + (i % 3 == 0 ? " with a longer title [km/h]" : " [V]");
    axis->TitleMode = static_cast<uint8_t>(1 + i % 2);
  }
  QImage image(420, 260, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    BackendCountingTexts backend(painter, {0, 0, 420, 260}, report_clip);
    chart.Paint(backend, 2, {0, 0, 420, 260});
    *texts = backend.texts;
  }
  return image;
}

TEST(ChartAxesPicture, ScalesOutsideTheImageAreLeftOutWithTheSamePixels) {
  int skipping_texts = 0, all_texts = 0;
  const QImage skipping = PaintManyAxes(true, &skipping_texts);
  const QImage all = PaintManyAxes(false, &all_texts);
  EXPECT_EQ(skipping, all);
  EXPECT_LT(skipping_texts, all_texts / 2);
  EXPECT_GT(skipping_texts, 0);
}

}  // namespace
}  // namespace qv::chart
