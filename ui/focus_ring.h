// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

// The outline that shows which control has the keyboard focus, drawn the
// same way round every control of one window, just outside its edge, in the
// palette's highlight made readable against the window (FocusOutlineColour).
// The style's own focus marks differ by control and, in a dark palette, can
// all but vanish; this one does not. It covers only the ring it draws, so a
// control that repaints (a receive view taking data) never makes it repaint.
class FocusRing : public QWidget {
 public:
  // Follows the focus among the descendants of `window`.
  explicit FocusRing(QWidget* window);

  // The control it is drawn round, or null while the focus is elsewhere.
  QWidget* Target() const { return m_target; }

  // Its width, in logical pixels, outside the control's edge.
  static constexpr int kWidth = 2;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Follow(QWidget* focus);

  QWidget* m_window;
  QPointer<QWidget> m_target;
};

}  // namespace ui
