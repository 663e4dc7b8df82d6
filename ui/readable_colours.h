// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

namespace ui {

// The contrast that text and outlines keep against what is behind them
// (WCAG 2.1 AA for text).
inline constexpr double kReadableContrast = 4.5;

// The contrast ratio of two colours by WCAG 2.1, from 1 (the same) to 21
// (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The colour itself where it contrasts enough with every background;
// otherwise the colour moved toward black or white, whichever stands further
// from the first background, just far enough. Its hue stays as far as it
// can, so a theme's accent stays recognisable. Where even black or white
// cannot reach the contrast, the one that comes nearest.
QColor ReadableOn(const QColor& colour, std::initializer_list<QColor> backgrounds,
                  double minimum = kReadableContrast);

// The colours the window draws with, from the system's palette: the same
// palette with the selection's colour made readable under the selected
// text, at 7:1 (Qt's own light palette selects in a blue that white text
// reaches at 3.7:1 only). Everything else is the system's.
QPalette ReadablePalette(QPalette palette);

// What the window's own outlines are drawn on: the window's face, and the
// face of a group box, which the style draws a shade darker.
QColor GroupFace(const QPalette& palette);

// The outline of a multi-line field, from the palette's frame shadow, made
// readable against the faces it stands on.
QColor FieldOutlineColour(const QPalette& palette);

// The outline that shows the keyboard focus, from the palette's highlight,
// made readable against the faces it stands on.
QColor FocusOutlineColour(const QPalette& palette);

}  // namespace ui
