#include "chart/qt/chart_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <QtMath>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "chart/core/chart_axis.h"
#include "chart/core/tests/chart_test_sources.h"
#include "chart/draw/mul_div.h"

namespace qv::chart {
namespace {

QImage ImageAt(int width, int height, int dpi) {
  QImage image(width, height, QImage::Format_RGB32);
  image.setDotsPerMeterX(qRound(dpi / 0.0254));
  image.setDotsPerMeterY(qRound(dpi / 0.0254));
  image.fill(Qt::black);
  return image;
}

bool IsWhite(QRgb pixel) { return pixel == qRgb(255, 255, 255); }

// A curve of the data over the bottom axis from 0 to samples, on the left axis from -1.2 to 1.2.
TQvChartCurve* AddCurve(TQvChart& chart, TQvChartAxis* left, TQvChartAxis* bottom, TQvChartData* data,
                        double samples) {
  left->Min = -1.2;
  left->Max = 1.2;
  bottom->Max = samples;
  auto* curve = new TQvChartCurve(&chart);
  curve->XAxis = bottom;
  curve->YAxis = left;
  curve->Data = data;
  return curve;
}

// A chart with a bottom axis 0..10 and a left axis 0..1.
struct AxesChart {
  ChartWidget widget;
  TQvChart& chart = widget.Chart();
  TQvChartAxis* left = new TQvChartAxis(chart.LeftAxes);
  TQvChartAxis* bottom = new TQvChartAxis(chart.BottomAxes);
  AxesChart() {
    for (TQvChartAxes* axes : {chart.LeftAxes, chart.RightAxes, chart.TopAxes, chart.BottomAxes}) axes->MinSize = 400;
    bottom->Min = 0;
    bottom->Max = 10;
    widget.resize(400, 300);
  }
};

TEST(ChartWidgetPicture, GridAxisLineAndLabelsLandWhereTheAxesSay) {
  AxesChart f;
  QImage image = ImageAt(400, 300, 96);
  {
    QPainter painter(&image);
    painter.fillRect(image.rect(), Qt::white);
    f.widget.paintTo(painter, image.rect(), 96, 2);
  }
  const DrawRect plot = f.chart.PlotRegion->Rect();
  ASSERT_GT(plot.Width(), 200);
  ASSERT_GT(plot.Height(), 150);
  const QRgb grid = qRgb(0, 255, 255);
  EXPECT_TRUE(IsWhite(image.pixel(plot.left + 3, plot.top + 3)));
  // Grid lines at the bottom axis's major ticks, and nothing of them between two ticks.
  ASSERT_GE(f.bottom->MajorTickCount(), 3);
  const int y = plot.top + plot.Height() / 3 + 1;
  for (int k = 1; k + 1 < f.bottom->MajorTickCount(); ++k) {
    const int x = f.bottom->ValueToPixel(f.bottom->MajorTick(k));
    EXPECT_EQ(image.pixel(x, y), grid) << "tick " << k << " at " << x;
    const int between = (x + f.bottom->ValueToPixel(f.bottom->MajorTick(k + 1))) / 2;
    if (std::abs(between - f.bottom->ValueToPixel(f.bottom->MinorTick(0))) >= 0) {
      EXPECT_NE(image.pixel(between, y), grid);
    }
  }
  // The bottom axis line is black, at the plot's bottom edge.
  EXPECT_EQ(image.pixel(plot.left + plot.Width() / 2 + 2, f.bottom->Top), qRgb(0, 0, 0));
  // Each label of the bottom axis leaves ink in its box below the line.
  const int label_top = f.bottom->Top + f.bottom->HalfAscent;
  for (int k = 0; k < f.bottom->MajorTickCount(); ++k) {
    const int x = f.bottom->ValueToPixel(f.bottom->MajorTick(k));
    int ink = 0;
    for (int dx = -8; dx <= 8; ++dx) {
      for (int dy = 0; dy < 14; ++dy) {
        const QPoint p(x + dx, label_top + dy);
        if (image.rect().contains(p) && !IsWhite(image.pixel(p))) ++ink;
      }
    }
    EXPECT_GT(ink, 3) << "label " << k;
  }
}

double Sine(int32_t i) { return std::sin(i * 0.001); }

TEST(ChartWidgetPaint, InputDuringALongPaintIsHandledFirstAndTheLayerIsDrawnAgain) {
  test::FunctionSource data(100'000'000, &Sine, 0, 1e-4);
  AxesChart f;
  AddCurve(f.chart, f.left, f.bottom, &data, 10000);

  struct Seen {
    bool key_during_layer = false;
    int64_t reads_at_key = -1;
    int64_t reads_at_first_finish = -1;
    std::vector<int> codes;
    test::FunctionSource* data;
    TQvMessageClient client;
  } seen;
  seen.data = &data;
  ConnectClient(seen.client, f.chart.PaintFinishedServer,
                [](TQvMessageServer*, int32_t code, void* p) {
                  auto* s = static_cast<Seen*>(p);
                  if (s->reads_at_first_finish < 0) s->reads_at_first_finish = s->data->reads.load();
                  s->codes.push_back(code);
                },
                &seen, 0, 100);

  // The key narrows the time axis to a few samples, so the next layer is quick.
  class KeyFilter : public QObject {
   public:
    std::function<void()> on_key;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress) return false;
      on_key();
      return true;
    }
  } filter;
  filter.on_key = [&] {
    seen.key_during_layer = f.widget.CurveLayerRunning();
    seen.reads_at_key = data.reads.load();
    f.bottom->Max = 0.5;
    f.chart.Redraw();
  };
  f.widget.installEventFilter(&filter);
  f.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
  f.chart.Redraw();
  f.widget.repaint();
  ASSERT_TRUE(f.widget.CurveLayerRunning()) << "10^8 samples take longer than the wait of a paint";
  QCoreApplication::postEvent(&f.widget, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
  ASSERT_TRUE(f.widget.WaitForCurveLayer(60000));
  EXPECT_TRUE(seen.key_during_layer);
  ASSERT_GE(seen.reads_at_key, 0);
  EXPECT_LE(seen.reads_at_first_finish - seen.reads_at_key, kAbortCadence + 64)
      << "the abort was seen before the next 4096 samples";
  ASSERT_GE(seen.codes.size(), 2u);
  EXPECT_EQ(seen.codes[0], 9);
  EXPECT_EQ(seen.codes.back(), 9) << "the interrupted paint left the chart outdated";
  EXPECT_FALSE(f.chart.Outdated) << "the new layer completed";
  // The new layer is on the window: red ink inside the plot.
  const DrawRect plot = f.chart.PlotRegion->Rect();
  int red = 0;
  const QImage& picture = f.widget.Picture();
  for (int x = plot.left; x < plot.right; ++x) {
    for (int y = plot.top; y < plot.bottom; ++y) red += picture.pixel(x, y) == qRgb(255, 0, 0);
  }
  EXPECT_GT(red, 50);
}

}  // namespace
}  // namespace qv::chart

namespace qv::chart {
namespace {

TEST(ChartWidgetMouse, BandsAndDragsThroughRealMouseEvents) {
  AxesChart f;
  f.left->Min = 0;
  f.left->Max = 1;
  f.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
  ASSERT_TRUE(f.widget.WaitForCurveLayer(5000));
  const DrawRect plot = f.chart.PlotRegion->Rect();
  const QPoint press(plot.left + 100, plot.top + 40), corner(plot.left + 60, plot.top + 90);
  const double y_low = f.left->PixelToValue(corner.y()), y_high = f.left->PixelToValue(press.y());
  QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, press);
  QTest::mouseMove(&f.widget, corner);
  QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, corner);
  EXPECT_NEAR(f.left->Min, y_low, 1e-9);
  EXPECT_NEAR(f.left->Max, y_high, 1e-9);
  EXPECT_DOUBLE_EQ(f.bottom->Min, 0) << "a band to the lower left zooms only the vertical axes";
  EXPECT_DOUBLE_EQ(f.bottom->Max, 10);

  ASSERT_TRUE(f.widget.WaitForCurveLayer(5000));
  const DrawRect now = f.chart.PlotRegion->Rect();  // the left axis's labels changed width
  QTest::mousePress(&f.widget, Qt::MiddleButton, Qt::NoModifier, QPoint(now.left + 150, now.top + 50));
  QTest::mouseMove(&f.widget, QPoint(now.left + 170, now.top + 50));
  QTest::mouseRelease(&f.widget, Qt::MiddleButton, Qt::NoModifier, QPoint(now.left + 170, now.top + 50));
  EXPECT_NEAR(f.bottom->Min, -10.0 * 20 / now.Width(), 1e-9) << "the picture moved right by 20 pixels";
  EXPECT_NEAR(f.bottom->Max - f.bottom->Min, 10, 1e-9);
}

}  // namespace
}  // namespace qv::chart

namespace qv::chart {
namespace {

// Work on the GUI thread that reads a curve's source while its layer is drawn in the background stops
// that layer first: the source is never read by both threads at once, the drawing thread is gone when
// the work starts, and the layer is drawn again afterwards.
TEST(ChartWidgetPaint, SourceWorkOnTheGuiThreadStopsTheBackgroundLayerFirst) {
  struct Case {
    const char* what;
    bool curve_kept;
    std::function<void(TQvChart&, TQvChartCurve*&, QPoint)> work;
  };
  const Case cases[] = {
      {"picking a curve", true,
       [](TQvChart& chart, TQvChartCurve*& curve, QPoint p) { EXPECT_EQ(chart.PickCurve(2, p.x(), p.y()), curve); }},
      {"placing a cursor on the curve (a search on the worker, after the layer)", true,
       [](TQvChart& chart, TQvChartCurve*&, QPoint p) { chart.SetCursorAtPixel(0, 2, p.x(), p.y()); }},
      {"deleting the curve", false,
       [](TQvChart&, TQvChartCurve*& curve, QPoint) {
         delete curve;
         curve = nullptr;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::GatedSource data(20000);
    AxesChart f;
    data.SetStopFlag(&f.chart.Aborted);
    auto* curve = AddCurve(f.chart, f.left, f.bottom, &data, 20000);
    f.chart.SetCursorMode(true);
    f.chart.SetCursorCurve(curve);
    f.widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
    f.chart.Redraw();
    f.widget.repaint();
    data.WaitForBlockedReader();
    ASSERT_TRUE(f.widget.CurveLayerRunning());

    const DrawRect plot = f.chart.PlotRegion->Rect();
    const int x = plot.left + plot.Width() / 2;
    c.work(f.chart, curve, QPoint(x, f.left->ValueToPixel(std::sin(f.bottom->PixelToValue(x) * 0.01))));
    EXPECT_EQ(data.overlapping_reads.load(), 0) << "the source was read by both threads at once";
    EXPECT_FALSE(f.widget.CurveLayerRunning()) << "the drawing thread is stopped before the work";

    data.Open();
    ASSERT_TRUE(f.widget.WaitForCurveLayer(60000));
    if (std::string(c.what).starts_with("placing")) {
      EXPECT_GE(f.chart.GetCursorPosition(0), 0) << "the search was not cut short";
    }
    EXPECT_FALSE(f.chart.Outdated) << "the layer was drawn again, completely";
    int red = 0;
    const QImage& picture = f.widget.Picture();
    for (int px = plot.left; px < plot.right; ++px) {
      for (int py = plot.top; py < plot.bottom; ++py) red += picture.pixel(px, py) == qRgb(255, 0, 0);
    }
    EXPECT_EQ(red > 50, c.curve_kept);
  }
}

}  // namespace
}  // namespace qv::chart

namespace qv::chart {
namespace {

// A press that stops the background layer (a cursor click picks the curve) still starts its drag: the
// layer is drawn again after the release, not by a paint that would cancel the drag.
TEST(ChartWidgetMouse, ACursorClickDuringABackgroundLayerKeepsItsDrag) {
  test::GatedSource data(20000);
  AxesChart f;
  data.SetStopFlag(&f.chart.Aborted);
  auto* curve = AddCurve(f.chart, f.left, f.bottom, &data, 20000);
  f.chart.SetCursorMode(true);
  f.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
  f.chart.Redraw();
  f.widget.repaint();
  data.WaitForBlockedReader();
  ASSERT_TRUE(f.widget.CurveLayerRunning());

  const DrawRect plot = f.chart.PlotRegion->Rect();
  auto on_curve = [&](int x) { return QPoint(x, f.left->ValueToPixel(std::sin(f.bottom->PixelToValue(x) * 0.01))); };
  const QPoint press = on_curve(plot.left + plot.Width() / 4), moved = on_curve(plot.left + 3 * plot.Width() / 4);
  QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, press);
  EXPECT_EQ(data.overlapping_reads.load(), 0);
  EXPECT_FALSE(f.widget.CurveLayerRunning());
  EXPECT_TRUE(f.widget.TaskRunning()) << "the pick reads the source on the worker, at the closed gate";
  EXPECT_EQ(f.chart.CaptureRegion, f.chart.PlotRegion);
  QCoreApplication::processEvents();
  ASSERT_EQ(f.chart.CaptureRegion, f.chart.PlotRegion) << "no paint cancelled the drag";
  data.Open();
  QElapsedTimer waited;
  waited.start();
  while (f.widget.TaskRunning() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(f.chart.CursorCurve, curve);
  EXPECT_NEAR(f.chart.GetCursorPosition(0), f.bottom->PixelToValue(press.x()), 0.02 * 20000);
  ASSERT_EQ(f.chart.CaptureRegion, f.chart.PlotRegion);
  QTest::mouseMove(&f.widget, moved);
  while (f.widget.TaskRunning() && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_NEAR(f.chart.GetCursorPosition(0), f.bottom->PixelToValue(moved.x()), 0.02 * 20000);
  QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, moved);

  ASSERT_TRUE(f.widget.WaitForCurveLayer(60000));
  EXPECT_FALSE(f.chart.Outdated) << "the layer was drawn again after the release";
  EXPECT_EQ(f.widget.GetMouseCursor(), MouseCursor::Cross) << "not the busy pointer of the stopped layer";
}

}  // namespace
}  // namespace qv::chart

namespace qv::chart {
namespace {

// A key pressed while a cursor search runs on the worker is handled at once: the search ends at its
// next poll and leaves the cursors as they were, and the key does what it does (here: scroll).
TEST(ChartWidgetSearch, AKeyEndsASearchOnTheWorkerWithTheCursorsUnchanged) {
  test::GatedSource data(100'000);
  AxesChart f;
  data.SetStopFlag(&f.chart.Aborted);
  auto* curve = AddCurve(f.chart, f.left, f.bottom, &data, 100'000);
  f.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
  data.Open();
  ASSERT_TRUE(f.widget.WaitForCurveLayer(60000));
  f.chart.SetCursorMode(true);
  f.chart.SetCursorCurve(curve);
  f.chart.SetCursorPosition(0, 30'000);
  const double before = f.chart.GetCursorPosition(0);
  const uint8_t state = f.chart.CursorState;
  const double axis_min = f.bottom->Min;

  data.Close();
  const DrawRect plot = f.chart.PlotRegion->Rect();
  const int x = plot.left + plot.Width() / 2;
  const QPoint at(x, f.left->ValueToPixel(std::sin(f.bottom->PixelToValue(x) * 0.01)));
  QTest::mousePress(&f.widget, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_TRUE(f.widget.TaskRunning()) << "the placement waits at the closed gate on the worker";
  EXPECT_EQ(f.widget.GetMouseCursor(), MouseCursor::HourGlass);
  QTest::mouseRelease(&f.widget, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_TRUE(f.widget.TaskRunning()) << "the release that ends the click does not end its search";

  QElapsedTimer handled;
  handled.start();
  QTest::keyClick(&f.widget, Qt::Key_Right);
  QElapsedTimer waited;
  waited.start();
  while (f.widget.TaskRunning() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_FALSE(f.widget.TaskRunning()) << "the search ended without the gate being opened";
  EXPECT_NE(f.bottom->Min, axis_min) << "the key scrolled the chart";
  EXPECT_EQ(f.chart.CursorState, state);
  EXPECT_EQ(f.chart.GetCursorPosition(0), before) << "the ended search left the cursor where it was";
  data.Open();
  ASSERT_TRUE(f.widget.WaitForCurveLayer(60000));
  EXPECT_EQ(f.widget.GetMouseCursor(), MouseCursor::Cross);
}

}  // namespace
}  // namespace qv::chart

namespace qv::chart {
namespace {

// The window's frames are made at its device pixel ratio (the test program runs once more on a screen
// scaled by 1.5): one pixel of the frame is one of the screen's, and a grid line is one of them wide.
TEST(ChartWidgetPicture, FramesAreMadeAtTheWindowsPixelRatio) {
  AxesChart f;
  f.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
  ASSERT_TRUE(f.widget.WaitForCurveLayer(10000));
  const qreal ratio = f.widget.devicePixelRatioF();
  if (const char* scale = std::getenv("QT_SCALE_FACTOR")) {
    EXPECT_EQ(ratio, std::atof(scale)) << "the scaled run";
  }
  const QImage& picture = f.widget.Picture();
  EXPECT_EQ(picture.devicePixelRatio(), ratio);
  EXPECT_EQ(picture.size(), QSize(qCeil(f.widget.width() * ratio), qCeil(f.widget.height() * ratio)));
  const DrawRect plot = f.chart.PlotRegion->Rect();
  const int y = qRound((plot.top + plot.Height() / 3 + 1) * ratio);
  const QRgb grid = qRgb(0, 255, 255);
  for (int k = 1; k + 1 < f.bottom->MajorTickCount(); ++k) {
    const int x = qRound(f.bottom->ValueToPixel(f.bottom->MajorTick(k)) * ratio);
    int across = 0;
    for (int dx = -3; dx <= 3; ++dx) across += picture.pixel(x + dx, y) == grid;
    EXPECT_EQ(across, 1) << "grid line " << k << " at device column " << x;
  }
}

// A paint does not wait for its curve layer on the GUI thread, not even for a quick one: the window
// keeps the frame before until the worker's layer is composed by the event loop, which meanwhile
// handles input.
TEST(ChartWidgetPaint, APaintLeavesItsLayerToTheWorker) {
  test::FunctionSource data(2000, &Sine, 0, 1);
  AxesChart f;
  AddCurve(f.chart, f.left, f.bottom, &data, 2000);
  f.widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.widget));
  ASSERT_TRUE(f.widget.WaitForCurveLayer(10000));
  const QImage before = f.widget.Picture().copy();
  f.bottom->Max = 1000;
  f.chart.Redraw();
  f.widget.repaint();
  EXPECT_TRUE(f.widget.Picture() == before) << "the paint returned before its layer was composed";
  ASSERT_TRUE(f.widget.WaitForCurveLayer(10000));
  EXPECT_FALSE(f.widget.Picture() == before);
  EXPECT_FALSE(f.chart.Outdated);
}

// A menu's shortcut (Alt and its letter, which reaches the application as a shortcut, not as a key
// press), a shortcut of the window and the window's close command end a search on the worker as a key
// does: the cursors stay as they were.
TEST(ChartWidgetSearch, MenuShortcutsAndWindowCommandsEndASearchOnTheWorker) {
  struct Case {
    const char* what;
    std::function<void(QWidget& window)> input;
  };
  const Case cases[] = {
      {"Alt+C opens the Cursor menu", [](QWidget& window) { QTest::keyClick(&window, Qt::Key_C, Qt::AltModifier); }},
      {"Ctrl+P triggers the window's item", [](QWidget& window) { QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier); }},
      {"the window is closed", [](QWidget& window) { window.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::GatedSource data(100'000);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* bar = new QMenuBar(&window);
    QMenu* menu = bar->addMenu("&Cursor");
    menu->addAction("&Statistics");
    layout->setMenuBar(bar);
    int triggered = 0;
    auto* print = new QAction("Print", &window);
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    window.addAction(print);
    QObject::connect(print, &QAction::triggered, [&triggered] { ++triggered; });
    auto* widget = new ChartWidget(&window);
    layout->addWidget(widget);
    TQvChart& chart = widget->Chart();
    auto* left = new TQvChartAxis(chart.LeftAxes);
    auto* bottom = new TQvChartAxis(chart.BottomAxes);
    data.SetStopFlag(&chart.Aborted);
    auto* curve = AddCurve(chart, left, bottom, &data, 100'000);
    window.resize(500, 400);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    data.Open();
    ASSERT_TRUE(widget->WaitForCurveLayer(60000));
    chart.SetCursorMode(true);
    chart.SetCursorCurve(curve);
    chart.SetCursorPosition(0, 30'000);
    const double before = chart.GetCursorPosition(0);

    data.Close();
    const DrawRect plot = chart.PlotRegion->Rect();
    const QPoint at(plot.left + plot.Width() / 2, plot.top + plot.Height() / 2);
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(widget->TaskRunning()) << "the placement waits at the closed gate on the worker";
    widget->setFocus();
    c.input(window);
    QElapsedTimer waited;
    waited.start();
    while (widget->TaskRunning() && waited.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(widget->TaskRunning()) << "the search ended without the gate being opened";
    EXPECT_EQ(chart.GetCursorPosition(0), before);
    if (std::string(c.what).starts_with("Ctrl")) {
      EXPECT_EQ(triggered, 1);
    }
    if (std::string(c.what).starts_with("Alt")) {
      EXPECT_TRUE(menu->isVisible());
    }
    menu->hide();
    data.Open();
  }
}

}  // namespace
}  // namespace qv::chart
