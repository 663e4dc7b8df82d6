// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/support/controls_table.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>
#include <gtest/gtest.h>

namespace {

// Trims the outside first, so blanks within the quotes survive: ` " a " ` gives ` a `. The size
// check keeps a lone quote from counting as both ends.
QString Unquoted(QString text) {
  text = text.trimmed();
  if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"')) return text.mid(1, text.size() - 2);
  return text;
}

std::vector<ControlRow> ReadTable() {
  std::vector<ControlRow> rows;
  QFile file(QStringLiteral(QUILLON_CONTROLS_TABLE));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    ADD_FAILURE() << "cannot read " << QUILLON_CONTROLS_TABLE;
    return rows;
  }
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.trimmed().isEmpty() || line.startsWith(u'#')) continue;
    // The split comes before the quotes are removed, so a `|` inside quotes still ends a column.
    const QStringList fields = line.split(u'|');
    // value(3) yields an empty string on a short row, where [3] would be out of range; the check
    // below then rejects the row.
    const QStringList place = fields.value(3).split(u',');
    if (fields.size() != 8 || place.size() != 4) {
      ADD_FAILURE() << "not a row of eight columns and a place of four numbers: " << line.toStdString();
      continue;
    }
    ControlRow row;
    row.name = Unquoted(fields[0]);
    row.role = Unquoted(fields[1]);
    row.parent = Unquoted(fields[2]);
    row.place = QRect(place[0].trimmed().toInt(), place[1].trimmed().toInt(), place[2].trimmed().toInt(),
                      place[3].trimmed().toInt());
    row.tab = Unquoted(fields[4]) == u"-" ? -1 : Unquoted(fields[4]).toInt();
    row.shows = Unquoted(fields[5]);
    row.nameRead = Unquoted(fields[6]);
    // A lone "-" leaves the list empty; otherwise `"A" / "B"` gives A and B, each unquoted after
    // the split.
    if (Unquoted(fields[7]) != u"-")
      for (const QString& label : fields[7].split(u'/')) row.labelledBy += Unquoted(label);
    rows.push_back(row);
  }
  return rows;
}

bool TakesTheFocus(const ControlRow& row) {
  return row.role == u"text" || row.role == u"combo box" || row.role == u"push button";
}

// The rows of one parent that have a tab place, in that order.
std::vector<ControlRow> InTabOrder(const QString& parent) {
  std::vector<ControlRow> held;
  for (const ControlRow& row : ControlsTable())
    if (row.parent == parent && row.tab >= 0) held.push_back(row);
  // The sort is not stable, so rows of one parent need distinct tab places for a fixed order.
  std::sort(held.begin(), held.end(), [](const ControlRow& a, const ControlRow& b) { return a.tab < b.tab; });
  return held;
}

}  // namespace

const std::vector<ControlRow>& ControlsTable() {
  // Read once, at the first call; later callers share these rows, and a bad row is reported only
  // then.
  static const std::vector<ControlRow> rows = ReadTable();
  return rows;
}

QStringList TabOrder() {
  QStringList order;
  for (const ControlRow& row : InTabOrder(QStringLiteral("Client"))) {
    // A panel adds its controls in place of itself, one level deep: edit 0, panel 1 holding two
    // buttons, edit 2 gives edit, button, button, edit.
    if (row.role == u"panel") {
      for (const ControlRow& held : InTabOrder(row.name))
        if (TakesTheFocus(held)) order += held.name;
    } else if (TakesTheFocus(row)) {
      order += row.name;
    }
  }
  return order;
}
