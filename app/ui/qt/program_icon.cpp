/*
 * Paints a yellow trace over a faint grid on a blue rounded square and gathers the pictures in a
 * QIcon, each size drawn afresh from the same shapes instead of being scaled from one bitmap.
 */
#include "app/ui/qt/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace qv::app {
namespace {

// One picture, drawn in units of a 32-pixel square so that every size shows the same.
QPixmap Drawn(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 32.0, size / 32.0);
  painter.setPen(QPen(QColor(10, 30, 90), 1));
  painter.setBrush(QColor(30, 80, 170));
  painter.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 5, 5);
  painter.setPen(QPen(QColor(255, 255, 255, 70), 1));
  // Gives grid lines at 8, 16 and 24; 32 is the edge of the square.
  for (int line = 8; line < 32; line += 8) {
    painter.drawLine(QPointF(4, line), QPointF(28, line));
    painter.drawLine(QPointF(line, 4), QPointF(line, 28));
  }
  QPainterPath trace(QPointF(4, 20));
  trace.cubicTo(QPointF(8, 20), QPointF(9, 7), QPointF(13, 7));
  trace.cubicTo(QPointF(17, 7), QPointF(17, 25), QPointF(21, 25));
  trace.cubicTo(QPointF(24, 25), QPointF(25, 13), QPointF(28, 12));
  painter.setPen(QPen(QColor(255, 210, 60), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // drawPath would otherwise fill the open curve with the blue brush still set from the ground.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(trace);
  return pixmap;
}

}  // namespace

QIcon KoraxIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(Drawn(size));
  return icon;
}

}  // namespace qv::app
