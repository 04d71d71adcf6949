#include "chart/qt/slot_header_widget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <string>

#include "chart/core/chart_keys.h"

namespace qv::chart {
namespace {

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
  const QImage picture = header.grab().toImage();
  const DrawRect cell = header.Control().CellRect(header.Control().SelectedIndex() - header.Control().FirstShown());
  EXPECT_EQ(picture.pixel(cell.right - 2, cell.bottom - 2), qRgb(255, 255, 230)) << "selected cell colour";
  EXPECT_EQ(picture.pixel(cell.left - 1, cell.top - 1), qRgb(0, 0, 0)) << "selection frame";
  int ink = 0;
  for (int x = cell.left; x < cell.left + 30; ++x) {
    for (int y = cell.top; y < cell.top + header.Control().Metrics().height; ++y) {
      ink += picture.pixel(x, y) != qRgb(255, 255, 230);
    }
  }
  EXPECT_GT(ink, 10) << "the title is written";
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
