/*
 * Draws the tile motif separately at each size and gathers the results in one icon.
 */
#include "app/app_icon.h"

#include "resources/motif.h"

#include <QPainter>
#include <QPixmap>

#include <array>

QIcon AppIcon() {
  constexpr std::array kSides{16, 32, 48, 64};
  QIcon icon;
  for (const int side : kSides) {
    QPixmap pixmap(side, side);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintQuillonMotif(painter, QRectF(0, 0, side, side), MotifShape::Tile);
    // Painting must finish before the icon takes the pixmap.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
