#include "chart/draw/qt/painter_backend.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QTextLayout>

#include <algorithm>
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

}  // namespace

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
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setBrush(Qt::NoBrush);
  ascent_ = metrics_.ascent();
  descent_ = metrics_.descent();
  SelectPen({});
}

PainterBackend::~PainterBackend() { Flush(); }

QPainter& PainterBackend::Painter() {
  Flush();
  // Whoever draws on the painter may change its pen and font: both are set again before use.
  painter_font_ = false;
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
  UseLinePen();
  painter_.drawLines(lines_.data(), static_cast<int>(lines_.size()));
  lines_.clear();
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
  auto [at, added] = measured_.try_emplace(std::string(text));
  if (added) {
    at->second.string = ToQString(text);
    Shape(at->second);
  }
  return at->second;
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

void PainterBackend::Shape(MeasuredText& text) const {
  // Line breaks, tabs and decorations stay with drawText and its measure.
  text.plain = !font_.underline() && !font_.strikeOut() && !font_.overline();
  for (const QChar c : text.string) {
    if (!text.plain) break;
    if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) text.plain = false;
  }
  if (text.plain) {
    // One shaping gives the width (the font metrics' advance, rounded alike) and the glyphs.
    QTextLayout layout(text.string, font_);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    text.plain = line.isValid();
    if (text.plain) {
      text.width = qRound(line.horizontalAdvance());
      text.ascent = line.ascent();
      text.glyphs = layout.glyphRuns();
      return;
    }
  }
  text.width = metrics_.horizontalAdvance(text.string);
}

bool PainterBackend::TextExtent(std::string_view text, int& width, int& height) {
  width = Measured(text).width;
  height = ascent_ + descent_;
  return true;
}

void PainterBackend::SetClipRect(const DrawRect& r) {
  Flush();
  clipped_ = true;
  clip_ = r;
  painter_.setClipRect(QRect(r.left, r.top, std::max(0, r.Width()), std::max(0, r.Height())), Qt::ReplaceClip);
}

void PainterBackend::ClearClip() {
  Flush();
  clipped_ = false;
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
