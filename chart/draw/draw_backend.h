// The small drawing interface the chart draws through. It speaks in device pixels and keeps a current
// point, a selected pen and font, a text colour and alignment, a clip rectangle and a mix mode, so the
// canvas, pens and fonts above it stay free of any toolkit. Two implementations: the QPainter backend
// (draw/qt/) and the recording backend, which keeps the call list for tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::chart {

// A rectangle in device pixels; right and bottom lie outside it.
struct DrawRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const DrawRect&) const = default;
};

// Colours reach the backend as 0x00BBGGRR values.
using RgbColor = uint32_t;

// Pen styles the platform draws itself.
enum PlatformPenStyle : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_DASHDOTDOT = 4, PS_NULL = 5, PS_INSIDEFRAME = 6 };

// Text alignment flags: the reference point of TextOut is the left, right or centre of the text, and
// its top, bottom or baseline.
enum TextAlignFlags : unsigned { TA_LEFT = 0, TA_TOP = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };

struct BackendPen {
  RgbColor color = 0;
  int width = 0;  // device pixels; 0 draws one pixel wide
  int style = PS_SOLID;
  bool operator==(const BackendPen&) const = default;
};

struct BackendFont {
  std::string face;
  int height = 0;      // negative: character height in pixels; positive: cell height
  int escapement = 0;  // tenths of a degree, counter-clockwise
  int weight = 400;
  bool italic = false, underline = false, strike_out = false;
  int char_set = 0;
  int pitch_and_family = 0;
  bool operator==(const BackendFont&) const = default;
};

struct TextMetrics {
  int height = 0;  // cell height: ascent + descent
  int ascent = 0;
  int descent = 0;
  int internal_leading = 0;
  int ave_char_width = 0;
  int max_char_width = 0;
};

enum class MixMode { Copy, Xor };

class DrawBackend {
 public:
  virtual ~DrawBackend() = default;

  // Logical pixels per inch of the device.
  virtual int LogPixelsX() const = 0;
  virtual int LogPixelsY() const = 0;
  // The drawable area and the clip box in device pixels.
  virtual DrawRect DeviceRect() const = 0;
  virtual DrawRect ClipBox() const = 0;

  virtual void SelectPen(const BackendPen& pen) = 0;
  virtual void MoveTo(int x, int y) = 0;
  // A line from the current point up to, but not including, (x, y), which becomes the current point.
  virtual void LineTo(int x, int y) = 0;
  // A hollow ellipse inside the rectangle, with the selected pen.
  virtual void Ellipse(const DrawRect& box) = 0;
  virtual void FillRect(const DrawRect& rect, RgbColor color) = 0;
  // A rectangle filled with the colour and framed with the selected pen.
  virtual void Rectangle(const DrawRect& rect, RgbColor fill) = 0;

  virtual void SelectFont(const BackendFont& font) = 0;
  virtual TextMetrics GetTextMetrics() const = 0;
  virtual void SetTextColor(RgbColor color) = 0;
  virtual void SetTextAlign(unsigned flags) = 0;
  // Text is 8-bit Windows-1252, as the system keeps it.
  virtual void TextOut(int x, int y, std::string_view text) = 0;
  // False when the extent cannot be measured.
  virtual bool TextExtent(std::string_view text, int& width, int& height) = 0;

  virtual void SetClipRect(const DrawRect& rect) = 0;
  virtual void ClearClip() = 0;
  virtual void SetMixMode(MixMode mode) = 0;
};

}  // namespace qv::chart
