// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/outlined_text_edit.h"

#include <QPainter>

namespace ui {

bool OutlinedTextEdit::event(QEvent* event) {
  const bool handled = QPlainTextEdit::event(event);
  switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      update();  // the frame, with or without the outline
      break;
    case QEvent::Paint:
      // The frame has been drawn; the outline goes over its outer edge.
      if (hasFocus()) {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Highlight));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
      }
      break;
    default:
      break;
  }
  return handled;
}

}  // namespace ui
