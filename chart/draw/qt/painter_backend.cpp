#include "chart/draw/qt/painter_backend.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/windows_1252.h"

namespace qv::chart {

namespace {

QString ToQString(std::string_view text) { return QString::fromStdString(Utf8FromWindows1252(text)); }

Qt::PenStyle ToQtStyle(int style) {
  switch (style) {
    case PS_DASH: return Qt::DashLine;
    case PS_DOT: return Qt::DotLine;
    case PS_DASHDOT: return Qt::DashDotLine;
    case PS_DASHDOTDOT: return Qt::DashDotDotLine;
    case PS_NULL: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

// A value of the shaping's fixed-point grid (1/64 pixel) as a whole number of its steps.
bool Sixtyfourths(double value, int64_t& steps) {
  const double scaled = value * 64;
  if (!(std::fabs(scaled) < 1e12) || scaled != std::floor(scaled)) return false;
  steps = static_cast<int64_t>(scaled);
  return true;
}

// Characters that map to one code point drawn as a glyph: not controls, not the undefined bytes, not
// the soft hyphen (drawn only where a line breaks).
bool Learnable(unsigned char byte) {
  switch (byte) {
    case 0x7F: case 0x81: case 0x8D: case 0x8F: case 0x90: case 0x9D: case 0xAD: return false;
    default: return byte >= 0x20;
  }
}

}  // namespace

// What shaping the selected font's texts has shown, to lay out later texts without shaping them.
// Texts shaped into one run of one glyph per character (Latin text without ligatures) teach each
// character's glyph and, for each pair of characters seen side by side, the distance from the first
// one's glyph to the second's: its advance with the pair's kerning. A text whose characters and pairs
// were all seen is laid out from these at the positions its shaping gives, its last character with
// its own advance as at the end of every text seen. A character or pair seen with two shapes is not
// used again, and a text whose end differs from its last glyph's advance stops the table.
class PainterBackend::KnownShapes {
 public:
  explicit KnownShapes(const QFont& font) : qfont_(font) { glyph_.fill(kUnknown); }

  void Learn(std::string_view bytes, const QGlyphRun& run, double width, double ascent) {
    const qsizetype n = static_cast<qsizetype>(bytes.size());
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    if (broken_ || n == 0 || glyphs.size() != n || positions.size() != n || run.flags() != QGlyphRun::GlyphRunFlags())
      return;
    // Only the font's own glyphs: which font stands in for a character it lacks depends on the
    // characters around it.
    if (!font_.isValid()) font_ = QRawFont::fromFont(qfont_);
    if (run.rawFont() != font_) return;
    if (!started_) {
      baseline_ = positions[0].y();
      ascent_ = ascent;
      started_ = true;
    } else if (positions[0].y() != baseline_ || ascent != ascent_) {
      return;
    }
    QVarLengthArray<int64_t, 128> at(n);
    int64_t end = 0;
    for (qsizetype i = 0; i < n; ++i) {
      if (!Learnable(static_cast<unsigned char>(bytes[static_cast<size_t>(i)])) || positions[i].y() != baseline_ ||
          !Sixtyfourths(positions[i].x(), at[i]))
        return;
    }
    if (at[0] != 0 || !Sixtyfourths(width, end)) return;
    for (qsizetype i = 0; i < n; ++i) {
      const unsigned char byte = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
      if (glyph_[byte] == kUnknown) {
        glyph_[byte] = glyphs[i];
        QPointF advance;
        const quint32 glyph = glyphs[i];
        if (!font_.advancesForGlyphIndexes(&glyph, &advance, 1, QRawFont::SeparateAdvances) ||
            !Sixtyfourths(advance.x(), advance_[byte]))
          glyph_[byte] = kMixed;
      } else if (glyph_[byte] != glyphs[i]) {
        glyph_[byte] = kMixed;
      }
    }
    const unsigned char last = static_cast<unsigned char>(bytes.back());
    if (glyph_[last] >= 0 && end - at[n - 1] != advance_[last]) {
      broken_ = true;
      return;
    }
    for (qsizetype i = 0; i + 1 < n; ++i) {
      auto& row = next_[static_cast<unsigned char>(bytes[static_cast<size_t>(i)])];
      if (!row) {
        row = std::make_unique<std::array<int64_t, 256>>();
        row->fill(kUnknown);
      }
      int64_t& distance = (*row)[static_cast<unsigned char>(bytes[static_cast<size_t>(i + 1)])];
      const int64_t seen = at[i + 1] - at[i];
      if (distance == kUnknown) {
        distance = seen;
      } else if (distance != seen) {
        distance = kMixed;
      }
    }
  }

  bool NumbersLearnt() const { return numbers_learnt_; }
  void SetNumbersLearnt() { numbers_learnt_ = true; }

  // False when a character or pair of the text was not seen.
  bool Lay(std::string_view bytes, MeasuredText& text) const {
    if (!started_ || broken_ || bytes.empty()) return false;
    const qsizetype n = static_cast<qsizetype>(bytes.size());
    QList<quint32> glyphs(n);
    QList<QPointF> positions(n);
    int64_t x = 0;
    for (qsizetype i = 0; i < n; ++i) {
      const unsigned char byte = static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
      if (glyph_[byte] < 0) return false;
      glyphs[i] = static_cast<quint32>(glyph_[byte]);
      positions[i] = QPointF(static_cast<double>(x) / 64, baseline_);
      if (i + 1 == n) {
        x += advance_[byte];
        break;
      }
      const std::array<int64_t, 256>* row = next_[byte].get();
      const unsigned char next = static_cast<unsigned char>(bytes[static_cast<size_t>(i + 1)]);
      const int64_t distance = row != nullptr ? (*row)[next] : kUnknown;
      if (distance == kUnknown || distance == kMixed) return false;
      x += distance;
    }
    QGlyphRun run;
    run.setRawFont(font_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    text.glyphs = {run};
    text.width = qRound(static_cast<double>(x) / 64);
    text.ascent = ascent_;
    text.plain = true;
    return true;
  }

 private:
  static constexpr int64_t kUnknown = -1, kMixed = -2;
  std::array<int64_t, 256> glyph_;
  std::array<int64_t, 256> advance_{};
  std::array<std::unique_ptr<std::array<int64_t, 256>>, 256> next_;
  QFont qfont_;
  QRawFont font_;
  bool started_ = false, broken_ = false, numbers_learnt_ = false;
  double baseline_ = 0, ascent_ = 0;
};

QColor ToQColor(RgbColor color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

QFont ToQFont(const BackendFont& request) {
  QFont font(QString::fromStdString(Utf8FromWindows1252(request.face)));
  const int pixels = request.height < 0 ? -request.height : request.height;
  font.setPixelSize(pixels > 0 ? pixels : 11);
  font.setWeight(static_cast<QFont::Weight>(std::clamp(request.weight > 0 ? request.weight : 400, 1, 1000)));
  font.setItalic(request.italic);
  font.setUnderline(request.underline);
  font.setStrikeOut(request.strike_out);
  font.setFixedPitch((request.pitch_and_family & 0x0F) == 2);
  return font;
}

PainterBackend::PainterBackend(QPainter& painter, DrawRect device, int dpi_x, int dpi_y)
    : painter_(painter), device_(device), dpi_x_(dpi_x), dpi_y_(dpi_y) {
  known_ = std::make_unique<KnownShapes>(font_);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setBrush(Qt::NoBrush);
  clip_known_ = !painter_.hasClipping();
  ascent_ = metrics_.ascent();
  descent_ = metrics_.descent();
  SelectPen({});
}

PainterBackend::~PainterBackend() { Flush(); }

QPainter& PainterBackend::Painter() {
  Flush();
  // Whoever draws on the painter may change its pen, font and clip: pen and font are set again
  // before use, lines go to the painter until the backend's clip is set again.
  painter_font_ = false;
  clip_known_ = false;
  text_pen_ = true;
  painter_text_color_ = QColor();
  return painter_;
}

void PainterBackend::UseLinePen() {
  if (!text_pen_) return;
  painter_.setPen(line_pen_);
  text_pen_ = false;
}

void PainterBackend::Flush() {
  if (lines_.empty()) return;
  if (thin_solid_ && painter_.paintEngine() != nullptr && painter_.paintEngine()->type() == QPaintEngine::Raster) {
    // The runs of one-pixel lines are rows or columns of pixels: on a raster device they are filled
    // as rectangles of one pixel across, the same pixels at a fraction of the cost of a line each
    // (the scales of a chart of many signals draw thousands of ticks). Vector devices keep lines.
    if (FillRunsInImage()) {
      lines_.clear();
      return;
    }
    rects_.clear();
    rects_.reserve(lines_.size());
    for (const QLine& run : lines_) {
      const int width = run.x2() - run.x1(), height = run.y2() - run.y1();
      rects_.emplace_back(run.x1(), run.y1(), std::max(1, width), std::max(1, height));
    }
    const QBrush brush = painter_.brush();
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(line_pen_.color());
    painter_.drawRects(rects_.data(), static_cast<int>(rects_.size()));
    painter_.setBrush(brush);
    // The painter holds no pen now: lines and texts set theirs again.
    text_pen_ = true;
    painter_text_color_ = QColor();
  } else {
    UseLinePen();
    painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
  }
  lines_.clear();
}

bool PainterBackend::FillRunsInImage() {
  QPaintDevice* device = painter_.device();
  if (!clip_known_ || device == nullptr || device->devType() != QInternal::Image) return false;
  QImage& image = *static_cast<QImage*>(device);
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)
    return false;
  if (painter_.compositionMode() != QPainter::CompositionMode_SourceOver || painter_.opacity() != 1.0 ||
      !painter_.deviceTransform().isIdentity())
    return false;
  const QColor color = line_pen_.color();
  if (color.alpha() != 255) return false;
  QRect bounds = image.rect();
  if (clipped_) bounds &= QRect(clip_.left, clip_.top, std::max(0, clip_.Width()), std::max(0, clip_.Height()));
  // The colour is opaque: its 32-bit pixel is the same premultiplied or not, as the raster engine
  // writes it. The engine draws on the image's own pixels, which it holds from its start: so do these.
  const QRgb pixel = color.rgba();
  uchar* const bits = const_cast<uchar*>(image.constBits());
  const qsizetype stride = image.bytesPerLine();
  const int left = bounds.left(), top = bounds.top(), right = left + bounds.width(), bottom = top + bounds.height();
  for (const QLine& run : lines_) {
    // A run covers x1 up to x2 and y1 up to y2, one pixel across at least.
    const int x1 = std::max(run.x1(), left), x2 = std::min(std::max(run.x2(), run.x1() + 1), right);
    const int y1 = std::max(run.y1(), top), y2 = std::min(std::max(run.y2(), run.y1() + 1), bottom);
    if (x1 >= x2 || y1 >= y2) continue;
    uchar* row = bits + y1 * stride;
    if (x2 - x1 == 1) {
      for (int y = y1; y < y2; ++y, row += stride) reinterpret_cast<QRgb*>(row)[x1] = pixel;
    } else {
      for (int y = y1; y < y2; ++y, row += stride) {
        std::fill(reinterpret_cast<QRgb*>(row) + x1, reinterpret_cast<QRgb*>(row) + x2, pixel);
      }
    }
  }
  return true;
}

DrawRect PainterBackend::ClipBox() const { return clipped_ ? clip_ : device_; }

void PainterBackend::SelectPen(const BackendPen& pen) {
  Flush();
  QPen qpen(ToQColor(pen.color));
  qpen.setStyle(ToQtStyle(pen.style));
  thin_solid_ = pen.width <= 1 && (pen.style == PS_SOLID || pen.style == PS_INSIDEFRAME);
  if (pen.width <= 1) {
    // A cosmetic pen with flat caps leaves out the end point of each line.
    qpen.setWidth(0);
    qpen.setCapStyle(Qt::FlatCap);
  } else {
    qpen.setWidth(pen.width);
    qpen.setCapStyle(Qt::RoundCap);
    qpen.setJoinStyle(Qt::RoundJoin);
  }
  line_pen_ = qpen;
  painter_.setPen(qpen);
  text_pen_ = false;
}

void PainterBackend::MoveTo(int x, int y) { current_ = QPoint(x, y); }

void PainterBackend::LineTo(int x, int y) {
  const QPoint to(x, y);
  if (to != current_) {
    if (thin_solid_) {
      AddThinLine(current_, to);
    } else {
      lines_.emplace_back(current_, to);
    }
  }
  current_ = to;
}

// One-pixel lines are laid down as runs along their major direction, from the start pixel up to but
// not including the end, whatever the direction (the device leaves out the pixel at the larger
// coordinate instead): a polyline then covers each of its points exactly once, which XOR drawing and
// the chart's column drawing rely on.
void PainterBackend::AddThinLine(QPoint from, QPoint to) {
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  // Rows and columns (axis lines, ticks, grid) are one run each.
  if (dy == 0) {
    lines_.emplace_back(dx > 0 ? from.x() : to.x() + 1, from.y(), dx > 0 ? to.x() : from.x() + 1, from.y());
    return;
  }
  if (dx == 0) {
    lines_.emplace_back(from.x(), dy > 0 ? from.y() : to.y() + 1, from.x(), dy > 0 ? to.y() : from.y() + 1);
    return;
  }
  const int steps = std::max(std::abs(dx), std::abs(dy));
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int64_t major = x_major ? dx : dy, minor = x_major ? dy : dx;
  const int major_sign = major > 0 ? 1 : -1;
  auto minor_at = [&](int i) {
    // Rounded to the nearest pixel, halves away from the start.
    const int64_t scaled = 2 * static_cast<int64_t>(i) * std::llabs(minor) + std::llabs(major);
    const int64_t offset = scaled / (2 * std::llabs(major));
    return static_cast<int>(minor >= 0 ? offset : -offset);
  };
  auto add_run = [&](int first, int last, int minor_offset) {
    const int a = std::min(first, last), b = std::max(first, last);
    if (x_major) {
      lines_.emplace_back(from.x() + a, from.y() + minor_offset, from.x() + b + 1, from.y() + minor_offset);
    } else {
      lines_.emplace_back(from.x() + minor_offset, from.y() + a, from.x() + minor_offset, from.y() + b + 1);
    }
  };
  if (minor == 0) {
    add_run(0, (steps - 1) * major_sign, 0);
    return;
  }
  int run_start = 0;
  int run_minor = minor_at(0);
  for (int i = 1; i < steps; ++i) {
    const int m = minor_at(i);
    if (m != run_minor) {
      add_run(run_start * major_sign, (i - 1) * major_sign, run_minor);
      run_start = i;
      run_minor = m;
    }
  }
  add_run(run_start * major_sign, (steps - 1) * major_sign, run_minor);
}

void PainterBackend::Ellipse(const DrawRect& box) {
  Flush();
  const QBrush brush = painter_.brush();
  painter_.setBrush(Qt::NoBrush);
  UseLinePen();
  painter_.drawEllipse(QRect(box.left, box.top, box.Width() - 1, box.Height() - 1));
  painter_.setBrush(brush);
}

void PainterBackend::FillRect(const DrawRect& r, RgbColor color) {
  Flush();
  if (r.Width() > 0 && r.Height() > 0) painter_.fillRect(QRect(r.left, r.top, r.Width(), r.Height()), ToQColor(color));
}

void PainterBackend::Rectangle(const DrawRect& r, RgbColor fill) {
  Flush();
  const QBrush brush = painter_.brush();
  painter_.setBrush(ToQColor(fill));
  UseLinePen();
  painter_.drawRect(QRect(r.left, r.top, r.Width() - 1, r.Height() - 1));
  painter_.setBrush(brush);
}

void PainterBackend::SelectFont(const BackendFont& font) {
  // The painter turns the text: the font, its metrics and the measured texts stay.
  escapement_ = font.escapement;
  BackendFont upright = font;
  upright.escapement = 0;
  if (has_font_ && upright == request_) return;
  request_ = std::move(upright);
  has_font_ = true;
  font_ = ToQFont(font);
  painter_font_ = false;
  metrics_ = QFontMetrics(font_);
  measured_.clear();
  known_ = std::make_unique<KnownShapes>(font_);
  text_metrics_.ascent = metrics_.ascent();
  text_metrics_.descent = metrics_.descent();
  ascent_ = text_metrics_.ascent;
  descent_ = text_metrics_.descent;
  text_metrics_.height = text_metrics_.ascent + text_metrics_.descent;
  text_metrics_.internal_leading = std::max(0, text_metrics_.height - font_.pixelSize());
  text_metrics_.ave_char_width = metrics_.averageCharWidth();
  text_metrics_.max_char_width = metrics_.maxWidth();
}

TextMetrics PainterBackend::GetTextMetrics() const {
  if (has_font_) return text_metrics_;
  TextMetrics result;
  result.ascent = metrics_.ascent();
  result.descent = metrics_.descent();
  result.height = result.ascent + result.descent;
  result.internal_leading = std::max(0, result.height - font_.pixelSize());
  result.ave_char_width = metrics_.averageCharWidth();
  result.max_char_width = metrics_.maxWidth();
  return result;
}

PainterBackend::MeasuredText& PainterBackend::Measured(std::string_view text) {
  // A paint shows some hundred distinct texts; a backend kept longer starts afresh now and then.
  constexpr size_t kMaxTexts = 4096;
  if (measured_.size() >= kMaxTexts) measured_.clear();
  if (const auto at = measured_.find(text); at != measured_.end()) return at->second;
  MeasuredText& measured = measured_.try_emplace(std::string(text)).first->second;
  Shape(text, measured);
  return measured;
}

void PainterBackend::SetTextColor(RgbColor color) { text_color_ = ToQColor(color); }

void PainterBackend::TextOut(int x, int y, std::string_view text) {
  Flush();
  const MeasuredText& measured = Measured(text);
  const int width = measured.width;
  int dx = 0;
  if ((align_ & TA_CENTER) == TA_CENTER) {
    dx = -width / 2;
  } else if (align_ & TA_RIGHT) {
    dx = -width;
  }
  int dy = ascent_;
  if ((align_ & TA_BASELINE) == TA_BASELINE) {
    dy = 0;
  } else if (align_ & TA_BOTTOM) {
    dy = -descent_;
  }
  // The painter keeps the text's font and colour until lines need their pen again: labels drawn one
  // after another change no state between them.
  if (!painter_font_) {
    painter_.setFont(font_);
    painter_font_ = true;
  }
  if (!text_pen_ || painter_text_color_ != text_color_) {
    painter_.setPen(text_color_);
    painter_text_color_ = text_color_;
    text_pen_ = true;
  }
  const bool turned = escapement_ != 0;
  if (turned) {
    painter_.save();
    painter_.translate(x, y);
    painter_.rotate(-escapement_ / 10.0);
    x = y = 0;
  }
  if (measured.plain) {
    // The glyphs drawText would shape anew, at the same baseline: the same pixels, turned or not.
    for (const QGlyphRun& run : measured.glyphs) painter_.drawGlyphRun(QPointF(x + dx, y + dy - measured.ascent), run);
  } else {
    painter_.drawText(QPoint(x + dx, y + dy), measured.string);
  }
  if (turned) painter_.restore();
}

void PainterBackend::Shape(std::string_view bytes, MeasuredText& text) {
  // Line breaks, tabs and decorations stay with drawText and its measure.
  text.plain = !font_.underline() && !font_.strikeOut() && !font_.overline();
  if (text.plain && (known_->Lay(bytes, text) || (LearnNumbers(bytes) && known_->Lay(bytes, text)))) return;
  text.string = ToQString(bytes);
  for (const QChar c : text.string) {
    if (!text.plain) break;
    if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) text.plain = false;
  }
  if (text.plain) {
    // One shaping gives the width (the font metrics' advance, rounded alike) and the glyphs.
    double advance = 0;
    text.plain = ShapeLine(text.string, text.glyphs, advance, text.ascent);
    if (text.plain) {
      text.width = qRound(advance);
      if (text.glyphs.size() == 1) known_->Learn(bytes, text.glyphs.front(), advance, text.ascent);
      return;
    }
  }
  text.width = metrics_.horizontalAdvance(text.string);
}

bool PainterBackend::ShapeLine(const QString& string, QList<QGlyphRun>& glyphs, double& advance, double& ascent) {
  ++shaped_texts_;
  QTextLayout layout(string, font_);
  // The glyph runs come from the shaping the line's width took, not from a second one.
  layout.setCacheEnabled(true);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return false;
  advance = line.horizontalAdvance();
  ascent = line.ascent();
  glyphs = layout.glyphRuns();
  return true;
}

bool PainterBackend::LearnNumbers(std::string_view bytes) {
  // Every pair of the characters numbers are written with, and of the space that stands beside them
  // in titles and names, once each: one shaping of some 200 characters shows what shaping each tick
  // label apart would.
  static constexpr std::string_view kNumberCharacters = "0123456789.,- ";
  static const std::string kEveryPair = [] {
    const size_t k = kNumberCharacters.size();
    std::string sequence;
    // The sequence of Lyndon words of length 1 or 2 in order, wrapped around: every pair once.
    for (size_t a = 0; a < k; ++a) {
      sequence += kNumberCharacters[a];
      for (size_t b = a + 1; b < k; ++b) {
        sequence += kNumberCharacters[a];
        sequence += kNumberCharacters[b];
      }
    }
    return sequence + kNumberCharacters[0];
  }();
  if (known_->NumbersLearnt() || bytes.empty() || bytes.find_first_not_of(kNumberCharacters) != std::string_view::npos)
    return false;
  known_->SetNumbersLearnt();
  QList<QGlyphRun> glyphs;
  double advance = 0, ascent = 0;
  if (!ShapeLine(ToQString(kEveryPair), glyphs, advance, ascent) || glyphs.size() != 1) return false;
  known_->Learn(kEveryPair, glyphs.front(), advance, ascent);
  return true;
}

bool PainterBackend::TextExtent(std::string_view text, int& width, int& height) {
  width = Measured(text).width;
  height = ascent_ + descent_;
  return true;
}

void PainterBackend::SetClipRect(const DrawRect& r) {
  Flush();
  // The regions of a chart set their clip one after the other, most often the same one: the painter
  // keeps it, with what it prepared for clipping glyphs to it.
  if (clip_known_ && clipped_ && r == clip_) return;
  clipped_ = true;
  clip_known_ = true;
  clip_ = r;
  painter_.setClipRect(QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())), Qt::ReplaceClip);
}

void PainterBackend::ClearClip() {
  Flush();
  if (clip_known_ && !clipped_) return;
  clipped_ = false;
  clip_known_ = true;
  painter_.setClipping(false);
}

void PainterBackend::SetMixMode(MixMode mode) {
  Flush();
  painter_.setCompositionMode(mode == MixMode::Xor ? QPainter::RasterOp_SourceXorDestination
                                                   : QPainter::CompositionMode_SourceOver);
}

void FontDataFromTFont(tFontData& data, const QFont& font, QColor color) {
  tToolkitFont toolkit;
  toolkit.Name = Windows1252FromUtf8(font.family().toStdString());
  toolkit.Size = font.pointSize() > 0 ? font.pointSize() : 8;
  toolkit.Color = static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
                  (static_cast<uint32_t>(color.blue()) << 16);
  toolkit.Bold = font.bold();
  toolkit.Italic = font.italic();
  toolkit.Underline = font.underline();
  toolkit.StrikeOut = font.strikeOut();
  toolkit.Charset = data.LogFont.CharSet;
  toolkit.Pitch = font.fixedPitch() ? 2 : 0;
  FontDataFromTFont(data, toolkit);
}

void FontDataToTFont(QFont& font, QColor& color, const tFontData& data) {
  tToolkitFont toolkit;
  FontDataToTFont(toolkit, data);
  font.setFamily(QString::fromStdString(Utf8FromWindows1252(toolkit.Name)));
  if (toolkit.Size > 0) font.setPointSize(toolkit.Size);
  font.setBold(toolkit.Bold);
  font.setItalic(toolkit.Italic);
  font.setUnderline(toolkit.Underline);
  font.setStrikeOut(toolkit.StrikeOut);
  font.setFixedPitch(toolkit.Pitch == 2);
  color = ToQColor(toolkit.Color);
}

}  // namespace qv::chart
