// The chart's device-independent drawing layer: a canvas that captures the units per inch of the
// device being drawn on, pens whose widths and dash patterns are given in 1/100 mm (2540 per inch)
// and walked by this code itself, and fonts whose sizes are given in 1/100 point (7200 per inch) with
// an angle in 1/100 degree and an alignment model of their own. Screen, preview and printer keep the
// same physical sizes because every length goes through the canvas's units per inch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "chart/draw/draw_backend.h"

namespace qv::chart {

class tCanvas {
 public:
  // Captures the device: its size, clip box and logical units per inch. The owner calls it at the
  // start of each paint and of each direct-drawing bracket and hands the same backend to its pens
  // and fonts.
  void Attach(DrawBackend* dc);

  DrawBackend* DC = nullptr;
  int WindowExtentX = 0, WindowExtentY = 0;
  int ViewportExtentX = 0, ViewportExtentY = 0;
  DrawRect WindowRect;
  DrawRect ViewportRect;
  DrawRect ClipBox;
  int DeviceResolutionX = 0, DeviceResolutionY = 0;
  int UnitsPerInchX = 0, UnitsPerInchY = 0;
};

void SetClipRect(DrawBackend* dc, int left, int top, int right, int bottom);
void ClearClipRect(DrawBackend* dc);

struct tPenData {
  uint32_t Color = 0;
  int32_t Style = 0;   // only the low byte counts, as a signed value
  int32_t Width = 0;   // 1/100 mm; negative: device pixels
  uint32_t SystemStyle = 0;  // set: Style is a platform pen style; clear: an index into the dash table
  bool operator==(const tPenData&) const = default;
};

// The dash patterns in 1/100 mm, alternating dash and gap; a 0 ends a pattern.
constexpr int kDashPatternCount = 20;
constexpr int kDashPatternLength = 10;
extern const std::array<std::array<int, kDashPatternLength>, kDashPatternCount> kDashTable;

class tCanvasPen : public tPenData {
 public:
  explicit tCanvasPen(tCanvas* canvas);
  tCanvasPen(const tCanvasPen&) = delete;
  tCanvasPen& operator=(const tCanvasPen&) = delete;

  // Takes the canvas's device again (after the canvas was attached to another one).
  void SetDC(DrawBackend* dc) { dc_ = dc; }
  void SetPen(const tPenData& data);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // MoveTo(x0, y0), then LineTo(x1, y1); a solid pen's line goes to the device without the dash walk.
  void Line(int x0, int y0, int x1, int y1) {
    if (dc_ != nullptr && !PatternInUse()) {
      dc_->MoveTo(x0, y0);
      dc_->LineTo(x1, y1);
      return;
    }
    MoveTo(x0, y0);
    LineTo(x1, y1);
  }

  tCanvas* Canvas() const { return canvas_; }
  int DeviceWidth() const { return device_width_; }
  // The element lengths in device units of the pattern in use (empty when the pen draws solid).
  int PatternCount() const { return pattern_count_; }
  int PatternLength(int i) const { return pattern_[static_cast<size_t>(i)]; }

 private:
  bool PatternInUse() const { return SystemStyle == 0 && pattern_count_ > 0; }

  tCanvas* canvas_;
  DrawBackend* dc_;
  bool has_pen_ = false;
  int device_width_ = 0;
  int last_x_ = 0, last_y_ = 0;
  int drawn_ = 0;
  int element_ = 0;
  int pattern_count_ = 0;
  std::array<int, kDashPatternLength> pattern_{};
  float ratio_ = 1.0f, ratio_squared_ = 1.0f;
};

// The platform's logical font record: only the fields a font request uses.
struct tLogFont {
  int32_t Height = 0, Width = 0, Escapement = 0, Orientation = 0, Weight = 0;
  uint8_t Italic = 0, Underline = 0, StrikeOut = 0, CharSet = 0, OutPrecision = 0, ClipPrecision = 0, Quality = 0,
          PitchAndFamily = 0;
  char FaceName[32] = {};
  bool operator==(const tLogFont& other) const;
};

struct tFontData {
  tLogFont LogFont;
  uint32_t Color = 0;
  int32_t Size = 0;   // 1/100 point
  int32_t Angle = 0;  // 1/100 degree, counter-clockwise
  bool operator==(const tFontData&) const = default;
  void SetFaceName(std::string_view name);
};

class tCanvasFont : public tFontData {
 public:
  explicit tCanvasFont(tCanvas* canvas);
  tCanvasFont(const tCanvasFont&) = delete;
  tCanvasFont& operator=(const tCanvasFont&) = delete;

  void SetDC(DrawBackend* dc) { dc_ = dc; }
  void SetFont(const tFontData& data);
  void UpdateTextAlign();
  // A negative length writes up to the first zero byte.
  void TextOut(int x, int y, int length, std::string_view text);
  void TextExtent(std::string_view text, int length, int& width, int& height);

  const TextMetrics& Metrics() const { return metrics_; }
  int VerticalOffset() const { return vertical_offset_; }
  unsigned AlignFlags() const { return align_flags_; }

  int HorzAlign = 0;  // 0 left, 1 right, anything else centre
  int VertAlign = 4;  // 2 centred on the cell, 3 bottom, 4 top, 6 centred on the ascent, else baseline

 private:
  tCanvas* canvas_;
  DrawBackend* dc_;
  bool has_font_ = false;
  TextMetrics metrics_;
  int vertical_offset_ = 0;
  unsigned align_flags_ = 0;
};

// The toolkit's font as the font dialog hands it over: name, whole point size, colour, style.
struct tToolkitFont {
  std::string Name;
  int Size = 0;  // points
  uint32_t Color = 0;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  int Charset = 1;
  int Pitch = 0;  // 0 default, 1 variable, 2 fixed
};

void FontDataFromTFont(tFontData& data, const tToolkitFont& font);
void FontDataToTFont(tToolkitFont& font, const tFontData& data);

}  // namespace qv::chart
