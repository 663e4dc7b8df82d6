// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QSize>

namespace ui {

// The client area, in logical pixels, that shows a form of `form` logical
// pixels whole at this device pixel ratio. Where a logical pixel is a whole
// number of device pixels, that is the form's own size. Elsewhere the window
// manager may give the window less than asked, down to the resize step that
// Qt announces to it (one logical pixel rounded to whole device pixels: 2 at
// 1.5 and 1.75, 3 at 2.5), and Qt rounds the device size it gets back to
// logical pixels: at 1.5 a form of 670 asked 1005 device pixels, got 1004,
// which Qt read as 669, and both scroll bars came. One logical pixel more
// outlasts both roundings.
QSize ClientAreaFor(QSize form, qreal devicePixelRatio);

// The client area a window opens with, in logical pixels: `outer` less the
// frame where the platform already tells the frame (an empty `frame` where it
// does not yet), never less than `needed`, so a thicker frame costs no part
// of the form, and never more than the screen's `available` area less the
// frame, where the scroll bars then reach the rest.
QSize OpeningClientArea(QSize outer, QSize frame, QSize needed, QSize available);

}  // namespace ui
