// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Records what would have been shown in error boxes. Installed by the test
// main; each test starts with a clean record (Clear in SetUp).
class ErrorRecorder {
 public:
  static void Install();
  static void Clear();
  static QStringList Messages();
  static int Count();
  static QString Last();
  // Runs while a report is "shown", as a modal box would: a test can spin the
  // event loop here to see what happens while a box is open.
  static void WhileShowing(std::function<void(const QString&)> action);
};
