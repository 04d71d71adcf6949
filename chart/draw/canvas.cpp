/*
 * Turns physical pen and font sizes into device units and draws with them through a backend.
 * Attaching the canvas records the device's units per inch; setting a pen or font then scales its
 * data by those units and selects the result on the device. A patterned pen selects a solid device
 * pen and cuts each line into dashes itself, keeping its place in the pattern between calls. Pens
 * and fonts copy the device pointer when constructed, so the canvas is attached first, and they
 * are set again when the units change.
 */
#include "chart/draw/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chart/draw/mul_div.h"

namespace qv::chart {

// Rows left out are filled with zeros and so draw solid, as row 0 does. Row 1 is a 5 mm dash and a
// 1 mm gap.
const std::array<std::array<int, kDashPatternLength>, kDashPatternCount> kDashTable = {{
    {},
    {500, 100},
    {100, 100},
    {500, 100, 100, 100},
    {500, 100, 100, 100, 100, 100},
}};

void tCanvas::Attach(DrawBackend* dc) {
  DC = dc;
  // Without a device the sizes and units of the previous one stay in place.
  if (dc == nullptr) return;
  ClipBox = dc->ClipBox();
  // The backends draw in device pixels: window and viewport coincide, one logical unit per pixel.
  const DrawRect device = dc->DeviceRect();
  WindowRect = {0, 0, device.Width(), device.Height()};
  ViewportRect = WindowRect;
  WindowExtentX = ViewportExtentX = std::abs(device.Width());
  WindowExtentY = ViewportExtentY = std::abs(device.Height());
  DeviceResolutionX = dc->LogPixelsX();
  DeviceResolutionY = dc->LogPixelsY();
  // With equal extents this gives the resolution itself, 96 * 800 / 800 = 96. An empty device
  // would make MulDiv return -1, hence the test.
  UnitsPerInchX = ViewportExtentX != 0 ? MulDiv(DeviceResolutionX, WindowExtentX, ViewportExtentX) : DeviceResolutionX;
  UnitsPerInchY = ViewportExtentY != 0 ? MulDiv(DeviceResolutionY, WindowExtentY, ViewportExtentY) : DeviceResolutionY;
  // Units of 0 would scale every length to 0, so 1 is the least a zero resolution gives.
  if (UnitsPerInchX == 0) UnitsPerInchX = 1;
  if (UnitsPerInchY == 0) UnitsPerInchY = 1;
}

void SetClipRect(DrawBackend* dc, int left, int top, int right, int bottom) {
  if (dc != nullptr) dc->SetClipRect({left, top, right, bottom});
}

void ClearClipRect(DrawBackend* dc) {
  if (dc != nullptr) dc->ClearClip();
}

tCanvasPen::tCanvasPen(tCanvas* canvas) : canvas_(canvas), dc_(canvas->DC) {}

void tCanvasPen::SetPen(const tPenData& data) {
  static_cast<tPenData&>(*this) = data;
  const int upi_x = canvas_->UnitsPerInchX;
  const int upi_y = canvas_->UnitsPerInchY;
  // At 96 units per inch a width of 50 gives 1.89, rounded to 2 pixels; a width of -3 means 3
  // pixels on any device.
  device_width_ = Width >= 0 ? MulDiv(Width, upi_x, 2540) : -Width;
  has_pen_ = true;
  const int style = static_cast<int8_t>(Style & 0xFF);
  pattern_count_ = 0;
  if (SystemStyle != 0) {
    if (dc_ != nullptr) dc_->SelectPen({ColorToRgb(Color), device_width_, style});
    return;
  }
  // The device pen is solid even for a dashed style, because LineTo cuts the dashes itself.
  if (dc_ != nullptr) dc_->SelectPen({ColorToRgb(Color), device_width_, PS_SOLID});
  // Negative indexes, like those of 20 and above, have no pattern: they draw solid.
  const std::array<int, kDashPatternLength>& lengths =
      (style >= 0 && style < kDashPatternCount) ? kDashTable[static_cast<size_t>(style)] : kDashTable[0];
  int last_non_zero = -1;
  for (int i = 0; i < kDashPatternLength; ++i) {
    if (lengths[static_cast<size_t>(i)] != 0) last_non_zero = i;
  }
  // Rounded down to whole pairs of dash and gap, so that even elements are dashes each time the
  // pattern repeats. Four lengths give 4, three would give 2, none gives 0.
  int count = ((last_non_zero + 1) / 2) * 2;
  bool any_length = false;
  for (int i = 0; i < count; ++i) {
    int length = MulDiv(lengths[static_cast<size_t>(i)], upi_x, 2540);
    // Dashes give up the pen's width and gaps gain it, which leaves room for a wide pen's line
    // ends. At 96 units per inch and width 2, 500 and 100 become 19 and 4, then 17 and 6: the
    // period stays 23.
    length = (i % 2 == 0) ? std::max(0, length - device_width_) : length + device_width_;
    pattern_[static_cast<size_t>(i)] = length;
    any_length = any_length || length > 0;
  }
  // A pattern whose device lengths are all 0 (a thin pen at very few units per inch) would never
  // advance along the line: it draws solid instead.
  if (count == 0 || !any_length) {
    // Set in the pen's own copy only, this makes PatternInUse false; the caller's data keeps its
    // 0.
    SystemStyle = 1;
    return;
  }
  pattern_count_ = count;
  // Vertical distances times this ratio count in horizontal units: at 200 by 100 units per inch,
  // 50 pixels down measure as 100. Dashes thus keep their physical length in every direction.
  ratio_ = upi_y != 0 ? static_cast<float>(upi_x) / static_cast<float>(upi_y) : 1.0f;
  ratio_squared_ = ratio_ * ratio_;
  last_x_ = last_y_ = 0;
  drawn_ = 0;
  element_ = 0;
}

// Starts the pattern afresh, whereas successive LineTo calls carry it on around the corners of a
// polyline.
void tCanvasPen::MoveTo(int x, int y) {
  if (dc_ != nullptr) dc_->MoveTo(x, y);
  if (PatternInUse()) {
    last_x_ = x;
    last_y_ = y;
    drawn_ = 0;
    element_ = 0;
  }
}

// Each pass of the loop either finishes the line within the current element or completes that
// element and goes on to the next. With lengths 17 and 6, a line from (0, 0) to (30, 0) draws to
// 17, skips to 23 and draws to 30. It leaves drawn_ at 7, so the next line begins with the
// remaining 10 of that dash.
void tCanvasPen::LineTo(int x, int y) {
  if (dc_ == nullptr) return;
  if (!PatternInUse()) {
    dc_->LineTo(x, y);
    return;
  }
  if (x == last_x_ && y == last_y_) return;
  const double ratio = ratio_;
  // Guards against a walk that cannot move (every step truncated to 0): after a whole pattern
  // without progress the rest of the line is drawn solid.
  int cycle_x = last_x_, cycle_y = last_y_;
  for (;;) {
    const int64_t dx = static_cast<int64_t>(x) - last_x_;
    const int64_t dy = static_cast<int64_t>(y) - last_y_;
    const double d = std::sqrt(static_cast<double>(dx * dx) + std::round(static_cast<double>(dy * dy) * ratio_squared_));
    // What is left of the line plus what earlier lines used of this element, comparable with the
    // element's full length.
    const int64_t e = std::llround(d + drawn_);
    const int length = pattern_[static_cast<size_t>(element_)];
    const bool gap = element_ % 2 != 0;
    if (length >= e) {
      if (gap) {
        dc_->MoveTo(x, y);
      } else {
        dc_->LineTo(x, y);
        dc_->MoveTo(x, y);
      }
      drawn_ = static_cast<int>(e);
      break;
    }
    const int rem = length - drawn_;
    int step_x = 0, step_y = 0;
    // A vertical line has no finite slope, so it is stepped without the division by dx.
    if (dx == 0) {
      step_y = static_cast<int>(rem / ratio);
    } else {
      // The slope and its cosine are taken in horizontal units, and the vertical step is divided
      // back into pixels. With ratio 1, dx 30, dy 40 and 10 to go, f is 0.6: 6 across and 8 down
      // before truncation.
      const double t = static_cast<double>(std::llabs(dy)) * ratio / static_cast<double>(std::llabs(dx));
      const double f = std::sqrt(1.0 / (t * t + 1.0));
      step_x = static_cast<int>(rem * f);
      step_y = static_cast<int>(t * rem * f / ratio);
    }
    if (dx < 0) step_x = -step_x;
    if (dy < 0) step_y = -step_y;
    last_x_ += step_x;
    last_y_ += step_y;
    if (gap) {
      dc_->MoveTo(last_x_, last_y_);
    } else {
      // A dash shortened to length 0 still leaves a one-pixel dot.
      dc_->LineTo(last_x_, last_y_);
      dc_->LineTo(last_x_ + 1, last_y_);
      dc_->MoveTo(last_x_, last_y_);
    }
    element_ = (element_ + 1) % pattern_count_;
    drawn_ = 0;
    if (element_ == 0) {
      if (last_x_ == cycle_x && last_y_ == cycle_y) {
        dc_->LineTo(x, y);
        break;
      }
      cycle_x = last_x_;
      cycle_y = last_y_;
    }
  }
  // The exact end is stored, not the truncated steps, so rounding does not build up along a
  // polyline.
  last_x_ = x;
  last_y_ = y;
}

bool tLogFont::operator==(const tLogFont& other) const {
  return Height == other.Height && Width == other.Width && Escapement == other.Escapement &&
         Orientation == other.Orientation && Weight == other.Weight && Italic == other.Italic &&
         Underline == other.Underline && StrikeOut == other.StrikeOut && CharSet == other.CharSet &&
         OutPrecision == other.OutPrecision && ClipPrecision == other.ClipPrecision && Quality == other.Quality &&
         PitchAndFamily == other.PitchAndFamily && std::strncmp(FaceName, other.FaceName, sizeof(FaceName)) == 0;
}

// Keeps at most 31 bytes, so the cleared field always ends in a zero.
void tFontData::SetFaceName(std::string_view name) {
  std::memset(LogFont.FaceName, 0, sizeof(LogFont.FaceName));
  std::memcpy(LogFont.FaceName, name.data(), std::min(name.size(), sizeof(LogFont.FaceName) - 1));
}

tCanvasFont::tCanvasFont(tCanvas* canvas) : canvas_(canvas), dc_(canvas->DC) {}

// A size of 1000 at 96 units per inch asks for 13.33, rounded to a height of -13. The font is
// selected before its metrics are read, and the alignment comes last because it uses them.
void tCanvasFont::SetFont(const tFontData& data) {
  static_cast<tFontData&>(*this) = data;
  if (dc_ == nullptr) return;
  BackendFont request;
  request.face.assign(LogFont.FaceName, strnlen(LogFont.FaceName, sizeof(LogFont.FaceName)));
  // A character height, not a cell height.
  request.height = -MulDiv(Size, canvas_->UnitsPerInchY, 7200);
  request.escapement = Angle / 10;
  request.weight = LogFont.Weight;
  request.italic = LogFont.Italic != 0;
  request.underline = LogFont.Underline != 0;
  request.strike_out = LogFont.StrikeOut != 0;
  request.char_set = LogFont.CharSet;
  request.pitch_and_family = LogFont.PitchAndFamily;
  dc_->SelectFont(request);
  has_font_ = true;
  dc_->SetTextColor(ColorToRgb(Color));
  metrics_ = dc_->GetTextMetrics();
  UpdateTextAlign();
}

// Call this after changing HorzAlign or VertAlign; SetFont does so itself, since the offsets
// depend on the font.
void tCanvasFont::UpdateTextAlign() {
  unsigned flags = HorzAlign == 0 ? TA_LEFT : HorzAlign == 1 ? TA_RIGHT : TA_CENTER;
  vertical_offset_ = 0;
  switch (VertAlign) {
    case 2:
      flags |= TA_TOP;
      // Text aligned by its top moves up half a cell: 7 pixels for a height of 15.
      vertical_offset_ = -(metrics_.height / 2);
      break;
    case 3:
      flags |= TA_BOTTOM;
      break;
    case 4:
      flags |= TA_TOP;
      break;
    case 6:
      flags |= TA_TOP;
      vertical_offset_ = -(metrics_.ascent / 2);
      break;
    default:
      flags |= TA_BASELINE;
      break;
  }
  align_flags_ = flags;
  if (has_font_ && dc_ != nullptr) dc_->SetTextAlign(flags);
}

namespace {

// A length beyond the text is cut to its size. For the four bytes "ab", zero, "c", length -1 gives
// 2 bytes and length 10 gives all 4.
std::string_view Prefix(std::string_view text, int length) {
  if (length < 0) return text.substr(0, std::min(text.size(), text.find('\0')));
  return text.substr(0, std::min(text.size(), static_cast<size_t>(length)));
}

}  // namespace

void tCanvasFont::TextOut(int x, int y, int length, std::string_view text) {
  if (dc_ != nullptr) dc_->TextOut(x, y + vertical_offset_, Prefix(text, length));
}

void tCanvasFont::TextExtent(std::string_view text, int length, int& width, int& height) {
  width = height = 0;
  // Cleared again on failure, in case the backend wrote to them before giving up.
  if (dc_ == nullptr || !dc_->TextExtent(Prefix(text, length), width, height)) width = height = 0;
}

// Fields the toolkit font lacks, such as Angle, keep their values in data.
void FontDataFromTFont(tFontData& data, const tToolkitFont& font) {
  data.Color = font.Color;
  data.Size = font.Size * 100;
  data.LogFont.Weight = font.Bold ? 700 : 400;
  data.LogFont.Italic = font.Italic ? 1 : 0;
  data.LogFont.Underline = font.Underline ? 1 : 0;
  data.LogFont.StrikeOut = font.StrikeOut ? 1 : 0;
  data.LogFont.CharSet = static_cast<uint8_t>(font.Charset);
  data.LogFont.PitchAndFamily = static_cast<uint8_t>(font.Pitch);
  data.SetFaceName(font.Name);
}

void FontDataToTFont(tToolkitFont& font, const tFontData& data) {
  font.Color = data.Color;
  // Rounds to whole points, halves up: 1049 gives 10, 1050 gives 11.
  font.Size = static_cast<int>(std::floor((data.Size + 50) / 100.0));
  // A weight of 600 comes back as not bold, and as 400 if converted again.
  font.Bold = data.LogFont.Weight >= 700;
  font.Italic = data.LogFont.Italic != 0;
  font.Underline = data.LogFont.Underline != 0;
  font.StrikeOut = data.LogFont.StrikeOut != 0;
  font.Charset = data.LogFont.CharSet;
  font.Pitch = data.LogFont.PitchAndFamily & 0x0F;
  font.Name.assign(data.LogFont.FaceName, strnlen(data.LogFont.FaceName, sizeof(data.LogFont.FaceName)));
}

}  // namespace qv::chart
