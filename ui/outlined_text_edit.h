// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QPlainTextEdit>

namespace ui {

// A multi-line text field whose keyboard focus shows as an outline in the
// highlight colour, as a focused single-line field's does; the style marks a
// multi-line field only by its blinking caret, which a keyboard user loses
// between blinks. Only the frame is drawn again when the focus comes or
// goes; the text area keeps the style's drawing.
class OutlinedTextEdit : public QPlainTextEdit {
 public:
  explicit OutlinedTextEdit(QWidget* parent = nullptr) : QPlainTextEdit(parent) {}

 protected:
  bool event(QEvent* event) override;
};

}  // namespace ui
