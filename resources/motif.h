#pragma once

#include <QRectF>

class QPainter;

// Quillon's own mark: an amber letter Q drawn as a ring with a tail, over a
// signal trace on a dark graticule. The logo in the main window and the
// application icon are both drawn from it, so they always match.
enum class MotifShape {
  Banner,  // fills the whole area, square corners (the window's logo)
  Tile,    // rounded corners, transparent outside (the application icon)
};

void PaintQuillonMotif(QPainter& painter, const QRectF& area, MotifShape shape);
