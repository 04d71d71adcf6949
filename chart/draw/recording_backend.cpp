/*
 * Turns drawing calls into plain records instead of pixels, so that a drawing can be compared as
 * text. Each drawing method packs its arguments into a DrawCall and hands it to Record; Texts
 * later renders the kept calls as strings. Text is measured by arithmetic on the selected font's
 * height, with no real font involved, so the same input gives the same layout numbers on each
 * machine.
 */
#include "chart/draw/recording_backend.h"

#include <algorithm>
#include <cstdlib>

namespace qv::chart {

namespace {

std::string Ints(std::initializer_list<int> values) {
  std::string text;
  for (int value : values) {
    if (!text.empty()) text += ',';
    text += std::to_string(value);
  }
  return text;
}

// Arguments a call does not use stay zero or empty, so two records of the same call hold equal
// fields. Colours, flags and modes travel in `value`, coordinates and sizes in a to d.
DrawCall C(DrawCall::Kind kind, int a = 0, int b = 0, int c = 0, int d = 0, unsigned value = 0, std::string text = {}) {
  DrawCall call;
  call.kind = kind;
  call.a = a;
  call.b = b;
  call.c = c;
  call.d = d;
  call.value = value;
  call.text = std::move(text);
  return call;
}

}  // namespace

std::string DrawCall::Text() const {
  switch (kind) {
    // The colour is printed first, then width and style: colour 255, width 1 and style 0 give
    // "SelectPen(255,1,0)".
    case SelectPen: return "SelectPen(" + Ints({static_cast<int>(value), a, b}) + ")";
    case MoveTo: return "MoveTo(" + Ints({a, b}) + ")";
    case LineTo: return "LineTo(" + Ints({a, b}) + ")";
    case Ellipse: return "Ellipse(" + Ints({a, b, c, d}) + ")";
    case FillRect: return "FillRect(" + Ints({a, b, c, d, static_cast<int>(value)}) + ")";
    case Rectangle: return "Rectangle(" + Ints({a, b, c, d, static_cast<int>(value)}) + ")";
    case SelectFont: return "SelectFont(" + text + "," + Ints({a, b, c}) + ")";
    case SetTextColor: return "SetTextColor(" + std::to_string(value) + ")";
    case SetTextAlign: return "SetTextAlign(" + std::to_string(value) + ")";
    // The text goes between the quotes as it is, without escaping quotes inside it.
    case TextOut: return "TextOut(" + Ints({a, b}) + ",\"" + text + "\")";
    case SetClipRect: return "SetClipRect(" + Ints({a, b, c, d}) + ")";
    case ClearClip: return "ClearClip()";
    case SetMixMode: return value != 0 ? "SetMixMode(Xor)" : "SetMixMode(Copy)";
  }
  return {};
}

RecordingBackend::RecordingBackend(int dpi_x, int dpi_y, DrawRect device) : dpi_x_(dpi_x), dpi_y_(dpi_y), device_(device) {}

void RecordingBackend::SelectPen(const BackendPen& pen) {
  pen_ = pen;
  Record(C(DrawCall::SelectPen, pen.width, pen.style, 0, 0, pen.color));
}
void RecordingBackend::MoveTo(int x, int y) { Record(C(DrawCall::MoveTo, x, y)); }
void RecordingBackend::LineTo(int x, int y) { Record(C(DrawCall::LineTo, x, y)); }
void RecordingBackend::Ellipse(const DrawRect& box) { Record(C(DrawCall::Ellipse, box.left, box.top, box.right, box.bottom)); }
void RecordingBackend::FillRect(const DrawRect& r, RgbColor color) {
  Record(C(DrawCall::FillRect, r.left, r.top, r.right, r.bottom, color));
}
void RecordingBackend::Rectangle(const DrawRect& r, RgbColor fill) {
  Record(C(DrawCall::Rectangle, r.left, r.top, r.right, r.bottom, fill));
}
void RecordingBackend::SelectFont(const BackendFont& font) {
  // Kept besides the record because GetTextMetrics derives its sizes from the font selected last.
  font_ = font;
  Record(C(DrawCall::SelectFont, font.height, font.escapement, font.weight, 0, 0, font.face));
}

TextMetrics RecordingBackend::GetTextMetrics() const {
  // Metrics that were set replace the derived ones, for TextExtent too.
  if (metrics_) return *metrics_;
  // The sign of the height is dropped and 0 counts as 11. A height of -12 gives ascent 12, descent
  // 3, height 15 and average width 7.
  const int character = font_.height != 0 ? std::abs(font_.height) : 11;
  TextMetrics metrics;
  metrics.ascent = character;
  metrics.descent = character / 4;
  metrics.height = metrics.ascent + metrics.descent;
  metrics.ave_char_width = character / 2 + 1;
  metrics.max_char_width = character;
  return metrics;
}

void RecordingBackend::SetTextColor(RgbColor color) { Record(C(DrawCall::SetTextColor, 0, 0, 0, 0, color)); }
void RecordingBackend::SetTextAlign(unsigned flags) { Record(C(DrawCall::SetTextAlign, 0, 0, 0, 0, flags)); }
void RecordingBackend::TextOut(int x, int y, std::string_view text) {
  Record(C(DrawCall::TextOut, x, y, 0, 0, 0, std::string(text)));
}

bool RecordingBackend::TextExtent(std::string_view text, int& width, int& height) {
  const TextMetrics metrics = GetTextMetrics();
  // Each byte counts as one average width, so a multi-byte character is wider than a plain one.
  // With font height -12, "abc" measures 3 * 7 = 21 by 15.
  width = static_cast<int>(text.size()) * metrics.ave_char_width;
  height = metrics.height;
  return true;
}

void RecordingBackend::SetClipRect(const DrawRect& r) { Record(C(DrawCall::SetClipRect, r.left, r.top, r.right, r.bottom)); }
void RecordingBackend::ClearClip() { Record(C(DrawCall::ClearClip)); }
void RecordingBackend::SetMixMode(MixMode mode) {
  Record(C(DrawCall::SetMixMode, 0, 0, 0, 0, mode == MixMode::Xor ? 1u : 0u));
}

// Keeps the order of the calls, whatever the order of `kinds`; an empty list of kinds selects
// nothing.
std::vector<std::string> RecordingBackend::Texts(std::initializer_list<DrawCall::Kind> kinds) const {
  std::vector<std::string> texts;
  for (const DrawCall& call : calls_) {
    if (std::find(kinds.begin(), kinds.end(), call.kind) != kinds.end()) texts.push_back(call.Text());
  }
  return texts;
}

}  // namespace qv::chart
