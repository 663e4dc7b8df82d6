// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

// One control of the main window as tests/support/controls.txt gives it:
// where the window puts it and how a screen reader reads it. The same table
// is read by the end-to-end sessions (tests/e2e/controls.py).
struct ControlRow {
  QString name;
  QString role;      // AT-SPI's word for it: "push button", "text", "panel"...
  QString parent;    // "Client" (the window's client area) or a group box
  QRect place;       // in its parent, at scale 1
  int tab = -1;      // its place in its parent's tab order; -1: none
  QString shows;     // what the eye reads on or beside it; "*": the maker's own
  QString nameRead;  // its accessible name; "*": any but an empty one
  QStringList labelledBy;
};

// Every row of the table, in its order; fails the test that reads it when
// the table cannot be read.
const std::vector<ControlRow>& ControlsTable();

// The controls Tab stops at, in order: the window's own controls by their
// tab places, a group's controls at the group's place.
QStringList TabOrder();
