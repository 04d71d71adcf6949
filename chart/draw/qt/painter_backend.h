// The drawing backend on a QPainter: widgets, images, previews, printers and PDF files. Lines keep the
// platform convention of the original drawing layer: a one-pixel line stops before its end point, so
// a polyline draws every pixel once and a dash ends where its length says.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QLine>
#include <QList>
#include <QPen>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QTransform>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chart/draw/canvas.h"
#include "chart/draw/draw_backend.h"

class QPainter;

namespace qv::chart {

class PainterBackend : public DrawBackend {
 public:
  // device: the area the painter draws on, in pixels; dpi: its logical pixels per inch.
  PainterBackend(QPainter& painter, DrawRect device, int dpi_x, int dpi_y);
  ~PainterBackend() override;
  PainterBackend(const PainterBackend&) = delete;
  PainterBackend& operator=(const PainterBackend&) = delete;

  int LogPixelsX() const override { return dpi_x_; }
  int LogPixelsY() const override { return dpi_y_; }
  DrawRect DeviceRect() const override { return device_; }
  DrawRect ClipBox() const override;
  void SelectPen(const BackendPen& pen) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Ellipse(const DrawRect& box) override;
  void FillRect(const DrawRect& rect, RgbColor color) override;
  void Rectangle(const DrawRect& rect, RgbColor fill) override;
  void SelectFont(const BackendFont& font) override;
  TextMetrics GetTextMetrics() const override;
  void SetTextColor(RgbColor color) override;
  void SetTextAlign(unsigned flags) override { align_ = flags; }
  void TextOut(int x, int y, std::string_view text) override;
  bool TextExtent(std::string_view text, int& width, int& height) override;
  void SetClipRect(const DrawRect& rect) override;
  void ClearClip() override;
  void SetMixMode(MixMode mode) override;

  // The painter, with every line drawn so far on it.
  QPainter& Painter();
  // How many texts went through Qt's shaping: the others were laid out from the shapes of texts
  // before them in the same font.
  int ShapedTexts() const { return shaped_texts_; }
  // How many glyphs were drawn from the stamps of glyphs Qt drew before, not by Qt.
  int StampedGlyphs() const { return stamped_glyphs_; }

 private:
  // Lines are collected and drawn together: one call for a polyline of many segments.
  void Flush();
  // Gives the painter the selected pen back after texts were drawn with their colour.
  void UseLinePen();
  // Gives the painter the text colour's pen.
  void UseTextPen();
  void AddThinLine(QPoint from, QPoint to);
  // Fills the runs of one-pixel lines straight into the pixels of an image with 32-bit pixels, as
  // the raster engine fills an opaque colour: false where that does not hold (other pixels, a
  // transform, a clip not the backend's, XOR or translucent drawing).
  bool FillRunsInImage();
  // A text as Qt takes it, with its width in the selected font and its shaped glyphs: scales repeat
  // the same labels on many axes and measure each one before drawing it, and long axis titles cost
  // most in shaping, so each text is measured once per font, and laid out from the shapes of the
  // texts before it where those show all of its characters and pairs (`KnownShapes`).
  struct MeasuredText {
    QString string;  // for drawText, when not plain
    int width = 0;
    bool plain = false;  // one line without decoration: drawn from its glyphs
    QList<QGlyphRun> glyphs;
    double ascent = 0;
  };
  MeasuredText& Measured(std::string_view text);
  // Draws the glyphs of a plain text placed at `origin` under the world transform `world` into the
  // pixels of an image with 32-bit pixels, each from the stamp of its coverage Qt drew once, blended
  // as the raster engine blends a glyph; glyphs without a stamp (left of or above the image, colour
  // glyphs) are drawn by Qt one by one, glyphs outside the image or clip not at all. False, drawing
  // nothing, where that does not hold for the text (other pixels, devices, transforms, colours or
  // sizes, positions off the 1/64 pixel grid).
  bool StampText(const MeasuredText& text, QPointF origin, const QTransform& world);
  void Shape(std::string_view bytes, MeasuredText& text);
  // Shapes a text of one line: false when Qt lays out no line.
  bool ShapeLine(const QString& string, QList<QGlyphRun>& glyphs, double& advance, double& ascent);
  // Shapes every pair of the characters of numbers once, for a text of only these: false when that was
  // done before or the text has other characters.
  bool LearnNumbers(std::string_view bytes);
  class KnownShapes;

  QPainter& painter_;
  std::vector<QLine> lines_;
  std::vector<QRect> rects_;
  bool thin_solid_ = true;
  DrawRect device_;
  int dpi_x_, dpi_y_;
  std::unique_ptr<KnownShapes> known_;  // of the selected font
  int shaped_texts_ = 0;
  int stamped_glyphs_ = 0;
  QPoint current_;
  QFont font_;
  BackendFont request_;
  bool has_font_ = false;
  bool painter_font_ = false;  // the painter has `font_`
  QPen line_pen_;
  bool text_pen_ = false;  // the painter's pen is the text colour, not `line_pen_`
  QColor painter_text_color_;
  QFontMetrics metrics_{QFont()};
  int ascent_ = 0, descent_ = 0;
  TextMetrics text_metrics_;
  // Looked up by the text's bytes, without a string made for each lookup.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, MeasuredText, TextHash, std::equal_to<>> measured_;
  int escapement_ = 0;
  QColor text_color_ = Qt::black;
  unsigned align_ = 0;
  bool clipped_ = false;
  bool clip_known_ = true;  // the painter clips to `clip_` when `clipped_`, else not at all
  bool clip_in_pixels_ = true;  // `clip_` was set without a world transform: it is in the device's pixels
  DrawRect clip_;
};

QColor ToQColor(RgbColor color);
QFont ToQFont(const BackendFont& font);

// The font dialog's QFont and colour to and from the chart's font description.
void FontDataFromTFont(tFontData& data, const QFont& font, QColor color);
void FontDataToTFont(QFont& font, QColor& color, const tFontData& data);

}  // namespace qv::chart
