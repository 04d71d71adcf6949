// A page's curves drawn ahead on a worker thread: the calls the curve walk makes, kept compactly, so
// that the page itself (a printout, a PDF file, a preview) gets the same lines at a cost per line of
// the page, not per sample. Curves that need more lines than a page can usefully hold (a dense X-Y
// curve, noise over a long range) are drawn into a picture of the page's area at one pixel per unit
// instead, which the page then shows: the cost is per pixel of the page.
#pragma once

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "chart/draw/draw_backend.h"
#include "chart/draw/qt/painter_backend.h"

namespace qv::chart {

class PageCurves : public DrawBackend {
 public:
  // Calls kept before the curves go into a picture.
  static constexpr size_t kMaxCalls = size_t{1} << 20;

  // device: the page area in the page's units; dpi: those units per inch.
  PageCurves(DrawRect device, int dpi, size_t max_calls = kMaxCalls);
  ~PageCurves() override;
  PageCurves(const PageCurves&) = delete;
  PageCurves& operator=(const PageCurves&) = delete;

  int LogPixelsX() const override { return dpi_; }
  int LogPixelsY() const override { return dpi_; }
  DrawRect DeviceRect() const override { return device_; }
  DrawRect ClipBox() const override { return clip_ ? *clip_ : device_; }
  void SelectPen(const BackendPen& pen) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Ellipse(const DrawRect& box) override;
  void FillRect(const DrawRect& rect, RgbColor color) override;
  void Rectangle(const DrawRect& rect, RgbColor fill) override;
  // Curves draw no texts: fonts and texts are left out.
  void SelectFont(const BackendFont&) override {}
  TextMetrics GetTextMetrics() const override { return {}; }
  void SetTextColor(RgbColor) override {}
  void SetTextAlign(unsigned) override {}
  void TextOut(int, int, std::string_view) override {}
  bool TextExtent(std::string_view, int&, int&) override { return false; }
  void SetClipRect(const DrawRect& rect) override;
  void ClearClip() override;
  void SetMixMode(MixMode mode) override;

  // Draws what was kept onto the page.
  void DrawOnto(PainterBackend& page);
  bool IsPicture() const { return picture_ != nullptr; }
  size_t CallCount() const { return calls_.size(); }

 private:
  struct Call {
    enum Kind : uint8_t { Pen, Move, Line, Ellipse, Fill, Rect, Clip, NoClip, Mix };
    Kind kind;
    int32_t a, b, c, d;
    uint32_t value;
  };
  struct Picture;

  void Keep(Call call);
  static void Replay(const Call& call, DrawBackend& to);

  DrawRect device_;
  int dpi_;
  size_t max_calls_;
  std::optional<DrawRect> clip_;
  std::vector<Call> calls_;
  std::unique_ptr<Picture> picture_;
};

}  // namespace qv::chart
