// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/banded_scroll_bar.h"

#include <QHoverEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>

namespace ui {

BandedScrollBar::BandedScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {
  setAutoFillBackground(true);
}

bool BandedScrollBar::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      TrackPointer(static_cast<QHoverEvent*>(event)->position().toPoint());
      break;
    case QEvent::HoverLeave:
      TrackPointer(QPoint(-1, -1));
      break;
    default:
      break;
  }
  return QScrollBar::event(event);
}

// The part under the pointer is drawn highlighted, as the style does it.
void BandedScrollBar::TrackPointer(const QPoint& position) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QStyle::SubControl hovered =
      rect().contains(position)
          ? style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, position, this)
          : QStyle::SC_None;
  if (hovered == m_hovered) return;
  m_hovered = hovered;
  update();
}

void BandedScrollBar::paintEvent(QPaintEvent* event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  option.subControls = QStyle::SC_All;
  if (isSliderDown()) {
    option.activeSubControls = QStyle::SC_ScrollBarSlider;
    option.state |= QStyle::State_Sunken;
  } else {
    option.activeSubControls = m_hovered;
  }
  // Each band is drawn whole into a picture of its own, so that every pixel
  // is drawn once, as the style draws it, and no fill is taller than a band.
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  const int bandLength = std::max(1, static_cast<int>(kBandRows / ratio));
  const bool vertical = orientation() == Qt::Vertical;
  const int length = vertical ? height() : width();
  for (int start = 0; start < length; start += bandLength) {
    const QRect band =
        rect() & (vertical ? QRect(0, start, width(), bandLength) : QRect(start, 0, bandLength, height()));
    if (!event->region().intersects(band)) continue;
    QImage picture(band.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(palette().color(backgroundRole()));
    QPainter bandPainter(&picture);
    bandPainter.translate(-band.topLeft());
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &bandPainter, this);
    bandPainter.end();
    painter.drawImage(band.topLeft(), picture);
  }
}

}  // namespace ui
