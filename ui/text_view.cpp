// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace ui {

// A cursor moved outside an edit block finds its place on the screen, laying
// out the block it lands in; inside one it leaves that to whoever asks.
void AppendLine(QPlainTextEdit* memo, const QString& line) {
  QTextDocument* doc = memo->document();
  const bool endsWithBreak = doc->isEmpty() || doc->lastBlock().length() == 1;
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(endsWithBreak ? line + QLatin1Char('\n') : QLatin1Char('\n') + line);
  cursor.endEditBlock();
}

int LineCount(QPlainTextEdit* memo) {
  QTextDocument* doc = memo->document();
  QAbstractTextDocumentLayout* layout = doc->documentLayout();
  int rows = 0;
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const bool last = !block.next().isValid();
    if (last && block.length() == 1) break;  // the empty row after a final line break
    layout->blockBoundingRect(block);        // lays the block out at the view's width
    rows += std::max(1, block.layout()->lineCount());
  }
  return rows;
}

int RowsAtLeast(QPlainTextEdit* memo, const QString& line) {
  // No row holds more characters than fit the viewport at the narrowest
  // advance of the font, plus one blank left hanging at the wrap.
  const QFontMetricsF metrics(memo->font());
  qreal narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
  for (const char c : {'0', '1', '9', 'A', 'F', 'i', 'l'})
    narrowest = std::min(narrowest, metrics.horizontalAdvance(QLatin1Char(c)));
  if (narrowest <= 0) return 1;
  const qreal width = std::max(1, memo->viewport()->width());
  const auto perRow = static_cast<qsizetype>(std::floor(width / narrowest)) + 1;
  const qsizetype longest = line.size();  // a line break inside only adds rows
  return static_cast<int>(std::max<qsizetype>(1, (longest + perRow - 1) / perRow));
}

void ClearView(QPlainTextEdit* memo) {
  QTextCursor cursor(memo->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
  cursor.endEditBlock();
}

bool ShowsNewest(QPlainTextEdit* memo) {
  const QScrollBar* bar = memo->verticalScrollBar();
  return bar->value() >= bar->maximum();
}

void ScrollToNewest(QPlainTextEdit* memo) {
  QScrollBar* bar = memo->verticalScrollBar();
  bar->setValue(bar->maximum());
}

}  // namespace ui
