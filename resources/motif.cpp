/*
 * Paints the logo in layers: gradient background, grid, sine trace, then the letter on top.
 * Proportions follow the shorter side of the area, and minimum pen widths keep the trace and
 * letter from thinning away at small sizes. PaintQuillonMotif sets the clip between the background
 * and the other layers, and restores the painter's state at the end.
 */
#include "resources/motif.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

const QColor kSkyTop{0x12, 0x36, 0x5a};
const QColor kSkyBottom{0x08, 0x17, 0x29};
const QColor kGrid{0x24, 0x4f, 0x75};
const QColor kTrace{0x5c, 0xe1, 0xc6};
const QColor kLetter{0xf4, 0xb9, 0x42};

// Below this size a graticule is only noise, so small icons leave it out.
constexpr double kGridMinSide = 32.0;

void PaintBackground(QPainter& painter, const QRectF& area, MotifShape shape) {
  QLinearGradient sky(area.topLeft(), area.bottomLeft());
  sky.setColorAt(0.0, kSkyTop);
  sky.setColorAt(1.0, kSkyBottom);
  painter.setPen(Qt::NoPen);
  painter.setBrush(sky);
  if (shape == MotifShape::Tile) {
    // Must stay the same fraction as the clip radius in PaintQuillonMotif, or the upper layers
    // would spill past the rounded corners or stop short of them.
    const double radius = std::min(area.width(), area.height()) * 0.18;
    painter.drawRoundedRect(area, radius, radius);
  } else {
    painter.drawRect(area);
  }
}

void PaintGraticule(QPainter& painter, const QRectF& area, double side) {
  if (side < kGridMinSide) {
    return;
  }
  const double step = side / 6.0;
  painter.setPen(QPen(kGrid, 1.0));
  const QPointF centre = area.center();
  // Goes back from the centre by as many whole steps as fit, so that a grid line runs through the
  // centre. For an area 120 wide and 78 high starting at 0, step is 13 and floor(60 / 13) is 4, so
  // x starts at 60 - 52 = 8.
  for (double x = centre.x() - step * std::floor((centre.x() - area.left()) / step); x < area.right();
       x += step) {
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
  }
  for (double y = centre.y() - step * std::floor((centre.y() - area.top()) / step); y < area.bottom();
       y += step) {
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
  }
}

// A sine trace whose amplitude swells towards the middle, like a burst on a
// line, so that every column of the logo looks a little different.
void PaintTrace(QPainter& painter, const QRectF& area, double side) {
  const double amplitude = side * 0.17;
  const double wavelength = side * 0.55;
  const QPointF centre = area.center();
  QPainterPath trace;
  const double stepX = std::max(0.5, side / 64.0);
  // Runs up to one step beyond the right edge, so the curve crosses the edge and is cut by the
  // clip instead of ending short of it.
  for (double x = area.left(); x <= area.right() + stepX; x += stepX) {
    const double fromCentre = (x - centre.x()) / area.width();
    // The factor is 1.0 at the centre and about 0.52 at either edge, where fromCentre is 0.5 in
    // size and the exponent is -2.
    const double swell = 0.45 + 0.55 * std::exp(-8.0 * fromCentre * fromCentre);
    const double y =
        centre.y() - amplitude * swell * std::sin(2.0 * std::numbers::pi * (x - area.left()) / wavelength);
    // The exact comparison holds for the first point, because x was set from this same value;
    // later points extend the path.
    if (x == area.left()) {
      trace.moveTo(x, y);
    } else {
      trace.lineTo(x, y);
    }
  }
  QPen pen(kTrace, std::max(1.2, side * 0.05));
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  painter.setPen(pen);
  // The background gradient is still the painter's brush here, and drawPath would fill the open
  // curve with it.
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(trace);
}

void PaintLetter(QPainter& painter, const QRectF& area, double side) {
  const QPointF centre = area.center();
  const double radius = side * 0.33;
  QPen pen(kLetter, std::max(1.6, side * 0.095));
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(centre, radius, radius);
  // The tail starts inside the ring and leaves it at the lower right.
  const double diagonal = std::numbers::sqrt2 / 2.0;
  // On each axis the tail runs from 0.45 to about 1.13 radii, while the ring itself crosses this
  // diagonal at about 0.71.
  painter.drawLine(centre + QPointF(radius * 0.45, radius * 0.45),
                   centre + QPointF(radius * (diagonal + 0.42), radius * (diagonal + 0.42)));
}

}  // namespace

void PaintQuillonMotif(QPainter& painter, const QRectF& area, MotifShape shape) {
  const double side = std::min(area.width(), area.height());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  PaintBackground(painter, area, shape);
  if (shape == MotifShape::Tile) {
    const double radius = side * 0.18;
    QPainterPath clip;
    clip.addRoundedRect(area, radius, radius);
    painter.setClipPath(clip);
  } else {
    painter.setClipRect(area);
  }
  PaintGraticule(painter, area, side);
  PaintTrace(painter, area, side);
  PaintLetter(painter, area, side);
  painter.restore();
}
