#include "chart/draw/qt/painter_backend.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QTextLayout>
#include <QThread>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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
  if (!(std::fabs(scaled) < 1e12)) return false;
  steps = static_cast<int64_t>(scaled);
  return static_cast<double>(steps) == scaled;
}

// Characters that map to one code point drawn as a glyph: not controls, not the undefined bytes, not
// the soft hyphen (drawn only where a line breaks).
bool Learnable(unsigned char byte) {
  switch (byte) {
    case 0x7F: case 0x81: case 0x8D: case 0x8F: case 0x90: case 0x9D: case 0xAD: return false;
    default: return byte >= 0x20;
  }
}

// The raster engine's blend of a glyph's coverage `c` into a 32-bit pixel with an opaque pen: each
// 8-bit channel of the pen scaled by c, plus the pixel's channel scaled by 255 - c, each rounded as
// the engine rounds (x * a + its high byte + 0x80, high byte of that).
inline uint32_t ScaleChannels(uint32_t x, uint32_t a) {
  uint32_t t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return x | t;
}

inline uint32_t BlendGlyphPixel(uint32_t pixel, uint32_t pen, uint32_t coverage) {
  if (coverage == 0) return pixel;
  const uint32_t source = ScaleChannels(pen, coverage);
  return source + ScaleChannels(pixel, 255 - (source >> 24));
}

// A glyph's coverage blended into `rows` rows of `width` pixels from `pixels`, the rows of pixels and
// of coverage `pixel_stride` and `coverage_stride` bytes apart. The pen's alpha is 255, so the
// source's alpha is the coverage itself.
using BlendGlyphFunction = void (*)(uchar* pixels, qsizetype pixel_stride, const uint8_t* coverage, int coverage_stride,
                                    int width, int rows, uint32_t pen);

#if !defined(__SSE2__)
void BlendGlyphPlain(uchar* pixels, qsizetype pixel_stride, const uint8_t* coverage, int coverage_stride, int width,
                     int rows, uint32_t pen) {
  for (int y = 0; y < rows; ++y, pixels += pixel_stride, coverage += coverage_stride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels);
    for (int i = 0; i < width; ++i) row[i] = BlendGlyphPixel(row[i], pen, coverage[i]);
  }
}
#else
// Four pixels with their coverage in the bytes of `four`; `pen16` holds the pen's channels in 16 bits.
__attribute__((always_inline)) inline void BlendFour(uint32_t* pixels, uint32_t four, __m128i pen16) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255), round = _mm_set1_epi16(0x80);
  auto scale = [&](__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), round), 8);
  };
  // Each pixel's coverage in its four channels.
  __m128i c = _mm_cvtsi32_si128(static_cast<int>(four));
  c = _mm_unpacklo_epi8(c, c);
  c = _mm_unpacklo_epi16(c, c);
  const __m128i c_low = _mm_unpacklo_epi8(c, zero), c_high = _mm_unpackhi_epi8(c, zero);
  const __m128i destination = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  const __m128i low =
      _mm_add_epi16(scale(pen16, c_low), scale(_mm_unpacklo_epi8(destination, zero), _mm_sub_epi16(full, c_low)));
  const __m128i high =
      _mm_add_epi16(scale(pen16, c_high), scale(_mm_unpackhi_epi8(destination, zero), _mm_sub_epi16(full, c_high)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_packus_epi16(low, high));
}

void BlendGlyphSse2(uchar* pixels, qsizetype pixel_stride, const uint8_t* coverage, int coverage_stride, int width,
                    int rows, uint32_t pen) {
  const __m128i pen16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(pen)), _mm_setzero_si128());
  for (int y = 0; y < rows; ++y, pixels += pixel_stride, coverage += coverage_stride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels);
    int i = 0;
    for (; i + 4 <= width; i += 4) {
      uint32_t four;
      std::memcpy(&four, coverage + i, 4);
      if (four != 0) BlendFour(row + i, four, pen16);
    }
    for (; i < width; ++i) row[i] = BlendGlyphPixel(row[i], pen, coverage[i]);
  }
}

// 16-bit channels scaled by 16-bit factors, rounded as the raster engine rounds.
__attribute__((target("avx2"), always_inline)) inline __m256i Scale16(__m256i x, __m256i a) {
  const __m256i t = _mm256_mullo_epi16(x, a);
  return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// Four coverages, each in the four 16-bit channels of its pixel.
__attribute__((target("avx2"), always_inline)) inline __m256i Spread(uint32_t four) {
  __m128i c = _mm_cvtsi32_si128(static_cast<int>(four));
  c = _mm_unpacklo_epi8(c, c);
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi16(c, c));
}

// Eight pixels at a time where the processor has the instructions for it.
__attribute__((target("avx2"))) void BlendGlyphAvx2(uchar* pixels, qsizetype pixel_stride, const uint8_t* coverage,
                                                     int coverage_stride, int width, int rows, uint32_t pen) {
  const __m128i pen16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(pen)), _mm_setzero_si128());
  const __m256i pen16x2 = _mm256_broadcastsi128_si256(pen16);
  const __m256i full = _mm256_set1_epi16(255);
  for (int y = 0; y < rows; ++y, pixels += pixel_stride, coverage += coverage_stride) {
    uint32_t* row = reinterpret_cast<uint32_t*>(pixels);
    int i = 0;
    for (; i + 8 <= width; i += 8) {
      uint64_t eight;
      std::memcpy(&eight, coverage + i, 8);
      if (eight == 0) continue;
      const __m256i c_low = Spread(static_cast<uint32_t>(eight)), c_high = Spread(static_cast<uint32_t>(eight >> 32));
      const __m256i d_low = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
      const __m256i d_high = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i + 4)));
      const __m256i low = _mm256_add_epi16(Scale16(pen16x2, c_low), Scale16(d_low, _mm256_sub_epi16(full, c_low)));
      const __m256i high = _mm256_add_epi16(Scale16(pen16x2, c_high), Scale16(d_high, _mm256_sub_epi16(full, c_high)));
      // The packing interleaves the halves' 128-bit lanes: put the pixels back in order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8));
    }
    for (; i + 4 <= width; i += 4) {
      uint32_t four;
      std::memcpy(&four, coverage + i, 4);
      if (four != 0) BlendFour(row + i, four, pen16);
    }
    for (; i < width; ++i) row[i] = BlendGlyphPixel(row[i], pen, coverage[i]);
  }
}
#endif

BlendGlyphFunction BestBlendGlyph() {
#if defined(__SSE2__)
  if (__builtin_cpu_supports("avx2")) return BlendGlyphAvx2;
  return BlendGlyphSse2;
#else
  return BlendGlyphPlain;
#endif
}

// The coverage of glyphs as Qt's raster engine draws them, learnt from drawing each glyph once per
// font, turn, render hints, pixel format and position on the 1/64 pixel grid: the engine places a
// glyph's pixels at the whole pixel of its position plus an offset of the glyph, in a variant for the
// fraction of the position, so the pixels at another whole pixel are the same ones moved. A glyph is
// learnt from a drawing in white on black (each channel is the coverage) and checked by a drawing in
// another colour on another background; where either shows other pixels than the blend of the
// coverage (colour or sub-pixel glyphs, a glyph too large for the drawing), Qt keeps drawing it.
// Like Qt's own glyph cache, a thread keeps what it learnt, bounded.
class GlyphStamps {
 public:
  static constexpr int kMaxSide = 512;  // of a glyph's bounds, in pixels from its position
  static constexpr quint32 kGlyphs = 1u << 20;  // glyph numbers with stamps: below this
  // Fonts below this pixel size have their glyphs drawn from the raster engine's cache, one by one
  // (larger ones from 64 pixels on are filled as outlines, a text at once).
  static constexpr double kMaxPixelSize = 48;
  struct Stamp {
    int left = 0, top = 0;  // from the whole pixel of the glyph's position
    int width = 0, height = 0;
    int stride = 0;  // of its coverage rows: the width and zeros up to a multiple of 8
    size_t at = 0;   // of its coverage rows
    bool qt = false;  // Qt draws it
  };
  // Where a glyph may touch pixels, from the whole pixel of its position: unbounded for glyphs too
  // large for a stamp.
  struct Reach {
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    bool known = false, bounded = false;
  };
  // Glyphs of one font drawn under one turn and the same render hints on one pixel format.
  struct Face {
    QRawFont font;
    std::array<int, 4> turn;
    QPainter::RenderHints hints;
    QImage::Format format;
    uint32_t number;
    std::vector<Reach> reach;  // by glyph
  };
  // A glyph to learn, at a position whose fractions are `fx` and `fy` 64ths of a pixel.
  struct Unknown {
    quint32 glyph;
    int fx, fy;
    uint32_t stamp;
  };

  static GlyphStamps& OfThisThread() {
    thread_local GlyphStamps stamps;
    return stamps;
  }

  // Starts afresh when what was learnt grew large: before a text, whose stamps stay valid until the next one.
  void Bound() {
    constexpr size_t kMaxCoverage = size_t{8} << 20, kMaxStamps = size_t{1} << 16, kMaxFaces = 64;
    if (coverage_.size() > kMaxCoverage || stamps_.size() > kMaxStamps || faces_.size() > kMaxFaces) Clear();
  }

  Face& FaceFor(const QRawFont& font, const std::array<int, 4>& turn, QPainter::RenderHints hints, QImage::Format format) {
    if (last_ != nullptr && last_->font == font && last_->turn == turn && last_->hints == hints && last_->format == format)
      return *last_;
    for (const auto& face : faces_) {
      if (face->font == font && face->turn == turn && face->hints == hints && face->format == format) {
        last_ = face.get();
        return *last_;
      }
    }
    // The fonts kept here go before the application that made them (the application's thread keeps
    // them; other threads end before it).
    if (!clear_at_exit_ && QCoreApplication::instance() != nullptr &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
      clear_at_exit_ = true;
      qAddPostRoutine([] {
        OfThisThread().Clear();
        OfThisThread().clear_at_exit_ = false;
      });
    }
    faces_.push_back(std::make_unique<Face>(Face{font, turn, hints, format, static_cast<uint32_t>(faces_.size()), {}}));
    last_ = faces_.back().get();
    return *last_;
  }

  // The number of the glyph's stamp at a position whose fractions are `fx` and `fy` 64ths of a pixel;
  // a stamp not known yet is added to `unknown`, to be learnt.
  uint32_t StampFor(const Face& face, quint32 glyph, int fx, int fy, QVarLengthArray<Unknown, 32>& unknown) {
    const uint64_t key = (uint64_t{face.number} << 32 | glyph << 12 | static_cast<uint32_t>(fx << 6 | fy)) + 1;
    if (2 * (stamps_.size() + 1) > slots_.size()) Grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = Hash(key) & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.key == key) return slot.stamp;
      if (slot.key == 0) {
        slot.key = key;
        slot.stamp = static_cast<uint32_t>(stamps_.size());
        stamps_.emplace_back();
        unknown.push_back({glyph, fx, fy, slot.stamp});
        return slot.stamp;
      }
    }
  }

  const Stamp& operator[](uint32_t number) const { return stamps_[number]; }

  // The pixels a glyph of the face may touch, from the whole pixel of its position: its outline's
  // bounds under the turn and more pixels around them than learning lets a glyph's coverage reach.
  static const Reach& ReachOf(Face& face, quint32 glyph) {
    if (glyph >= face.reach.size()) face.reach.resize(std::max<size_t>(glyph + 1, 2 * face.reach.size()));
    Reach& reach = face.reach[glyph];
    if (!reach.known) {
      reach.known = true;
      constexpr int kMargin = 8;
      const QRectF bounds = QTransform(face.turn[0], face.turn[1], face.turn[2], face.turn[3], 0, 0)
                                .mapRect(face.font.boundingRect(glyph));
      reach.bounded = std::fabs(bounds.left()) < kMaxSide && std::fabs(bounds.right()) < kMaxSide &&
                      std::fabs(bounds.top()) < kMaxSide && std::fabs(bounds.bottom()) < kMaxSide;
      if (reach.bounded) {
        reach.left = static_cast<int16_t>(std::floor(bounds.left()) - kMargin);
        reach.top = static_cast<int16_t>(std::floor(bounds.top()) - kMargin);
        reach.right = static_cast<int16_t>(std::ceil(bounds.right()) + kMargin);
        reach.bottom = static_cast<int16_t>(std::ceil(bounds.bottom()) + kMargin);
      }
    }
    return reach;
  }
  const uint8_t* Coverage(const Stamp& stamp) const { return coverage_.data() + stamp.at; }

  // Learns the stamps of a face's glyphs together: each in its own cell of one drawing.
  void Learn(const Face& face, const Unknown* unknown, qsizetype count) {
    constexpr int kMargin = 2;
    struct Cell {
      int x = 0, width = 0;  // in the drawing
      int x0 = 0, y0 = 0;    // of the glyph's whole pixel position in the cell
    };
    QVarLengthArray<Cell, 32> cells(count);
    QVarLengthArray<quint32, 32> glyphs;
    QVarLengthArray<QPointF, 32> positions;
    const QTransform turn(face.turn[0], face.turn[1], face.turn[2], face.turn[3], 0, 0);
    int width = 0, height = 1;
    for (qsizetype i = 0; i < count; ++i) {
      Stamp& stamp = stamps_[unknown[i].stamp];
      stamp.qt = true;
      const QRectF bounds = turn.mapRect(face.font.boundingRect(unknown[i].glyph));
      if (!(std::fabs(bounds.left()) < kMaxSide && std::fabs(bounds.right()) < kMaxSide &&
            std::fabs(bounds.top()) < kMaxSide && std::fabs(bounds.bottom()) < kMaxSide))
        continue;
      // Room around the glyph's outline for hinting and the engine's margins: a glyph whose pixels
      // reach the cell's border is left to Qt.
      Cell& cell = cells[i];
      cell.x = width;
      cell.x0 = kMargin - static_cast<int>(std::floor(bounds.left()));
      cell.y0 = kMargin - static_cast<int>(std::floor(bounds.top()));
      cell.width = cell.x0 + static_cast<int>(std::ceil(bounds.right())) + kMargin + 1;
      width += cell.width;
      height = std::max(height, cell.y0 + static_cast<int>(std::ceil(bounds.bottom())) + kMargin + 1);
      // Where the turned glyph lands on (x + x0 + fx / 64, y0 + fy / 64): the turn's inverse is its
      // transpose, exact for quarter turns.
      const QPointF at(cell.x + cell.x0 + unknown[i].fx / 64.0, cell.y0 + unknown[i].fy / 64.0);
      glyphs.push_back(unknown[i].glyph);
      positions.push_back(QPointF(face.turn[0] * at.x() + face.turn[1] * at.y(), face.turn[2] * at.x() + face.turn[3] * at.y()));
    }
    if (glyphs.isEmpty()) return;
    QImage white(width, height, QImage::Format_RGB32);
    Draw(white, face, glyphs, positions, 0xffffffff, 0xff000000);
    constexpr QRgb kPen = 0xff206010, kBackground = 0xff3080c0;
    QImage check(width, height, face.format);
    Draw(check, face, glyphs, positions, kPen, kBackground);
    for (qsizetype i = 0; i < count; ++i) {
      if (cells[i].width > 0) Keep(white, check, cells[i].x, cells[i].width, cells[i].x0, cells[i].y0, kPen, kBackground, stamps_[unknown[i].stamp]);
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;  // 0: free
    uint32_t stamp = 0;
  };

  static size_t Hash(uint64_t key) { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20); }

  void Grow() {
    std::vector<Slot> old(std::max<size_t>(1024, 2 * slots_.size()));
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.key == 0) continue;
      size_t at = Hash(slot.key) & mask;
      while (slots_[at].key != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  void Clear() {
    faces_.clear();
    last_ = nullptr;
    stamps_.clear();
    coverage_.clear();
    slots_.clear();
  }

  // Draws the glyphs with Qt on an image of the face's format filled with `background`, with an
  // opaque `pen`, under the face's turn and hints.
  static void Draw(QImage& image, const Face& face, const QVarLengthArray<quint32, 32>& glyphs,
                   const QVarLengthArray<QPointF, 32>& positions, QRgb pen, QRgb background) {
    image.fill(background);
    QPainter painter(&image);
    painter.setRenderHints(painter.renderHints(), false);
    painter.setRenderHints(face.hints, true);
    painter.setPen(QColor::fromRgba(pen));
    painter.setWorldTransform(QTransform(face.turn[0], face.turn[1], face.turn[2], face.turn[3], 0, 0));
    QGlyphRun run;
    run.setRawFont(face.font);
    run.setRawData(glyphs.data(), positions.data(), static_cast<int>(glyphs.size()));
    painter.drawGlyphRun(QPointF(0, 0), run);
  }

  // Keeps the glyph of the cell at `x` of the drawings, or leaves it to Qt.
  void Keep(const QImage& white, const QImage& check, int x, int width, int x0, int y0, QRgb pen, QRgb background,
            Stamp& stamp) {
    const int height = white.height();
    const uchar* const white_bits = white.constBits();
    const uchar* const check_bits = check.constBits();
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
      const QRgb* row = reinterpret_cast<const QRgb*>(white_bits + y * white.bytesPerLine()) + x;
      const QRgb* drawn = reinterpret_cast<const QRgb*>(check_bits + y * check.bytesPerLine()) + x;
      // Any bit of difference from the other drawing's blend of the coverage.
      QRgb differs = 0;
      int first = width, last = -1;
      for (int i = 0; i < width; ++i) {
        const QRgb pixel = row[i];
        if (pixel == 0xff000000) {
          differs |= drawn[i] ^ background;
          continue;
        }
        // Grey in all three channels: else a colour or sub-pixel glyph.
        const QRgb coverage = pixel & 0xff;
        if (pixel != (0xff000000 | coverage * 0x010101)) return;
        differs |= drawn[i] ^ BlendGlyphPixel(background, pen, coverage);
        first = std::min(first, i);
        last = i;
      }
      if (differs != 0) return;
      if (last >= 0) {
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
      }
    }
    // A glyph reaching the cell's border may reach beyond it.
    if (right >= 0 && (left == 0 || top == 0 || right == width - 1 || bottom == height - 1)) return;
    stamp.qt = false;
    if (right < 0) return;  // no pixel: a space
    stamp.left = left - x0;
    stamp.top = top - y0;
    stamp.width = right - left + 1;
    stamp.height = bottom - top + 1;
    stamp.stride = (stamp.width + 7) & ~7;
    stamp.at = coverage_.size();
    coverage_.resize(coverage_.size() + static_cast<size_t>(stamp.stride) * static_cast<size_t>(stamp.height));
    uint8_t* out = coverage_.data() + stamp.at;
    for (int y = top; y <= bottom; ++y, out += stamp.stride) {
      const QRgb* row = reinterpret_cast<const QRgb*>(white.constScanLine(y)) + x;
      for (int i = left; i <= right; ++i) out[i - left] = static_cast<uint8_t>(qRed(row[i]));
    }
  }

  std::vector<std::unique_ptr<Face>> faces_;
  Face* last_ = nullptr;
  std::vector<Stamp> stamps_;
  std::vector<uint8_t> coverage_;
  std::vector<Slot> slots_;  // stamps by face, glyph and fractions, open addressed
  bool clear_at_exit_ = false;  // when the application ends
};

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

bool PainterBackend::StampText(const MeasuredText& text, QPointF origin, const QTransform& world) {
  QPaintDevice* device = painter_.device();
  if (!clip_known_ || (clipped_ && !clip_in_pixels_) || device == nullptr || device->devType() != QInternal::Image ||
      painter_.paintEngine() == nullptr || painter_.paintEngine()->type() != QPaintEngine::Raster)
    return false;
  QImage& image = *static_cast<QImage*>(device);
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) return false;
  if (text_color_.alpha() != 255 || painter_.compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter_.opacity() != 1.0)
    return false;
  // The painter maps to the device by its world transform alone (no view or device transform).
  if (painter_.deviceTransform() != painter_.worldTransform()) return false;
  // Upright or turned by quarter turns: each glyph is one of the font's glyphs under that turn.
  if (world.type() > QTransform::TxRotate) return false;
  const std::array<double, 4> m = {world.m11(), world.m12(), world.m21(), world.m22()};
  std::array<int, 4> turn{};
  for (size_t i = 0; i < 4; ++i) {
    if (m[i] != 0 && m[i] != 1 && m[i] != -1) return false;
    turn[i] = static_cast<int>(m[i]);
  }
  if (std::abs(turn[0]) + std::abs(turn[1]) != 1 || std::abs(turn[2]) + std::abs(turn[3]) != 1) return false;
  // The painter places glyph i of a run at world.map(origin + position i) and takes that to 1/64 of a
  // pixel: for positions and a translation on that grid this is exact, and the same in 64ths.
  int64_t origin_x = 0, origin_y = 0, dx = 0, dy = 0;
  if (!Sixtyfourths(origin.x(), origin_x) || !Sixtyfourths(origin.y(), origin_y) || !Sixtyfourths(world.dx(), dx) ||
      !Sixtyfourths(world.dy(), dy))
    return false;
  QRect bounds = image.rect();
  if (clipped_) bounds &= QRect(clip_.left, clip_.top, std::max(0, clip_.Width()), std::max(0, clip_.Height()));
  const int left = bounds.left(), top = bounds.top(), right = left + bounds.width(), bottom = top + bounds.height();
  GlyphStamps& stamps = GlyphStamps::OfThisThread();
  stamps.Bound();
  // Every glyph's place first. A glyph whose pixels would all fall outside the image or the clip is
  // left out. The others are drawn from stamps where placed on the grid not left of or above the
  // image (the whole pixel and fraction Qt uses), else by Qt, one by one in the text's order.
  constexpr uint32_t kQt = UINT32_MAX;
  struct Placed {
    uint32_t stamp;  // or kQt: glyph `index` of run `run` is drawn by Qt
    int x, y;        // the whole pixel of its position
    int run;
    qsizetype index;
  };
  QVarLengthArray<Placed, 128> placed;
  QVarLengthArray<GlyphStamps::Unknown, 32> unknown;
  for (int r = 0; r < text.glyphs.size(); ++r) {
    const QGlyphRun& run = text.glyphs[r];
    if (run.overline() || run.underline() || run.strikeOut()) return false;
    const QRawFont font = run.rawFont();
    // Larger glyphs are filled as outlines, not drawn from the engine's glyph cache: not one by one.
    if (!font.isValid() || !(font.pixelSize() < GlyphStamps::kMaxPixelSize)) return false;
    GlyphStamps::Face& face = stamps.FaceFor(font, turn, painter_.renderHints(), format);
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    const qsizetype count = std::min(glyphs.size(), positions.size());
    unknown.clear();
    for (qsizetype i = 0; i < count; ++i) {
      int64_t x = 0, y = 0;
      if (!Sixtyfourths(positions[i].x(), x) || !Sixtyfourths(positions[i].y(), y)) return false;
      x += origin_x;
      y += origin_y;
      const int64_t device_x = turn[0] * x + turn[2] * y + dx, device_y = turn[1] * x + turn[3] * y + dy;
      constexpr int64_t kFar = int64_t{1} << 36;
      if (device_x <= -kFar || device_x >= kFar || device_y <= -kFar || device_y >= kFar) return false;
      const int pixel_x = static_cast<int>(device_x >> 6), pixel_y = static_cast<int>(device_y >> 6);
      if (glyphs[i] >= GlyphStamps::kGlyphs) {
        placed.push_back({kQt, pixel_x, pixel_y, r, i});
        continue;
      }
      const GlyphStamps::Reach& reach = GlyphStamps::ReachOf(face, glyphs[i]);
      if (reach.bounded && (pixel_x + reach.right < left || pixel_x + reach.left >= right ||
                            pixel_y + reach.bottom < top || pixel_y + reach.top >= bottom))
        continue;
      const bool on_image = device_x >= 0 && device_y >= 0;
      placed.push_back({on_image ? stamps.StampFor(face, glyphs[i], static_cast<int>(device_x & 63),
                                                   static_cast<int>(device_y & 63), unknown)
                                 : kQt,
                        pixel_x, pixel_y, r, i});
    }
    if (!unknown.isEmpty()) stamps.Learn(face, unknown.data(), unknown.size());
  }
  // In the glyphs' order, as the engine blends them where they overlap.
  uchar* const bits = const_cast<uchar*>(image.constBits());
  const qsizetype stride = image.bytesPerLine();
  const uint32_t pen = text_color_.rgba();
  static const BlendGlyphFunction blend = BestBlendGlyph();
  bool qt_drawing = false;  // the painter draws with the text's pen under `world`
  int stamped = 0;
  for (const Placed& glyph : placed) {
    if (glyph.stamp == kQt || stamps[glyph.stamp].qt) {
      // The engine draws each glyph of a run by itself: alone, the same pixels.
      if (!qt_drawing) {
        UseTextPen();
        painter_.save();
        painter_.setWorldTransform(world);
        qt_drawing = true;
      }
      const QGlyphRun& run = text.glyphs[glyph.run];
      QGlyphRun one;
      one.setRawFont(run.rawFont());
      const quint32 index = run.glyphIndexes()[glyph.index];
      const QPointF position = run.positions()[glyph.index];
      one.setRawData(&index, &position, 1);
      painter_.drawGlyphRun(origin, one);
      continue;
    }
    const GlyphStamps::Stamp& stamp = stamps[glyph.stamp];
    ++stamped;
    const int gx = glyph.x + stamp.left, gy = glyph.y + stamp.top;
    // The zeros after a row blend to the pixels there: rows are drawn to their stride where the
    // bounds allow.
    const int x1 = std::max(gx, left), x2 = std::min(gx + stamp.stride, right);
    const int y1 = std::max(gy, top), y2 = std::min(gy + stamp.height, bottom);
    if (x1 >= x2 || y1 >= y2) continue;
    blend(bits + y1 * stride + x1 * 4, stride, stamps.Coverage(stamp) + (y1 - gy) * stamp.stride + (x1 - gx),
          stamp.stride, x2 - x1, y2 - y1, pen);
  }
  if (qt_drawing) painter_.restore();
  stamped_glyphs_ += stamped;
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
  const bool turned = escapement_ != 0;
  if (measured.plain) {
    // The painter's transform with the turn it is given below, made the same way.
    QTransform world = painter_.worldTransform();
    if (turned) {
      world.translate(x, y);
      world.rotate(-escapement_ / 10.0);
    }
    const QPointF origin = turned ? QPointF(dx, dy - measured.ascent) : QPointF(x + dx, y + dy - measured.ascent);
    if (StampText(measured, origin, world)) return;
  }
  // The painter keeps the text's font and colour until lines need their pen again: labels drawn one
  // after another change no state between them.
  if (!painter_font_) {
    painter_.setFont(font_);
    painter_font_ = true;
  }
  UseTextPen();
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
  clip_in_pixels_ = painter_.worldTransform().isIdentity();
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
