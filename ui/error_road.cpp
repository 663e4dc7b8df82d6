// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/error_road.h"

#include "common/error_text.h"

#include <QWidget>

#include <algorithm>
#include <deque>

namespace ui {
namespace {

ErrorReporter& Reporter() {
  static ErrorReporter reporter;
  return reporter;
}

bool g_showing = false;
std::deque<QString> g_waiting;

}  // namespace

ErrorReporter SetErrorReporter(ErrorReporter reporter) {
  ErrorReporter previous = std::move(Reporter());
  Reporter() = std::move(reporter);
  return previous;
}

bool ReportShowing() { return g_showing; }

void ReportError(const std::string& message) {
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  const QString text = QString::fromStdString(ErrorBoxText(message));

  if (g_showing) {
    // A box is open and its modal loop is running this code: show this text
    // after it rather than inside it.
    const bool known = std::find(g_waiting.begin(), g_waiting.end(), text) != g_waiting.end();
    if (!known && static_cast<int>(g_waiting.size()) < kMaxWaitingReports) g_waiting.push_back(text);
    return;
  }

  g_showing = true;
  struct ShowingEnds {
    ~ShowingEnds() { g_showing = false; }
  } showingEnds;
  QString next = text;
  for (;;) {
    if (const ErrorReporter& reporter = Reporter()) reporter(next);
    if (g_waiting.empty()) break;
    next = g_waiting.front();
    g_waiting.pop_front();
  }
}

}  // namespace ui
