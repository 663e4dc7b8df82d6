// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/readable_colours.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

double Luminance(const QColor& colour) {
  const auto linear = [](float channel) {
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  const auto channel = [share](float x, float y) { return static_cast<float>(x + (y - x) * share); };
  return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                          channel(a.blueF(), b.blueF()));
}

double WeakestContrast(const QColor& colour, std::initializer_list<QColor> backgrounds) {
  double weakest = 21.0;
  for (const QColor& background : backgrounds) weakest = std::min(weakest, ContrastRatio(colour, background));
  return weakest;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& colour, std::initializer_list<QColor> backgrounds, double minimum) {
  if (backgrounds.size() == 0 || WeakestContrast(colour, backgrounds) >= minimum) return colour;
  const QColor& first = *backgrounds.begin();
  const QColor extreme = ContrastRatio(Qt::white, first) >= ContrastRatio(Qt::black, first)
                             ? QColor(Qt::white)
                             : QColor(Qt::black);
  // Small steps: a colour on the other side of the background first loses
  // contrast on its way, so the first step that reads is the one wanted.
  constexpr int kSteps = 64;
  for (int step = 1; step <= kSteps; ++step) {
    const QColor moved = Mix(colour, extreme, static_cast<double>(step) / kSteps);
    if (WeakestContrast(moved, backgrounds) >= minimum) return moved;
  }
  return extreme;
}

QPalette ReadablePalette(QPalette palette) {
  // Selected text is the window's small, thin text, whose strokes never
  // reach their full colour on the screen: it is given the margin of WCAG's
  // enhanced contrast.
  constexpr double kSelection = 7.0;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight,
                     ReadableOn(palette.color(group, QPalette::Highlight),
                                {palette.color(group, QPalette::HighlightedText)}, kSelection));
  }
  return palette;
}

QColor GroupFace(const QPalette& palette) { return palette.color(QPalette::Window).darker(110); }

QColor FieldOutlineColour(const QPalette& palette) {
  return ReadableOn(palette.color(QPalette::Dark), {palette.color(QPalette::Window), GroupFace(palette)});
}

QColor FocusOutlineColour(const QPalette& palette) {
  return ReadableOn(palette.color(QPalette::Highlight),
                    {palette.color(QPalette::Window), GroupFace(palette)});
}

}  // namespace ui
