// A backend that draws nothing and keeps every call, for tests of what the chart draws and in which
// order. Its font metrics follow the requested character height unless a test sets them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/draw/draw_backend.h"

namespace qv::chart {

struct DrawCall {
  enum Kind { SelectPen, MoveTo, LineTo, Ellipse, FillRect, Rectangle, SelectFont, SetTextColor, SetTextAlign, TextOut,
              SetClipRect, ClearClip, SetMixMode };
  Kind kind = MoveTo;
  int a = 0, b = 0, c = 0, d = 0;
  unsigned value = 0;
  std::string text;
  // "LineTo(10,20)", "TextOut(5,7,\"0.5\")": what tests compare.
  std::string Text() const;
};

class RecordingBackend : public DrawBackend {
 public:
  RecordingBackend(int dpi_x = 96, int dpi_y = 96, DrawRect device = {0, 0, 1000, 1000});

  int LogPixelsX() const override { return dpi_x_; }
  int LogPixelsY() const override { return dpi_y_; }
  DrawRect DeviceRect() const override { return device_; }
  DrawRect ClipBox() const override { return device_; }
  void SelectPen(const BackendPen& pen) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Ellipse(const DrawRect& box) override;
  void FillRect(const DrawRect& rect, RgbColor color) override;
  void Rectangle(const DrawRect& rect, RgbColor fill) override;
  void SelectFont(const BackendFont& font) override;
  TextMetrics GetTextMetrics() const override;
  void SetTextColor(RgbColor color) override;
  void SetTextAlign(unsigned flags) override;
  void TextOut(int x, int y, std::string_view text) override;
  bool TextExtent(std::string_view text, int& width, int& height) override;
  void SetClipRect(const DrawRect& rect) override;
  void ClearClip() override;
  void SetMixMode(MixMode mode) override;

  void SetMetrics(const TextMetrics& metrics) { metrics_ = metrics; }
  const std::vector<DrawCall>& Calls() const { return calls_; }
  // The calls of the given kinds, as text.
  std::vector<std::string> Texts(std::initializer_list<DrawCall::Kind> kinds) const;
  void Clear() { calls_.clear(); }
  const BackendFont& Font() const { return font_; }
  const BackendPen& Pen() const { return pen_; }

 private:
  void Record(DrawCall call) { calls_.push_back(std::move(call)); }

  int dpi_x_, dpi_y_;
  DrawRect device_;
  BackendFont font_;
  BackendPen pen_;
  std::optional<TextMetrics> metrics_;
  std::vector<DrawCall> calls_;
};

}  // namespace qv::chart
