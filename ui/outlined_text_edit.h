// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QPlainTextEdit>

namespace ui {

// A multi-line text field whose outer edge is drawn in a colour that stands
// out from the window in any palette (FieldOutlineColour): the style's own
// frame, light grey on light grey or dark on dark, all but vanishes, and the
// field's edges are where a user aims. The keyboard focus shows round it as
// round every control (FocusRing). Only the frame is drawn over; the text
// area keeps the style's drawing.
class OutlinedTextEdit : public QPlainTextEdit {
 public:
  explicit OutlinedTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

 protected:
  bool event(QEvent* event) override;
};

}  // namespace ui
