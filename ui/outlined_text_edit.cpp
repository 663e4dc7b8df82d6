// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/outlined_text_edit.h"

#include "ui/readable_colours.h"

#include <QPainter>

namespace ui {

bool OutlinedTextEdit::event(QEvent* event) {
  const bool handled = QPlainTextEdit::event(event);
  if (event->type() == QEvent::Paint) {
    // The frame has been drawn; the outline goes over its outer edge.
    QPainter painter(this);
    painter.setPen(FieldOutlineColour(palette()));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  return handled;
}

}  // namespace ui
