// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/window_size.h"

#include <cmath>

namespace ui {

QSize ClientAreaFor(QSize form, qreal devicePixelRatio) {
  // The tolerance absorbs floating-point error in the ratio: at 2.0 a form 670 wide stays 670, at
  // 1.25 it becomes 671.
  const bool wholeDevicePixels = std::abs(devicePixelRatio - std::round(devicePixelRatio)) < 1e-6;
  return wholeDevicePixels ? form : form + QSize(1, 1);
}

QSize OpeningClientArea(QSize outer, QSize frame, QSize needed, QSize available) {
  const bool frameKnown = frame.width() > 0 || frame.height() > 0;
  // Without a known frame, `outer` has no say.
  const QSize client = frameKnown ? (outer - frame).expandedTo(needed) : needed;
  if (available.isEmpty()) return client;  // no screen to measure
  // Bounding comes last, so the screen overrides `needed`: 790 needed, 768 available and a frame
  // of 30 give 738.
  return client.boundedTo(frameKnown ? available - frame : available);
}

}  // namespace ui
