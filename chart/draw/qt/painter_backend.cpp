#include "chart/draw/qt/painter_backend.h"

#include <QCoreApplication>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QTextLayout>
#include <QThread>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>

#include "platform/desktop_text.h"
#include "platform/windows_1252.h"

namespace qv::chart {

namespace {

// Drawn texts are texts of the suite, read as every window reads them: a file or folder name kept in
// one (a page header's document name) shows as spelled.
QString ToQString(std::string_view text) { return QString::fromStdString(Utf8FromKeptText(text)); }

// Texts looked up by their bytes, without a string made for each lookup.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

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

// The painter maps to the device's pixels without scaling or turning: a one-pixel line covers rows and
// columns of whole pixels.
bool MapsToWholePixels(const QPainter& painter) {
  const QTransform device = painter.deviceTransform();
  return device.type() <= QTransform::TxTranslate;
}

}  // namespace

// A text as Qt shapes it in a font: its width (the advance Qt's font metrics give) and, for a text of
// one line without decoration, its glyphs as Qt laid them out, which Qt draws with the pixels of its
// own text drawing. Each text is shaped once: a chart measures its labels before it draws them, and
// later paints show most of them again.
struct PainterBackend::ShapedText {
  int width = 0;
  bool plain = false;
  QList<QGlyphRun> runs;  // from the line's top left corner
  double ascent = 0, descent = 0;  // of the line: the baseline lies `ascent` below the runs' origin
  int draws = 0;  // a text drawn again gets a rendered label
};

namespace {

bool Shape(const QString& string, const QFont& font, PainterBackend::ShapedText& text) {
  QTextLayout layout(string, font);
  // The glyph runs come from the shaping the line's width took, not from a second one.
  layout.setCacheEnabled(true);
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return false;
  text.width = qRound(line.horizontalAdvance());
  text.ascent = line.ascent();
  text.descent = line.descent();
  text.runs = layout.glyphRuns();
  text.plain = true;
  return true;
}

// Labels rendered by Qt, kept by text and style (font, turn, colour, render hints): charts draw the same
// tick labels again on every scroll and zoom, and a kept label is one image the painter draws. Qt blends
// a grey glyph into the image as it would into the device, and the image into the device the same way
// again, so a label gives the pixels of Qt's own text drawing (where two glyphs overlap, within one step
// of a colour channel: they are blended together first). Each style checks that once, on a text drawn
// both ways: a font drawn with sub-pixel colours or gamma-corrected blending keeps its texts with Qt.
// Kept per thread and bounded, like Qt's own glyph cache.
class RenderedLabels {
 public:
  struct Label {
    QImage image;  // null: the text is drawn by Qt (its ink reached the image's border)
    QPoint offset;  // of the image's top-left corner from the text's baseline start
  };
  struct Style {
    BackendFont font;  // upright
    int escapement = 0;
    QRgb color = 0;
    QPainter::RenderHints hints;
    bool same_pixels = false;  // labels give the pixels of Qt's text drawing
    std::unordered_map<std::string, Label, TextHash, std::equal_to<>> labels;
  };

  static RenderedLabels& OfThisThread() {
    thread_local RenderedLabels labels;
    return labels;
  }

  Style& StyleFor(const BackendFont& font, int escapement, QRgb color, QPainter::RenderHints hints, const QFont& qfont) {
    for (const auto& style : styles_) {
      if (style->escapement == escapement && style->color == color && style->hints == hints && style->font == font)
        return *style;
    }
    if (styles_.size() >= kMaxStyles) Clear();
    auto style = std::make_unique<Style>();
    style->font = font;
    style->escapement = escapement;
    style->color = color;
    style->hints = hints;
    style->same_pixels = SamePixels(*style, qfont);
    styles_.push_back(std::move(style));
    return *styles_.back();
  }

  // The text's label in the style, rendered now if need be; null when the style's texts stay with Qt.
  const Label* Find(Style& style, std::string_view text, const PainterBackend::ShapedText& shaped, bool& rendered) {
    rendered = false;
    if (!style.same_pixels) return nullptr;
    if (const auto at = style.labels.find(text); at != style.labels.end()) return &at->second;
    if (bytes_ > kMaxBytes || count_ >= kMaxLabels) {
      for (const auto& each : styles_) each->labels.clear();
      bytes_ = 0;
      count_ = 0;
    }
    Label label = Render(style, shaped);
    bytes_ += static_cast<size_t>(label.image.sizeInBytes());
    ++count_;
    rendered = true;
    return &style.labels.try_emplace(std::string(text), std::move(label)).first->second;
  }

 private:
  static constexpr size_t kMaxStyles = 64, kMaxLabels = 8192, kMaxBytes = size_t{16} << 20;
  // Around the glyphs' outlines: room for hinting and antialiasing.
  static constexpr int kMargin = 3;

  static Label Render(const Style& style, const PainterBackend::ShapedText& shaped) {
    QRectF outline(0, -shaped.ascent, std::max(shaped.width, 1), shaped.ascent + shaped.descent);
    for (const QGlyphRun& run : shaped.runs) outline |= run.boundingRect().translated(0, -shaped.ascent);
    QRect upright = outline.toAlignedRect();
    upright.adjust(-kMargin, -kMargin, kMargin, kMargin);
    QTransform turn;
    turn.rotate(-style.escapement / 10.0);
    const QRect box = turn.mapRect(upright);
    Label label;
    label.offset = box.topLeft();
    label.image = QImage(box.size(), QImage::Format_ARGB32_Premultiplied);
    label.image.fill(Qt::transparent);
    {
      QPainter painter(&label.image);
      Draw(painter, style, shaped, -box.topLeft());
    }
    // Ink on the border may have been cut: such a text stays with Qt.
    const int w = label.image.width(), h = label.image.height();
    const QRgb* first = reinterpret_cast<const QRgb*>(label.image.constScanLine(0));
    const QRgb* last = reinterpret_cast<const QRgb*>(label.image.constScanLine(h - 1));
    for (int x = 0; x < w; ++x) {
      if (qAlpha(first[x]) != 0 || qAlpha(last[x]) != 0) return {};
    }
    for (int y = 0; y < h; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(label.image.constScanLine(y));
      if (qAlpha(row[0]) != 0 || qAlpha(row[w - 1]) != 0) return {};
    }
    return label;
  }

  // The text's glyphs drawn by Qt with its baseline starting at `at`, turned and coloured as the style
  // says.
  static void Draw(QPainter& painter, const Style& style, const PainterBackend::ShapedText& shaped, QPoint at) {
    painter.setRenderHints(painter.renderHints(), false);
    painter.setRenderHints(style.hints, true);
    painter.setPen(QColor::fromRgba(style.color));
    painter.translate(at);
    painter.rotate(-style.escapement / 10.0);
    for (const QGlyphRun& run : shaped.runs) painter.drawGlyphRun(QPointF(0, -shaped.ascent), run);
  }

  // Whether a text drawn from its label gives the pixels of Qt drawing it, on light and dark paper.
  static bool SamePixels(const Style& style, const QFont& font) {
    PainterBackend::ShapedText probe;
    if (!Shape(QStringLiteral("0123456789 -.,AVWTaeglmy"), font, probe)) return false;
    const Label label = Render(style, probe);
    if (label.image.isNull()) return false;
    const QSize size = label.image.size() + QSize(4, 4);
    for (const QRgb paper : {qRgb(255, 255, 255), qRgb(90, 120, 60)}) {
      QImage qts(size, QImage::Format_RGB32), ours(size, QImage::Format_RGB32);
      qts.fill(paper);
      ours.fill(paper);
      const QPoint at = QPoint(2, 2) - label.offset;
      {
        QPainter painter(&qts);
        Draw(painter, style, probe, at);
      }
      {
        QPainter painter(&ours);
        painter.drawImage(at + label.offset, label.image);
      }
      for (int y = 0; y < size.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(qts.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
          if (std::abs(qRed(a[x]) - qRed(b[x])) > 1 || std::abs(qGreen(a[x]) - qGreen(b[x])) > 1 ||
              std::abs(qBlue(a[x]) - qBlue(b[x])) > 1)
            return false;
        }
      }
    }
    return true;
  }

  void Clear() {
    styles_.clear();
    bytes_ = 0;
    count_ = 0;
  }

  std::vector<std::unique_ptr<Style>> styles_;
  size_t bytes_ = 0;
  size_t count_ = 0;
};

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
  clip_known_ = !painter_.hasClipping();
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

void PainterBackend::UseTextPen() {
  if (text_pen_ && painter_text_color_ == text_color_) return;
  painter_.setPen(text_color_);
  painter_text_color_ = text_color_;
  text_pen_ = true;
}

void PainterBackend::UseLinePen() {
  if (!text_pen_) return;
  painter_.setPen(line_pen_);
  text_pen_ = false;
}

void PainterBackend::Flush() {
  if (segments_.empty()) return;
  const bool raster = painter_.paintEngine() != nullptr && painter_.paintEngine()->type() == QPaintEngine::Raster;
  if (!thin_solid_ || !MapsToWholePixels(painter_)) {
    // Wide or dashed pens, and one-pixel lines at a device's own finer pixels: lines as Qt draws them
    // (a cosmetic pen with flat caps leaves out each line's end point there too).
    UseLinePen();
    painter_.drawLines(segments_.data(), static_cast<int>(segments_.size()));
    segments_.clear();
    return;
  }
  runs_.clear();
  for (const QLine& segment : segments_) AddRuns(segment.p1(), segment.p2());
  segments_.clear();
  if (raster) {
    // The runs of one-pixel lines are rows or columns of pixels: on a raster device they are filled
    // as rectangles one pixel across, the same pixels at a fraction of the cost of a line each (the
    // scales of a chart of many signals draw thousands of ticks). Vector devices keep lines.
    rects_.clear();
    rects_.reserve(runs_.size());
    for (const QLine& run : runs_) {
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
    painter_.drawLines(runs_.data(), static_cast<int>(runs_.size()));
  }
}

// One-pixel lines are laid down as runs along their major direction, from the start pixel up to but
// not including the end, whatever the direction (the device leaves out the pixel at the larger
// coordinate instead): a polyline then covers each of its points exactly once, which XOR drawing and
// the chart's column drawing rely on.
void PainterBackend::AddRuns(QPoint from, QPoint to) {
  const int dx = to.x() - from.x(), dy = to.y() - from.y();
  // Rows and columns (axis lines, ticks, grid) are one run each.
  if (dy == 0) {
    runs_.emplace_back(dx > 0 ? from.x() : to.x() + 1, from.y(), dx > 0 ? to.x() : from.x() + 1, from.y());
    return;
  }
  if (dx == 0) {
    runs_.emplace_back(from.x(), dy > 0 ? from.y() : to.y() + 1, from.x(), dy > 0 ? to.y() : from.y() + 1);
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
      runs_.emplace_back(from.x() + a, from.y() + minor_offset, from.x() + b + 1, from.y() + minor_offset);
    } else {
      runs_.emplace_back(from.x() + minor_offset, from.y() + a, from.x() + minor_offset, from.y() + b + 1);
    }
  };
  // Only the steps whose pixels lie inside the painter's clip are laid down (a pixel's place does not
  // depend on the steps before it): a line reaching far beyond the plot, to a value clamped at the
  // pixel limits, costs what it shows, not its length.
  int first_step = 0, end_step = steps;
  if (clipped_ && clip_known_) {
    const int64_t start = x_major ? from.x() : from.y();
    const int64_t low = (x_major ? clip_.left : clip_.top) - int64_t{1};
    const int64_t high = (x_major ? clip_.right : clip_.bottom) + int64_t{1};
    const int64_t first = major_sign > 0 ? low - start : start - high;
    const int64_t end = major_sign > 0 ? high - start : start - low;
    first_step = static_cast<int>(std::clamp<int64_t>(first, 0, steps));
    end_step = static_cast<int>(std::clamp<int64_t>(end + 1, 0, steps));
    if (first_step >= end_step) return;
  }
  int run_start = first_step;
  int run_minor = minor_at(first_step);
  for (int i = first_step + 1; i < end_step; ++i) {
    const int m = minor_at(i);
    if (m != run_minor) {
      add_run(run_start * major_sign, (i - 1) * major_sign, run_minor);
      run_start = i;
      run_minor = m;
    }
  }
  add_run(run_start * major_sign, (end_step - 1) * major_sign, run_minor);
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
    // Qt draws lines up to 32767 pixels wide and a wider pen as a thin one: a pen wider still (a
    // width from a file, or printed at a high resolution) is drawn as wide as Qt draws.
    qpen.setWidth(std::min(pen.width, 32767));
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
    segments_.emplace_back(current_, to);
    if (segments_.size() >= kLinesPerBatch && !xor_ && line_pen_.style() == Qt::SolidLine) Flush();
  }
  current_ = to;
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
  // The painter turns the text: the font, its metrics and its measured texts stay.
  escapement_ = font.escapement;
  BackendFont upright = font;
  upright.escapement = 0;
  if (font_ != nullptr && font_->request == upright) return;
  painter_font_ = false;
  for (const auto& known : fonts_) {
    if (known->request == upright) {
      font_ = known.get();
      return;
    }
  }
  // A paint uses a few fonts; a backend kept longer starts afresh now and then.
  constexpr size_t kMaxFonts = 32;
  if (fonts_.size() >= kMaxFonts) fonts_.clear();
  const QFont qfont = ToQFont(upright);
  fonts_.push_back(std::make_unique<Font>(Font{upright, qfont, QFontMetrics(qfont), {}, ShapedTextsOf(upright)}));
  font_ = fonts_.back().get();
  TextMetrics& m = font_->text_metrics;
  m.ascent = font_->metrics.ascent();
  m.descent = font_->metrics.descent();
  m.height = m.ascent + m.descent;
  m.internal_leading = std::max(0, m.height - qfont.pixelSize());
  m.ave_char_width = font_->metrics.averageCharWidth();
  m.max_char_width = font_->metrics.maxWidth();
}

TextMetrics PainterBackend::GetTextMetrics() const {
  if (font_ != nullptr) return font_->text_metrics;
  // No font selected yet: the one an empty selection gives.
  const QFont font = ToQFont({});
  const QFontMetrics metrics(font);
  TextMetrics result;
  result.ascent = metrics.ascent();
  result.descent = metrics.descent();
  result.height = result.ascent + result.descent;
  result.internal_leading = std::max(0, result.height - font.pixelSize());
  result.ave_char_width = metrics.averageCharWidth();
  result.max_char_width = metrics.maxWidth();
  return result;
}

// The texts shaped in each font, kept per thread and bounded like Qt's own caches. The application's
// thread gives its glyphs back before the application goes (other threads end before it).
struct PainterBackend::ShapedTexts {
  std::unordered_map<std::string, ShapedText, TextHash, std::equal_to<>> texts;
};

std::shared_ptr<PainterBackend::ShapedTexts> PainterBackend::ShapedTextsOf(const BackendFont& font) {
  struct Known {
    std::vector<std::pair<BackendFont, std::shared_ptr<ShapedTexts>>> fonts;
    bool cleared_at_exit = false;
  };
  thread_local Known known;
  for (const auto& [known_font, texts] : known.fonts) {
    if (known_font == font) return texts;
  }
  if (!known.cleared_at_exit && QCoreApplication::instance() != nullptr &&
      QThread::currentThread() == QCoreApplication::instance()->thread()) {
    known.cleared_at_exit = true;
    qAddPostRoutine([] {
      known.fonts.clear();
      known.cleared_at_exit = false;
    });
  }
  // A thread that met many fonts starts afresh (backends keep the tables they hold).
  constexpr size_t kMaxFonts = 64;
  if (known.fonts.size() >= kMaxFonts) known.fonts.clear();
  known.fonts.emplace_back(font, std::make_shared<ShapedTexts>());
  return known.fonts.back().second;
}

PainterBackend::ShapedText& PainterBackend::Shaped(std::string_view text) {
  if (font_ == nullptr) SelectFont({});
  constexpr size_t kMaxTexts = 16384;
  auto& texts = font_->texts->texts;
  if (const auto at = texts.find(text); at != texts.end()) return at->second;
  if (texts.size() >= kMaxTexts) texts.clear();
  ShapedText& shaped = texts.try_emplace(std::string(text)).first->second;
  const QString string = ToQString(text);
  // Line breaks, tabs and decorations stay with drawText and its measure.
  bool plain = !font_->font.underline() && !font_->font.strikeOut() && !font_->font.overline();
  for (const QChar c : string) {
    if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) plain = false;
  }
  if (!plain || !Shape(string, font_->font, shaped)) {
    shaped.plain = false;
    shaped.width = font_->metrics.horizontalAdvance(string);
  }
  return shaped;
}

void PainterBackend::SetTextColor(RgbColor color) { text_color_ = ToQColor(color); }

void PainterBackend::TextOut(int x, int y, std::string_view text) {
  Flush();
  ShapedText& shaped = Shaped(text);
  const int width = shaped.width;
  int dx = 0;
  if ((align_ & TA_CENTER) == TA_CENTER) {
    dx = -width / 2;
  } else if (align_ & TA_RIGHT) {
    dx = -width;
  }
  const TextMetrics& metrics = font_->text_metrics;
  int dy = metrics.ascent;
  if ((align_ & TA_BASELINE) == TA_BASELINE) {
    dy = 0;
  } else if (align_ & TA_BOTTOM) {
    dy = -metrics.descent;
  }
  // A text drawn before is drawn from its rendered label: the first drawing renders none, so that a
  // chart's first paint costs no more than Qt's drawing.
  if (shaped.plain && escapement_ % 900 == 0 && shaped.draws++ > 0) {
    // The baseline's start: the reference point moved by (dx, dy) along the turned text.
    const QPoint start = QPoint(x, y) + QTransform().rotate(-escapement_ / 10.0).map(QPoint(dx, dy));
    if (DrawLabel(start.x(), start.y(), text, shaped)) return;
  }
  // The painter keeps the text's font and colour until lines need their pen again: labels drawn one
  // after another change no state between them.
  if (!painter_font_) {
    painter_.setFont(font_->font);
    painter_font_ = true;
  }
  UseTextPen();
  if (escapement_ != 0) {
    painter_.save();
    painter_.translate(x, y);
    painter_.rotate(-escapement_ / 10.0);
    x = y = 0;
  }
  if (shaped.plain) {
    // The glyphs drawText would shape anew, at the same baseline: the same pixels, turned or not.
    for (const QGlyphRun& run : shaped.runs) painter_.drawGlyphRun(QPointF(x + dx, y + dy - shaped.ascent), run);
  } else {
    painter_.drawText(QPoint(x + dx, y + dy), ToQString(text));
  }
  if (escapement_ != 0) painter_.restore();
}

bool PainterBackend::DrawLabel(int x, int y, std::string_view text, const ShapedText& shaped) {
  if (text.empty() || painter_.paintEngine() == nullptr || painter_.paintEngine()->type() != QPaintEngine::Raster)
    return false;
  // Whole pixels of the device, as the label was rendered at: no scale, no turn, whole-pixel shifts.
  const QTransform device = painter_.deviceTransform();
  if (device.type() > QTransform::TxTranslate || device.dx() != std::floor(device.dx()) ||
      device.dy() != std::floor(device.dy()))
    return false;
  if (text_color_.alpha() != 255 || painter_.compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter_.opacity() != 1.0)
    return false;
  RenderedLabels& labels = RenderedLabels::OfThisThread();
  RenderedLabels::Style& style =
      labels.StyleFor(font_->request, escapement_, text_color_.rgba(), painter_.renderHints(), font_->font);
  bool rendered = false;
  const RenderedLabels::Label* label = labels.Find(style, text, shaped, rendered);
  if (label == nullptr || label->image.isNull()) return false;
  painter_.drawImage(QPoint(x, y) + label->offset, label->image);
  if (!rendered) ++labels_reused_;
  return true;
}

bool PainterBackend::TextExtent(std::string_view text, int& width, int& height) {
  width = Shaped(text).width;
  height = font_->text_metrics.height;
  return true;
}

void PainterBackend::SetClipRect(const DrawRect& r) {
  Flush();
  // The regions of a chart set their clip one after the other, most often the same one: the painter
  // keeps it.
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
  xor_ = mode == MixMode::Xor;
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
