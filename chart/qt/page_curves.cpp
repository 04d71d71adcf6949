/*
 * Records the drawing calls of a curve walk and gives them back to a page later. Each override
 * packs its arguments into a Call and hands it to Keep, which stores it or, once the limit is
 * passed, draws it into a picture. DrawOnto then replays the list or paints the picture. The
 * drawing calls must all come before DrawOnto, which closes the picture's painter.
 */
#include "chart/qt/page_curves.h"

namespace qv::chart {

// The members' order matters: destroyed in reverse, backend and painter go before the image they
// draw on. An empty area still gets one pixel, since a painter can't begin on a null image.
struct PageCurves::Picture {
  explicit Picture(const DrawRect& device, int dpi)
      : image(std::max(1, device.Width()), std::max(1, device.Height()), QImage::Format_ARGB32_Premultiplied) {
    image.fill(Qt::transparent);
    painter.begin(&image);
    // With device.left at 100, x = 100 lands in pixel column 0, so calls keep their page
    // coordinates.
    painter.translate(-device.left, -device.top);
    backend.emplace(painter, device, dpi, dpi);
  }
  QImage image;
  QPainter painter;
  std::optional<PainterBackend> backend;
};

PageCurves::PageCurves(DrawRect device, int dpi, size_t max_calls) : device_(device), dpi_(dpi), max_calls_(max_calls) {}

PageCurves::~PageCurves() = default;

void PageCurves::Keep(Call call) {
  if (picture_ != nullptr) {
    Replay(call, *picture_->backend);
    return;
  }
  if (calls_.size() < max_calls_) {
    calls_.push_back(call);
    return;
  }
  // Too many lines for a page: from here on the curves go into a picture, the kept calls first.
  picture_ = std::make_unique<Picture>(device_, dpi_);
  // The kept calls carry pen, position, clip and mix mode as well as lines, so replaying them in
  // order leaves the backend in the state the next call expects. With max_calls_ = 2, the third
  // call triggers this and is drawn last.
  for (const Call& kept : calls_) Replay(kept, *picture_->backend);
  calls_.clear();
  calls_.shrink_to_fit();
  Replay(call, *picture_->backend);
}

void PageCurves::SelectPen(const BackendPen& pen) { Keep({Call::Pen, static_cast<int32_t>(pen.color), pen.width, pen.style, 0, 0}); }
void PageCurves::MoveTo(int x, int y) { Keep({Call::Move, x, y, 0, 0, 0}); }
void PageCurves::LineTo(int x, int y) { Keep({Call::Line, x, y, 0, 0, 0}); }
void PageCurves::Ellipse(const DrawRect& box) { Keep({Call::Ellipse, box.left, box.top, box.right, box.bottom, 0}); }
void PageCurves::FillRect(const DrawRect& rect, RgbColor color) {
  Keep({Call::Fill, rect.left, rect.top, rect.right, rect.bottom, color});
}
void PageCurves::Rectangle(const DrawRect& rect, RgbColor fill) {
  Keep({Call::Rect, rect.left, rect.top, rect.right, rect.bottom, fill});
}
void PageCurves::SetClipRect(const DrawRect& rect) {
  // Remembered here too, because ClipBox must answer during the walk, before anything is replayed.
  clip_ = rect;
  Keep({Call::Clip, rect.left, rect.top, rect.right, rect.bottom, 0});
}
void PageCurves::ClearClip() {
  clip_.reset();
  Keep({Call::NoClip, 0, 0, 0, 0, 0});
}
void PageCurves::SetMixMode(MixMode mode) { Keep({Call::Mix, 0, 0, 0, 0, static_cast<uint32_t>(mode)}); }

void PageCurves::Replay(const Call& call, DrawBackend& to) {
  switch (call.kind) {
    case Call::Pen: to.SelectPen({static_cast<RgbColor>(call.a), call.b, call.c}); break;
    case Call::Move: to.MoveTo(call.a, call.b); break;
    case Call::Line: to.LineTo(call.a, call.b); break;
    case Call::Ellipse: to.Ellipse({call.a, call.b, call.c, call.d}); break;
    case Call::Fill: to.FillRect({call.a, call.b, call.c, call.d}, call.value); break;
    case Call::Rect: to.Rectangle({call.a, call.b, call.c, call.d}, call.value); break;
    case Call::Clip: to.SetClipRect({call.a, call.b, call.c, call.d}); break;
    case Call::NoClip: to.ClearClip(); break;
    case Call::Mix: to.SetMixMode(static_cast<MixMode>(call.value)); break;
  }
}

void PageCurves::DrawOnto(PainterBackend& page) {
  if (picture_ == nullptr) {
    for (const Call& call : calls_) Replay(call, page);
    return;
  }
  // Runs only on the first call; later ones find the painter ended and reuse the image.
  if (picture_->painter.isActive()) {
    picture_->backend.reset();
    picture_->painter.end();
  }
  // The picture was clipped to the plot as it was drawn; it covers the page area unit for unit.
  QPainter& target = page.Painter();
  target.drawImage(QRectF(device_.left, device_.top, device_.Width(), device_.Height()), picture_->image);
}

}  // namespace qv::chart
