// The drawing backend on a QPainter: widgets, images, previews, printers and PDF files. Lines keep the
// platform convention of the original drawing layer: a one-pixel line stops before its end point, so
// a polyline draws every pixel once and a dash ends where its length says. Texts are Qt's: measured
// once per font and text, drawn by the painter, and on raster devices kept as rendered labels that
// later paints draw again as images.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLine>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chart/draw/canvas.h"
#include "chart/draw/draw_backend.h"

class QPainter;

namespace qv::chart {

class PainterBackend : public DrawBackend {
 public:
  struct ShapedText;
  // device: the area the painter draws on, in the painter's (logical) pixels; dpi: its logical pixels
  // per inch. A painter on a device with a pixel ratio draws at the device's own pixels.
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
  // How many texts were drawn from labels rendered before.
  int LabelsReused() const { return labels_reused_; }

  // A curve of millions of lines goes to the painter in batches of this many: the pending lines stay
  // few, and a wide pen's strokes are filled a batch at a time (the same pixels: each line is a shape
  // of its own). Lines drawn in XOR or with a dashed pen wait for the whole, where a pixel of two
  // lines is drawn once and the dashes go on from line to line.
  static constexpr size_t kLinesPerBatch = 2048;

 private:
  // A font with its metrics and the texts shaped in it, which the thread keeps across paints.
  struct ShapedTexts;
  static std::shared_ptr<ShapedTexts> ShapedTextsOf(const BackendFont& font);
  struct Font {
    BackendFont request;  // upright: the painter turns texts
    QFont font;
    QFontMetrics metrics;
    TextMetrics text_metrics;
    std::shared_ptr<ShapedTexts> texts;
  };

  // Lines are collected and drawn together: one call for a polyline of many segments.
  void Flush();
  // Gives the painter the selected pen back after texts were drawn with their colour.
  void UseLinePen();
  // Gives the painter the text colour's pen.
  void UseTextPen();
  // Adds the rows or columns of pixels that a one-pixel line covers to `runs_`.
  void AddRuns(QPoint from, QPoint to);
  ShapedText& Shaped(std::string_view text);
  // Draws the text with its baseline starting at (x, y) from a label rendered by Qt before, or renders
  // and keeps it first; false, drawing nothing, where a label would not give the pixels of the painter's
  // own text drawing (other devices, transforms, turns, modes or colours).
  bool DrawLabel(int x, int y, std::string_view text, const ShapedText& shaped);

  QPainter& painter_;
  DrawRect device_;
  int dpi_x_, dpi_y_;
  std::vector<QLine> segments_;
  std::vector<QLine> runs_;
  std::vector<QRect> rects_;
  bool thin_solid_ = true;
  bool xor_ = false;
  QPoint current_;
  std::vector<std::unique_ptr<Font>> fonts_;
  Font* font_ = nullptr;
  bool painter_font_ = false;  // the painter has the selected font
  QPen line_pen_;
  bool text_pen_ = false;  // the painter's pen is the text colour, not `line_pen_`
  QColor painter_text_color_;
  int escapement_ = 0;
  QColor text_color_ = Qt::black;
  unsigned align_ = 0;
  bool clipped_ = false;
  bool clip_known_ = true;  // the painter clips to `clip_` when `clipped_`, else not at all
  DrawRect clip_;
  int labels_reused_ = 0;
};

QColor ToQColor(RgbColor color);
QFont ToQFont(const BackendFont& font);

// The font dialog's QFont and colour to and from the chart's font description.
void FontDataFromTFont(tFontData& data, const QFont& font, QColor color);
void FontDataToTFont(QFont& font, QColor& color, const tFontData& data);

}  // namespace qv::chart
