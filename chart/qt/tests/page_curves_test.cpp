// Pages whose curves the chart's worker drew ahead: the same pixels as the page drawn from the sources,
// for every kind of curve, with no sample read while the page itself is drawn.
#include "chart/qt/page_curves.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <cmath>
#include <vector>

#include "chart/core/chart_axis.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/qt/chart_widget.h"

namespace qv::chart {
namespace {

// Counts the samples asked of it.
class CountingSource : public test::VectorSource {
 public:
  using VectorSource::VectorSource;
  // Counts before forwarding to the base class, so one call to GetPoint is one read whatever the
  // base returns.
  bool GetPoint(int32_t index, TQvValuePair& value) override {
    ++reads;
    return VectorSource::GetPoint(index, value);
  }
  // Atomic because the chart's worker may read samples while the test's thread reads or resets the
  // count.
  std::atomic<int64_t> reads{0};
};

constexpr int kSamples = 40'000;
constexpr int kPageDpi = 254;

// The radius grows from 0.2 to just under 1 while t runs from 0 to 399.99, so the values stay
// within -1 and 1 and fit the fixed axis ranges below. For i = 20000, r is 0.2 + 0.8 * 20000 /
// 40000 = 0.6. The product with 0.8 comes first, which keeps the division in floating point.
std::vector<double> Spiral(bool x) {
  std::vector<double> values(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    const double t = i * 0.01, r = 0.2 + 0.8 * i / kSamples;
    values[static_cast<size_t>(i)] = r * (x ? std::cos(t) : std::sin(7 * t));
  }
  return values;
}

// A chart of the three kinds of curve a page draws sample by sample: an X-Y curve (x goes back and
// forth), a time curve with line breaks and a curve with a dashed pen.
struct PageChart {
  // Runs after the member initializers further down, so the axes and sources it uses exist
  // already. Fixed axis ranges keep the scale the same from one page to the next.
  PageChart() {
    for (TQvChartAxes* axes : {chart.LeftAxes, chart.RightAxes, chart.TopAxes, chart.BottomAxes}) axes->MinSize = 400;
    bottom->Min = -1;
    bottom->Max = 1;
    left->Min = -1.2;
    left->Max = 1.2;
    time->Min = 0;
    time->Max = kSamples;
    widget.resize(400, 300);
    Add(bottom, &xy, {0xFF0000, 0, 0, 0});
    Add(time, &broken, {0x00A000, 0, 0, 0});
    Add(time, &dashed, {0x0000FF, 1, 25, 0});
  }
  void Add(TQvChartAxis* x, TQvChartData* data, tPenData pen) {
    auto* curve = new TQvChartCurve(&chart);
    curve->XAxis = x;
    curve->YAxis = left;
    curve->Data = data;
    curve->Pen = pen;
  }
  // Uses the same dpi as WaitDrawn and the tests' PreparePageCurves calls; curves drawn ahead are
  // asked for by size and dpi together.
  QImage Page(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.paintTo(painter, QRect(QPoint(0, 0), size), kPageDpi, 3);
    return image;
  }
  int64_t Reads() const { return xy.reads + broken.reads + dashed.reads; }

  // Members are initialized in the order of declaration: chart refers into widget, and the axes
  // are built from chart, so this order must stay.
  ChartWidget widget;
  TQvChart& chart = widget.Chart();
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  TQvChartAxis* time = new TQvChartAxis(chart.TopAxes);
  CountingSource xy{Spiral(true), Spiral(false)};
  CountingSource broken{test::VectorSource::Ramp(kSamples), Spiral(false), {1000, 5000, 20000}, true};
  CountingSource dashed{test::VectorSource::Ramp(kSamples), Spiral(true), {}, true};
};

// Handles events for up to 5 ms a turn, so that whatever the worker posts to this thread can
// arrive, and gives up after 30 seconds. The result comes from PageCurvesReady, so a timeout or
// curves that no longer hold fail the caller's assertion.
bool WaitDrawn(ChartWidget& widget, const QSize& size) {
  QElapsedTimer timer;
  timer.start();
  while (!widget.PageCurvesDrawn(size, kPageDpi) && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return widget.PageCurvesReady(size, kPageDpi);
}

TEST(PageCurves, APageDrawnAheadHasThePixelsOfThePageDrawnFromTheSourcesAndReadsNoSample) {
  PageChart f;
  const QSize size(2000, 1300);
  // Drawn before anything is prepared, which makes it the reference taken from the sources.
  const QImage direct = f.Page(size);
  ASSERT_GT(f.Reads(), kSamples) << "the page drawn from the sources walks them";

  f.widget.PreparePageCurves(size, kPageDpi);
  ASSERT_TRUE(WaitDrawn(f.widget, size));
  // Reset only after the wait, so the worker's own reads don't count against the page.
  f.xy.reads = f.broken.reads = f.dashed.reads = 0;
  const QImage ahead = f.Page(size);
  EXPECT_EQ(f.Reads(), 0) << "the page composes what the worker drew";
  EXPECT_TRUE(ahead == direct);

  // The chart changed since: the curves drawn ahead no longer hold, and are drawn again.
  f.left->Max = 2;
  // Nothing tells the widget of the new axis range; the readiness check has to notice it by
  // itself.
  EXPECT_FALSE(f.widget.PageCurvesReady(size, kPageDpi));
  f.widget.PreparePageCurves(size, kPageDpi);
  ASSERT_TRUE(WaitDrawn(f.widget, size));
  const QImage changed = f.Page(size);
  // Dropping the prepared curves makes the next page read the sources again, a fresh reference for
  // the new range.
  f.widget.ForgetPageCurves();
  EXPECT_TRUE(changed == f.Page(size));
  // Guards against both pages still showing the old range, which the comparison before would let
  // pass.
  EXPECT_FALSE(changed == direct);
}

TEST(PageCurves, ACurveOfMoreLinesThanAPageHoldsGoesIntoAPictureOfThePage) {
  PageChart f;
  const QSize size(900, 600);
  // One pixel is enough: this painter only serves to prepare the jobs, and the page rectangle is
  // passed separately.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter scratch_painter(&scratch);
  PainterBackend layout(scratch_painter, {0, 0, size.width(), size.height()}, kPageDpi, kPageDpi);
  const std::vector<CurveJob> jobs = f.chart.PreparePageCurveJobs(layout, {0, 0, size.width(), size.height()});
  const DrawRect plot = f.chart.PlotRegion->Rect();
  const std::atomic<bool> go_on{false};

  // The inner block destroys the backend before the painter ends, and the painter ends before the
  // image is returned.
  auto draw = [&](auto&& into) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      PainterBackend page(painter, {0, 0, size.width(), size.height()}, kPageDpi, kPageDpi);
      into(page);
    }
    painter.end();
    return image;
  };
  const QImage direct = draw([&](PainterBackend& page) { TQvChart::DrawCurveJobs(jobs, page, plot, go_on); });
  PageCurves lines({0, 0, size.width(), size.height()}, kPageDpi);
  // The limit of 100 is far below what these curves need, so this one must turn into a picture and
  // keep no calls, while the default limit above keeps the lines.
  PageCurves picture({0, 0, size.width(), size.height()}, kPageDpi, 100);
  ASSERT_TRUE(TQvChart::DrawCurveJobs(jobs, lines, plot, go_on));
  ASSERT_TRUE(TQvChart::DrawCurveJobs(jobs, picture, plot, go_on));
  EXPECT_FALSE(lines.IsPicture());
  EXPECT_TRUE(picture.IsPicture());
  EXPECT_EQ(picture.CallCount(), 0u);
  EXPECT_TRUE(draw([&](PainterBackend& page) { lines.DrawOnto(page); }) == direct);
  EXPECT_TRUE(draw([&](PainterBackend& page) { picture.DrawOnto(page); }) == direct);
}

}  // namespace
}  // namespace qv::chart
