// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QScrollBar>
#include <QStyle>

namespace ui {

// A scroll bar that costs one thread to draw.
//
// The toolkit's raster painter spreads any fill of 96 rows or more over a
// pool of threads, waking them for every fill. A receive view's scroll bar
// changes with every chunk shown, so drawn whole it kept two extra threads
// waking hundreds of times a second. This one draws itself in bands of fewer
// rows, on the UI thread alone, and fills its own background, so that the
// group box behind it is not drawn again either. It looks and behaves as the
// style's own scroll bar.
//
// Still needed with the paint pacer drawing the views at most ten times a
// second (Qt 6.4.2, measured from outside with bench/receive/measure_outside.py,
// 30 s of 25,600 B/s, median of 3 runs): with the style's own scroll bars the
// process woke 443 times a second (two pool threads 137 and 144 of them) and
// used 0.90 s of CPU; with these, 96 times and 0.76 s.
class BandedScrollBar : public QScrollBar {
 public:
  explicit BandedScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The tallest band the painter draws in one go.
  static constexpr int kBandRows = 64;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void TrackPointer(const QPoint& position);

  QStyle::SubControl m_hovered = QStyle::SC_None;
};

}  // namespace ui
