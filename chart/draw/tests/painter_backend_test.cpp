#include "chart/draw/qt/painter_backend.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPicture>
#include <QTextLayout>

#include <string>
#include <vector>

#include "platform/windows_1252.h"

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

// One-pixel lines go to an image as rows and columns of pixels, to other devices as lines: both give
// the same pixels, in every direction and slope, clipped (by the backend, again to the same clip, or
// by the painter's owner), in XOR mode and for pens changed between, on images with and without alpha.
TEST(PainterBackend, OnePixelLinesOnAnImageGiveThePixelsOfTheLinesOnOtherDevices) {
  auto draw = [](QPaintDevice& device, bool owner_clips) {
    QPainter painter(&device);
    if (owner_clips) painter.setClipRect(5, 20, 60, 50);
    PainterBackend backend(painter, {0, 0, 80, 80}, 96, 96);
    uint32_t state = 7;
    auto next = [&state](int range) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int>((state >> 8) % static_cast<uint32_t>(range));
    };
    for (int part = 0; part < 5; ++part) {
      backend.SelectPen({static_cast<RgbColor>(0x3F1F00 + part * 0x302010), 1, PS_SOLID});
      if (part == 1 || part == 2) backend.SetClipRect({10, 15, 60, 50});
      if (part == 3) backend.ClearClip();
      if (part == 4) backend.SetMixMode(MixMode::Xor);
      backend.MoveTo(next(80), next(80));
      for (int i = 0; i < 40; ++i) {
        if (i % 7 == 0) backend.MoveTo(next(80), next(80));
        // Rows, columns and slopes of every kind, some leaving the device.
        const int kind = next(3);
        const int x = kind == 1 ? 40 : next(100) - 10, y = kind == 2 ? 40 : next(100) - 10;
        backend.LineTo(x, y);
      }
    }
  };
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    for (const bool owner_clips : {false, true}) {
      QImage ours = ImageAt(80, 80, 96).convertToFormat(format);
      draw(ours, owner_clips);
      QPicture picture;
      draw(picture, owner_clips);
      QImage lines = ImageAt(80, 80, 96).convertToFormat(format);
      {
        QPainter painter(&lines);
        painter.drawPicture(0, 0, picture);
      }
      EXPECT_TRUE(ours == lines) << format << " " << owner_clips;
      EXPECT_NE(ours, ImageAt(80, 80, 96).convertToFormat(format));
    }
  }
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

// Draws the text with Qt's own text drawing, placed as the backend places it; gives its advance.
int DrawWithQt(QPainter& painter, const BackendFont& backend_font, unsigned align, const std::string& text, QPoint at,
               QColor color = Qt::black) {
  const QFont font = ToQFont(backend_font);
  const QFontMetrics metrics(font);
  const QString string = QString::fromStdString(Utf8FromWindows1252(text));
  const int advance = metrics.horizontalAdvance(string);
  const int dx = (align & TA_CENTER) == TA_CENTER ? -advance / 2 : (align & TA_RIGHT) ? -advance : 0;
  const int dy = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -metrics.descent() : metrics.ascent();
  painter.save();
  painter.setFont(font);
  painter.setPen(color);
  painter.translate(at);
  painter.rotate(-backend_font.escapement / 10.0);
  painter.drawText(QPoint(dx, dy), string);
  painter.restore();
  return advance;
}

// A backend shapes each text once and draws it from its glyphs: the pixels and widths are those of
// Qt's own text drawing, for every font, alignment and turn, and for texts drawn again.
TEST(PainterBackend, TextsDrawnFromTheirGlyphsGiveThePixelsOfQtsTextDrawing) {
  std::string title;
  for (int i = 1; i < 10000; i += 91) title += "s" + std::to_string(i) + ", ";
  title += "[V]";
  const std::vector<std::string> texts = {"12", "-0.5", "Zeit [s]  ", "\xE4\xF6\xFC \xDF", title};
  const std::vector<BackendFont> fonts = {{"Arial", -11, 0, 400}, {"Arial", -16, 900, 700}, {"Arial", -13, -900, 400},
                                          {"Arial", -12, 450, 400}, {"Arial", -13, 0, 400, true, true}};
  const unsigned aligns[] = {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM};
  struct Item {
    BackendFont font;
    unsigned align;
    std::string text;
    QPoint at;
  };
  std::vector<Item> items;
  for (const BackendFont& font : fonts) {
    for (const std::string& text : texts) {
      for (int pass = 0; pass < 3; ++pass) items.push_back({font, aligns[pass], text, {300 + 7 * pass, 300 + 5 * pass}});
    }
  }
  QImage ours = ImageAt(600, 600, 96), qts = ours.copy();
  QPainter ours_painter(&ours), qts_painter(&qts);
  PainterBackend backend(ours_painter, {0, 0, ours.width(), ours.height()}, 96, 96);
  for (const Item& item : items) {
    ours_painter.fillRect(ours.rect(), Qt::white);
    qts_painter.fillRect(qts.rect(), Qt::white);
    backend.SelectFont(item.font);
    backend.SetTextAlign(item.align);
    backend.TextOut(item.at.x(), item.at.y(), item.text);
    int width = 0, height = 0;
    backend.TextExtent(item.text, width, height);
    backend.Painter();
    const int advance = DrawWithQt(qts_painter, item.font, item.align, item.text, item.at);
    EXPECT_EQ(width, advance) << item.text.substr(0, 20) << " " << item.font.height << " " << item.font.escapement;
    EXPECT_TRUE(ours == qts) << item.text.substr(0, 20) << " " << item.font.height << " " << item.font.escapement << " "
                             << item.align;
  }
}

// Texts whose characters and pairs of characters earlier texts in the font showed are laid out
// without shaping; numbers learn every pair of their characters at once. Kerned pairs, accented
// letters and turned text keep the glyphs and positions of Qt's text drawing; texts with a pair not
// seen, a ligature or no character are shaped.
TEST(PainterBackend, TextsLaidOutFromShapesSeenBeforeGiveThePixelsOfQtsTextDrawing) {
  struct Case {
    std::string text;
    int shapings;  // by Qt, for this text
  };
  const std::vector<Case> cases = {
      {"AVATAR To Ty Yo. LT", 1},
      {"\xC4rger \xFC \x80 \xDF\xE9 WAVE", 1},
      {"TAVAR", 0},        // pairs of the first text, A-V kerned
      {"To. Yo", 0},
      {"\xDF\xE9 \x80 \xFC", 0},
      {"-12.5", 1},        // every pair of the characters of numbers at once
      {"11", 0},           // a kerned pair
      {"-0,25", 0},
      {"1007.125", 0},
      {"AVX", 1},          // X not seen
      {"TAVX", 0},         // learnt from the text before
      {"ff fi fl ffi", 1},
      {"fi ffi", -1},      // a font's ligatures are not learnt
      {"", 1},
      {"12 To", 0},        // numbers beside spaces, and pairs of letters
      {"12 V", 1},         // V after a space not seen
  };
  const std::vector<BackendFont> fonts = {{"Arial", -11, 0, 400}, {"Liberation Serif", -15, 0, 700, true},
                                          {"Liberation Mono", -12, 900, 400}, {"Arial", -13, 450, 400}};
  QImage ours = ImageAt(400, 400, 96), qts = ours.copy();
  QPainter ours_painter(&ours), qts_painter(&qts);
  PainterBackend backend(ours_painter, {0, 0, ours.width(), ours.height()}, 96, 96);
  for (const BackendFont& font : fonts) {
    QTextLayout fi(QStringLiteral("fi"), ToQFont(font));
    fi.beginLayout();
    fi.createLine();
    fi.endLayout();
    const bool ligatures = fi.glyphRuns().front().glyphIndexes().size() == 1;
    backend.SelectFont(font);
    backend.SetTextAlign(TA_CENTER | TA_BASELINE);
    for (Case c : cases) {
      if (c.shapings < 0) c.shapings = ligatures ? 1 : 0;
      ours_painter.fillRect(ours.rect(), Qt::white);
      qts_painter.fillRect(qts.rect(), Qt::white);
      const int before = backend.ShapedTexts();
      int width = 0, height = 0;
      backend.TextExtent(c.text, width, height);
      backend.TextOut(200, 200, c.text);
      backend.Painter();
      EXPECT_EQ(backend.ShapedTexts() - before, c.shapings) << c.text << " " << font.face;
      const int advance = DrawWithQt(qts_painter, font, TA_CENTER | TA_BASELINE, c.text, {200, 200});
      EXPECT_EQ(width, advance) << c.text << " " << font.face;
      EXPECT_TRUE(ours == qts) << c.text << " " << font.face << " " << font.escapement;
    }
  }
}

// Plain texts on images of 32-bit pixels are drawn from stamps of the glyphs Qt drew before: the image's
// bytes are those of Qt's text drawing in every font, upright and turned, at whole and fractional
// positions, clipped through glyphs and partly outside the image. Where stamps could not give Qt's
// pixels (a position off the 1/64 pixel grid or left of the image, a turn of 45 degrees, XOR, a
// painter's opacity) Qt draws the text.
TEST(PainterBackend, TextsDrawnFromGlyphStampsGiveTheBytesOfQtsTextDrawing) {
  const std::vector<std::string> texts = {"0123456789", "-12.5 AVATAR To", "\xC4rger \xE9\xDF \x80", "ffi office fl", ""};
  struct Font {
    BackendFont font;
    bool stamped;  // else filled as outlines by Qt
  };
  const std::vector<Font> fonts = {{{"Arial", -11, 0, 400}, true},
                                   {{"Liberation Serif", -15, 0, 700, true}, true},
                                   {{"Liberation Mono", -12, 0, 400}, true},
                                   {{"Arial", -37, 0, 400}, true},
                                   {{"Liberation Serif", -60, 0, 400, true}, false}};
  enum class Mode { kNormal, kXor, kHalfOpaque };
  struct Place {
    const char* what;
    int escapement;
    QPointF shift;  // the painter's world transform
    QPoint at;
    unsigned align;
    Mode mode;
    bool stamped;
  };
  const std::vector<Place> places = {
      {"upright", 0, {0, 0}, {30, 60}, TA_LEFT | TA_BASELINE, Mode::kNormal, true},
      {"turned by 90, fractional", 900, {19 / 64.0, 0.5}, {60, 190}, TA_CENTER | TA_BASELINE, Mode::kNormal, true},
      {"turned by 270", 2700, {0, 0}, {150, 10}, TA_LEFT | TA_TOP, Mode::kNormal, true},
      {"partly outside, fractional", 0, {0.5, 0.25}, {170, 165}, TA_LEFT | TA_TOP, Mode::kNormal, true},
      {"off the grid", 0, {0.3, 0}, {30, 100}, TA_LEFT | TA_BASELINE, Mode::kNormal, false},
      {"partly left of the image", 0, {0, 0}, {-3, 100}, TA_LEFT | TA_BASELINE, Mode::kNormal, true},
      {"turned, partly above the image", 900, {0, 0}, {120, 70}, TA_LEFT | TA_BASELINE, Mode::kNormal, true},
      {"turned by 45", 450, {0, 0}, {100, 150}, TA_LEFT | TA_BASELINE, Mode::kNormal, false},
      {"XOR", 0, {0, 0}, {30, 100}, TA_LEFT | TA_BASELINE, Mode::kXor, false},
      {"half opaque", 0, {0, 0}, {30, 100}, TA_LEFT | TA_BASELINE, Mode::kHalfOpaque, false},
  };
  const QRect cut(45, 52, 140, 120);  // through glyphs of most places
  const QColor color(200, 30, 90);
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    QImage ours(260, 200, format);
    ours.fill(format == QImage::Format_RGB32 ? 0xffe0f0d0 : 0x80402060);
    QImage qts = ours.copy();
    const QImage paper = ours.copy();
    QPainter ours_painter(&ours), qts_painter(&qts);
    PainterBackend backend(ours_painter, {0, 0, ours.width(), ours.height()}, 96, 96);
    backend.SetTextColor(static_cast<RgbColor>(color.red() | color.green() << 8 | color.blue() << 16));
    for (const bool clipped : {false, true}) {
      for (const Font& font_case : fonts) {
        for (const Place& place : places) {
          BackendFont font = font_case.font;
          font.escapement = place.escapement;
          backend.SelectFont(font);
          backend.SetTextAlign(place.align);
          for (const std::string& text : texts) {
            // The backend's owner draws the paper on its painter: the backend sets its clip again.
            for (QPainter* painter : {&backend.Painter(), &qts_painter}) {
              painter->resetTransform();
              painter->setOpacity(1);
              painter->setCompositionMode(QPainter::CompositionMode_Source);
              painter->setClipping(false);
              painter->drawImage(0, 0, paper);
            }
            if (clipped) {
              backend.SetClipRect({cut.left(), cut.top(), cut.right() + 1, cut.bottom() + 1});
              qts_painter.setClipRect(cut);
            } else {
              backend.ClearClip();
            }
            backend.SetMixMode(place.mode == Mode::kXor ? MixMode::Xor : MixMode::Copy);
            qts_painter.setCompositionMode(place.mode == Mode::kXor ? QPainter::RasterOp_SourceXorDestination
                                                                     : QPainter::CompositionMode_SourceOver);
            for (QPainter* painter : {&ours_painter, &qts_painter}) {
              painter->setWorldTransform(QTransform::fromTranslate(place.shift.x(), place.shift.y()));
              painter->setOpacity(place.mode == Mode::kHalfOpaque ? 0.5 : 1);
            }
            const int before = backend.StampedGlyphs();
            backend.TextOut(place.at.x(), place.at.y(), text);
            DrawWithQt(qts_painter, font, place.align, text, place.at, color);
            const std::string what = text + " / " + font.face + " " + std::to_string(font.height) + " / " + place.what +
                                     (clipped ? " / clipped" : "") + " / format " + std::to_string(format);
            EXPECT_EQ(backend.StampedGlyphs() > before, font_case.stamped && place.stamped && !text.empty()) << what;
            ASSERT_TRUE(ours == qts) << what;
          }
        }
      }
    }
    // Glyphs too large for a stamp's drawing stay with Qt, with the text they are in.
    backend.Painter().resetTransform();
    backend.Painter().setOpacity(1);
    backend.ClearClip();
    backend.SetMixMode(MixMode::Copy);
    qts_painter.resetTransform();
    qts_painter.setOpacity(1);
    qts_painter.setClipping(false);
    qts_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const BackendFont huge{"Arial", -700, 0, 400};
    backend.SelectFont(huge);
    backend.SetTextAlign(TA_LEFT | TA_BASELINE);
    const int before = backend.StampedGlyphs();
    backend.TextOut(10, 190, "1W");
    DrawWithQt(qts_painter, huge, TA_LEFT | TA_BASELINE, "1W", {10, 190}, color);
    EXPECT_EQ(backend.StampedGlyphs(), before);
    EXPECT_TRUE(ours == qts) << "format " << format;
  }
}

}  // namespace
}  // namespace qv::chart
