#include "chart/draw/qt/painter_backend.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

namespace qv::chart {
namespace {

QImage ImageAt(int width, int height, int dpi) {
  QImage image(width, height, QImage::Format_RGB32);
  image.setDotsPerMeterX(qRound(dpi / 0.0254));
  image.setDotsPerMeterY(qRound(dpi / 0.0254));
  image.fill(Qt::white);
  return image;
}

// Lengths of the alternating runs of ink and paper along a row, starting with ink.
std::vector<int> Runs(const QImage& image, int y, int from, int to) {
  std::vector<int> runs;
  bool ink = true;
  int length = 0;
  for (int x = from; x < to; ++x) {
    const bool pixel_ink = image.pixel(x, y) != qRgb(255, 255, 255);
    if (pixel_ink == ink) {
      ++length;
    } else {
      runs.push_back(length);
      ink = pixel_ink;
      length = 1;
    }
  }
  runs.push_back(length);
  return runs;
}

TEST(PainterBackend, DashedLineKeepsItsPhysicalLengthsOnAnImage) {
  QImage image = ImageAt(120, 10, 96);
  {
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, image.width(), image.height()}, image.logicalDpiX(), image.logicalDpiY());
    tCanvas canvas;
    canvas.Attach(&backend);
    ASSERT_EQ(canvas.UnitsPerInchX, 96);
    tCanvasPen pen(&canvas);
    pen.SetPen({0, 1, 25, 0});  // 5 mm dash, 1 mm gap, 0.25 mm wide
    pen.MoveTo(0, 5);
    pen.LineTo(115, 5);
  }
  // The dash element is 18 pixels (19 shortened by the pen width) and its end leaves one more pixel;
  // the gap element is 5 (4 lengthened by the width) and loses that pixel: 19 and 4 on the paper,
  // 5 mm and 1 mm at 96 dots per inch.
  const std::vector<int> runs = Runs(image, 5, 0, 115);
  ASSERT_GE(runs.size(), 9u);
  for (size_t i = 0; i + 1 < runs.size(); ++i) EXPECT_EQ(runs[i], i % 2 == 0 ? 19 : 4) << "run " << i;
}

TEST(PainterBackend, OnePixelLinesLeaveOutTheirEndPoint) {
  QImage image = ImageAt(20, 4, 96);
  {
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, 20, 4}, 96, 96);
    backend.MoveTo(2, 1);
    backend.LineTo(10, 1);
    backend.LineTo(10, 1);  // no length: no pixel
    backend.MoveTo(12, 2);  // leftwards: the start pixel is drawn, the end one not
    backend.LineTo(4, 2);
  }
  EXPECT_EQ(Runs(image, 1, 2, 20), (std::vector<int>{8, 10}));
  EXPECT_EQ(Runs(image, 2, 5, 20), (std::vector<int>{8, 7}));
  EXPECT_TRUE(image.pixel(4, 2) == qRgb(255, 255, 255));
}

TEST(PainterBackend, DefaultFaceResolvesToTheMetricCompatibleFont) {
  // The set-up script installs the metric-compatible package; pixel tests rely on this face.
  const QFontInfo info(ToQFont({"Arial", -11, 0, 400}));
  EXPECT_EQ(info.family().toStdString(), "Liberation Sans");
}

TEST(PainterBackend, XorDrawnTwiceRestoresTheImage) {
  QImage image = ImageAt(40, 40, 96);
  {
    QPainter painter(&image);
    painter.fillRect(5, 5, 20, 20, QColor(0, 128, 255));
  }
  const QImage before = image.copy();
  {
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, 40, 40}, 96, 96);
    backend.SetMixMode(MixMode::Xor);
    backend.SelectPen({0x00FFFF00, 3, PS_SOLID});
    for (int pass = 0; pass < 2; ++pass) {
      backend.MoveTo(0, 10);
      backend.LineTo(39, 30);
      backend.Ellipse({8, 8, 30, 30});
    }
  }
  EXPECT_EQ(image, before);
}

// A backend keeps the texts it measured and draws a text shown again from its shaped glyphs: the
// pixels are those of drawing each text afresh, for every font, alignment and turn in between.
TEST(PainterBackend, TextsDrawnAgainGiveThePixelsOfDrawingThemAfresh) {
  const std::vector<std::string> texts = {"12", "-0.5", "Zeit [s]", "\xE4\xF6\xFC \xDF", "s1, s92, s183 [V]"};
  const std::vector<BackendFont> fonts = {{"Arial", -11, 0, 400}, {"Arial", -16, 0, 700}, {"Arial", -13, 0, 400, true, true}};
  const unsigned aligns[] = {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM};
  struct Item {
    BackendFont font;
    unsigned align;
    std::string text;
    QPoint at;
  };
  std::vector<Item> items;
  int y = 20;
  for (const BackendFont& font : fonts) {
    for (const std::string& text : texts) {
      for (int pass = 0; pass < 3; ++pass, y += 22) items.push_back({font, aligns[pass], text, {150 + 7 * pass, y}});
    }
  }
  QImage kept = ImageAt(300, y + 20, 96), fresh = kept.copy();
  int width_before_turn = 0, width_after_turn = 0, height = 0;
  {
    QPainter painter(&kept);
    PainterBackend backend(painter, {0, 0, kept.width(), kept.height()}, 96, 96);
    for (const Item& item : items) {
      backend.SelectFont(item.font);
      backend.SetTextAlign(item.align);
      backend.TextOut(item.at.x(), item.at.y(), item.text);
    }
    // A turned font is the same font: the texts measured before keep their widths.
    backend.SelectFont(fonts[0]);
    backend.TextExtent("Zeit [s]", width_before_turn, height);
    BackendFont turned = fonts[0];
    turned.escapement = 900;
    backend.SelectFont(turned);
    backend.SelectFont(fonts[1]);
    backend.SelectFont(fonts[0]);
    backend.TextExtent("Zeit [s]", width_after_turn, height);
  }
  {
    QPainter painter(&fresh);
    for (const Item& item : items) {
      PainterBackend backend(painter, {0, 0, fresh.width(), fresh.height()}, 96, 96);
      backend.SelectFont(item.font);
      backend.SetTextAlign(item.align);
      backend.TextOut(item.at.x(), item.at.y(), item.text);
    }
  }
  EXPECT_EQ(kept, fresh);
  EXPECT_EQ(width_after_turn, width_before_turn);
  EXPECT_EQ(width_before_turn, QFontMetrics(ToQFont(fonts[0])).horizontalAdvance("Zeit [s]"));
}

}  // namespace
}  // namespace qv::chart
