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

// One curve over a bottom axis 0..100 and a left axis -1.5..1.5, painted into a 96-dpi image.
QImage PaintCurve(TQvChartData& data, int pen_width, DrawRect* plot = nullptr) {
  TQvChart chart;
  auto* left = new TQvChartAxis(chart.LeftAxes);
  auto* bottom = new TQvChartAxis(chart.BottomAxes);
  left->Min = -1.5;
  left->Max = 1.5;
  bottom->Min = 0;
  bottom->Max = 100;
  auto* curve = new TQvChartCurve(&chart);
  curve->XAxis = bottom;
  curve->YAxis = left;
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
