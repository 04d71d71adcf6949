#include "chart/qt/slot_header_widget.h"

#include <gtest/gtest.h>

#include <QtMath>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <string>

#include "chart/core/chart_keys.h"

namespace qv::chart {
namespace {

// The picture is read in device pixels: as the screen shows it (at whatever scale the test runs),
// and drawn at a device pixel ratio of 1.5, where the selection frame must stay whole around the
// cell and the cell's colour reach its edges.
TEST(SlotHeaderWidget, TabSelectsAndTheSelectedCellIsFramedAndLightYellow) {
  SlotHeaderWidget header;
  header.resize(200, 50);
  for (const char* title : {"Speed", "Torque", "Rpm"}) (new TQvChartSlot(&header.Control()))->Title = title;
  header.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&header));
  header.setFocus();
  QTest::keyClick(&header, Qt::Key_Tab);
  EXPECT_EQ(header.Control().SelectedIndex(), 2);
  QTest::keyClick(&header, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(header.Control().SelectedIndex(), 1);
  const DrawRect cell = header.Control().CellRect(header.Control().SelectedIndex() - header.Control().FirstShown());
  QImage at_one_and_a_half(qCeil(header.width() * 1.5), qCeil(header.height() * 1.5), QImage::Format_RGB32);
  at_one_and_a_half.setDevicePixelRatio(1.5);
  at_one_and_a_half.fill(Qt::white);
  header.render(&at_one_and_a_half);
  const QImage pictures[] = {header.grab().toImage(), at_one_and_a_half};
  for (const QImage& picture : pictures) {
    const qreal ratio = picture.devicePixelRatio();
    SCOPED_TRACE(ratio);
    // The device pixels wholly inside logical pixel columns [from, to) and rows likewise.
    auto first = [ratio](int logical) { return static_cast<int>(std::ceil(logical * ratio)); };
    auto end = [ratio](int logical) { return static_cast<int>(std::floor(logical * ratio)); };
    const QRgb light_yellow = qRgb(255, 255, 230), black = qRgb(0, 0, 0);
    EXPECT_EQ(picture.pixel(end(cell.right) - 2, end(cell.bottom) - 2), light_yellow) << "selected cell colour";
    // The frame: the logical pixel row above the cell and the column left of it, whole.
    int gaps = 0;
    for (int x = first(cell.left - 1); x < end(cell.right + 1); ++x) {
      for (int y = first(cell.top - 1); y < end(cell.top); ++y) gaps += picture.pixel(x, y) != black;
    }
    for (int y = first(cell.top - 1); y < end(cell.bottom + 1); ++y) {
      for (int x = first(cell.left - 1); x < end(cell.left); ++x) gaps += picture.pixel(x, y) != black;
    }
    EXPECT_EQ(gaps, 0) << "selection frame";
    // The sunken frame of a cell not selected: its dark inner line above and left of it, whole.
    const DrawRect other = header.Control().CellRect(0);
    gaps = 0;
    for (int x = first(other.left - 1); x < end(other.right); ++x) {
      for (int y = first(other.top - 1); y < end(other.top); ++y) gaps += picture.pixel(x, y) != black;
    }
    for (int y = first(other.top - 1); y < end(other.bottom); ++y) {
      for (int x = first(other.left - 1); x < end(other.left); ++x) gaps += picture.pixel(x, y) != black;
    }
    EXPECT_EQ(gaps, 0) << "sunken cell frame";
    int ink = 0;
    for (int x = first(cell.left); x < end(cell.left + 30); ++x) {
      for (int y = first(cell.top); y < end(cell.top + header.Control().Metrics().height); ++y) {
        ink += picture.pixel(x, y) != light_yellow;
      }
    }
    EXPECT_GT(ink, 10) << "the title is written";
  }
}

// Rows for every slot of a few slots; for thousands of slots at most half the screen, the shown
// range holding what fits and following the selection.
TEST(SlotHeaderWidget, GrowsToItsRowsUpToHalfTheScreen) {
  SlotHeaderWidget header;
  header.resize(200, 50);
  for (int i = 0; i < 5; ++i) (new TQvChartSlot(&header.Control()))->Title = "S" + std::to_string(i);
  header.Control().UpdateLayout();
  const int lines = (5 + header.Control().Columns - 1) / header.Control().Columns;
  EXPECT_EQ(header.height(), lines * header.Control().StepY() + header.Control().Border);
  for (int i = 5; i < 10000; ++i) (new TQvChartSlot(&header.Control()))->Title = "S" + std::to_string(i);
  header.Control().UpdateLayout();
  const int half = header.screen()->availableGeometry().height() / 2;
  EXPECT_EQ(header.height(), half);
  EXPECT_LT(header.Control().EndShown() - header.Control().FirstShown(), 10000);
  header.Control().SetSelectedIndex(9999);
  EXPECT_EQ(header.Control().EndShown(), 10000);
}

TEST(LegendWidget, PenSampleIsTenMillimetresOnA600DpiReport) {
  TQvChart chart;
  auto* curve = new TQvChartCurve(&chart);
  curve->Pen.Width = -1;
  LegendWidget legend;
  EXPECT_FALSE(legend.isVisible());
  legend.SetChart(&chart);
  QImage report(600, 200, QImage::Format_RGB32);
  report.fill(Qt::white);
  {
    QPainter painter(&report);
    legend.paintTo(painter, QRect(20, 10, 560, 180), 600);
  }
  int row = -1;
  for (int y = 10; y < 190 && row < 0; ++y) {
    if (report.pixel(21, y) == qRgb(255, 0, 0)) row = y;
  }
  ASSERT_GE(row, 0);
  int length = 0;
  while (report.pixel(20 + length, row) == qRgb(255, 0, 0)) ++length;
  EXPECT_EQ(length, 236);
}

}  // namespace
}  // namespace qv::chart
