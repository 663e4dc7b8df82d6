// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>

class QPlainTextEdit;

// Line operations of the multi-line text views (memos).
namespace ui {

// Appends a line after everything the view holds, followed by a line break.
// When the view's text does not end with a line break (the user typed after
// the last line), the break goes before the line instead.
void AppendLine(QPlainTextEdit* memo, const QString& line);

// The rows the view displays, wrapped rows included, not counting the empty
// last row that follows a final line break.
int LineCount(QPlainTextEdit* memo);

// A lower bound on the rows `line` takes once appended, found from its length
// and the view's width alone, without laying it out: a line that alone
// reaches a row cap is known to do so without the cost of showing it.
int RowsAtLeast(QPlainTextEdit* memo, const QString& line);

// Empties the view, keeping its document (its font, wrap and settings): no
// costlier than removing the text.
void ClearView(QPlainTextEdit* memo);

// True when the view shows its newest line: its scroll bar is at the bottom,
// or all of its text fits.
bool ShowsNewest(QPlainTextEdit* memo);

// Scrolls the view to its newest line.
void ScrollToNewest(QPlainTextEdit* memo);

}  // namespace ui
