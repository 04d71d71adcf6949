#include "chart/draw/qt/painter_backend.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QPicture>

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <string>
#include <string_view>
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

// The set-up script installs the metric-compatible package; pixel tests rely on this face. The test
// program runs a second time with a fontconfig file that hints fonts fully (a common desktop
// setting): there the face must be hinted so.
TEST(PainterBackend, DefaultFaceResolvesToTheMetricCompatibleFont) {
  const QFontInfo info(ToQFont({"Arial", -11, 0, 400}));
  EXPECT_EQ(info.family().toStdString(), "Liberation Sans");
  const char* config = std::getenv("FONTCONFIG_FILE");
  if (config == nullptr || !std::string_view(config).ends_with("full_hinting.conf")) return;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial:pixelsize=11"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  int style = -1;
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(FcPatternGetInteger(match, FC_HINT_STYLE, 0, &style), FcResultMatch);
  EXPECT_EQ(style, FC_HINT_FULL);
  FcPatternDestroy(match);
  FcPatternDestroy(pattern);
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

// A one-pixel line on a device with finer pixels than the painter's (a screen scaled by 1.5) is one of
// the device's pixels wide, rows, columns and slopes alike, not a stair of whole painter pixels.
TEST(PainterBackend, OnePixelLinesAtADevicePixelRatioAreOneDevicePixelWide) {
  QImage image(150, 150, QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDevicePixelRatio(1.5);
  {
    QPainter painter(&image);
    PainterBackend backend(painter, {0, 0, 100, 100}, 96, 96);
    backend.MoveTo(10, 20);
    backend.LineTo(90, 20);   // a row
    backend.MoveTo(20, 30);
    backend.LineTo(20, 90);   // a column
    backend.MoveTo(30, 40);
    backend.LineTo(90, 70);   // a gentle slope
  }
  auto ink = [&](int x, int y) { return image.pixel(x, y) != qRgb(255, 255, 255); };
  // Across the row and along the column: one device pixel each.
  for (int x = 20; x < 130; x += 7) {
    int across = 0;
    for (int y = 25; y < 35; ++y) across += ink(x, y);
    EXPECT_EQ(across, 1) << "row, device column " << x;
  }
  for (int y = 50; y < 130; y += 7) {
    int across = 0;
    for (int x = 25; x < 35; ++x) across += ink(x, y);
    EXPECT_EQ(across, 1) << "column, device row " << y;
  }
  // The slope: one device pixel in each device column it passes, every column passed.
  for (int x = 46; x < 134; ++x) {
    int across = 0;
    for (int y = 55; y < 110; ++y) across += ink(x, y);
    EXPECT_EQ(across, 1) << "slope, device column " << x;
  }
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

// Whether two images hold the same pixels, or pixels no colour channel of which differs by more than one
// step: the blend of glyphs that overlap, rendered together into a label, against one after the other.
bool SameOrWithinOneStep(const QImage& a, const QImage& b) {
  if (a == b) return true;
  if (a.size() != b.size() || a.format() != b.format()) return false;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      if (std::abs(qRed(p[x]) - qRed(q[x])) > 1 || std::abs(qGreen(p[x]) - qGreen(q[x])) > 1 ||
          std::abs(qBlue(p[x]) - qBlue(q[x])) > 1 || std::abs(qAlpha(p[x]) - qAlpha(q[x])) > 1)
        return false;
    }
  }
  return true;
}

// Texts are Qt's: their widths and the image's pixels are those of Qt's own text drawing for every
// font, alignment and turn, for texts drawn again (from the label rendered the first time), clipped
// through glyphs and partly outside the image, in XOR and at half opacity, on images with and
// without alpha, and on a device with a pixel ratio of 1.5. Where no label can be used (XOR, half
// opacity, a turn of 45 degrees, the finer device) the bytes are Qt's exactly. The test program also
// runs with the fonts hinted fully.
TEST(PainterBackend, TextsGiveThePixelsOfQtsTextDrawing) {
  std::string title;
  for (int i = 1; i < 10000; i += 91) title += "s" + std::to_string(i) + ", ";
  title += "[V]";
  // Digits and number signs, kerned pairs, accented letters and the euro sign, ligatures, a long
  // title, trailing spaces, nothing.
  const std::vector<std::string> texts = {"-12.5", "0123456789", "AVATAR To Ty Yo. LT", "\xC4rger \xFC \x80 \xDF\xE9",
                                          "ff fi fl ffi", "Zeit [s]  ", title, ""};
  const std::vector<BackendFont> fonts = {{"Arial", -11, 0, 400},
                                          {"Arial", -16, 900, 700},
                                          {"Arial", -13, 2700, 400},
                                          {"Arial", -12, 450, 400},
                                          {"Arial", -13, 0, 400, true, true},
                                          {"Liberation Serif", -15, 0, 700, true},
                                          {"Liberation Mono", -12, 900, 400},
                                          {"Arial", -37, 0, 400}};
  const unsigned aligns[] = {TA_LEFT | TA_TOP, TA_CENTER | TA_BASELINE, TA_RIGHT | TA_BOTTOM};
  enum class Mode { kNormal, kClipped, kXor, kHalfOpaque };
  const QRect cut(130, 120, 220, 150);  // through the glyphs of most texts
  const QColor color(200, 30, 90);
  for (const double ratio : {1.0, 1.5}) {
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
      // The finer device draws texts as Qt does on any device: one format and the plain modes suffice.
      if (ratio != 1.0 && format != QImage::Format_RGB32) continue;
      QImage ours(qRound(400 * ratio), qRound(400 * ratio), format);
      ours.setDevicePixelRatio(ratio);
      QImage qts = ours.copy();
      const QRgb paper = format == QImage::Format_RGB32 ? 0xffe0f0d0 : 0x80402060;
      QPainter ours_painter(&ours), qts_painter(&qts);
      PainterBackend backend(ours_painter, {0, 0, 400, 400}, 96, 96);
      backend.SetTextColor(static_cast<RgbColor>(color.red() | color.green() << 8 | color.blue() << 16));
      int reused = 0;
      for (const Mode mode : {Mode::kNormal, Mode::kClipped, Mode::kXor, Mode::kHalfOpaque}) {
        if (ratio != 1.0 && (mode == Mode::kXor || mode == Mode::kHalfOpaque)) continue;
        for (const BackendFont& font : fonts) {
          backend.SelectFont(font);
          for (const std::string& text : texts) {
            for (int pass = 0; pass < 3; ++pass) {
              // The backend's owner draws the paper on its painter: the backend sets its clip again.
              for (QPainter* painter : {&backend.Painter(), &qts_painter}) {
                painter->setOpacity(1);
                painter->setCompositionMode(QPainter::CompositionMode_Source);
                painter->setClipping(false);
                painter->fillRect(QRect(0, 0, 400, 400), QColor::fromRgba(paper));
              }
              if (mode == Mode::kClipped) {
                backend.SetClipRect({cut.left(), cut.top(), cut.right() + 1, cut.bottom() + 1});
                qts_painter.setClipRect(cut);
              } else {
                backend.ClearClip();
              }
              backend.SetMixMode(mode == Mode::kXor ? MixMode::Xor : MixMode::Copy);
              qts_painter.setCompositionMode(mode == Mode::kXor ? QPainter::RasterOp_SourceXorDestination
                                                                : QPainter::CompositionMode_SourceOver);
              for (QPainter* painter : {&ours_painter, &qts_painter}) {
                painter->setOpacity(mode == Mode::kHalfOpaque ? 0.5 : 1);
              }
              // Near the middle, and partly outside the image on the last pass.
              const QPoint at = pass == 2 ? QPoint(385, 8) : QPoint(200 + 7 * pass, 200 + 5 * pass);
              const int before = backend.LabelsReused();
              backend.SetTextAlign(aligns[pass]);
              backend.TextOut(at.x(), at.y(), text);
              reused += backend.LabelsReused() - before;
              int width = 0, height = 0;
              backend.TextExtent(text, width, height);
              backend.Painter();
              const int advance = DrawWithQt(qts_painter, font, aligns[pass], text, at, color);
              const std::string what = text.substr(0, 20) + " / " + font.face + " " + std::to_string(font.height) +
                                       " turned " + std::to_string(font.escapement) + " / pass " +
                                       std::to_string(pass) + " / mode " + std::to_string(static_cast<int>(mode)) +
                                       " / format " + std::to_string(format) + " / ratio " + std::to_string(ratio);
              EXPECT_EQ(width, advance) << what;
              const bool labels_possible = ratio == 1.0 && font.escapement % 900 == 0 &&
                                           (mode == Mode::kNormal || mode == Mode::kClipped);
              if (labels_possible) {
                ASSERT_TRUE(SameOrWithinOneStep(ours, qts)) << what;
              } else {
                ASSERT_TRUE(ours == qts) << what;
              }
            }
          }
        }
      }
      // Plain texts drawn again come from their labels on an image of the painter's own pixels.
      if (ratio == 1.0) {
        EXPECT_GT(reused, 100) << "format " << format;
      }
      if (ratio != 1.0) {
        EXPECT_EQ(reused, 0) << "format " << format;
      }
    }
  }
}

}  // namespace
}  // namespace qv::chart
