// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/support/error_recorder.h"

#include "ui/error_road.h"

namespace {
// Keeps reported error texts in a process-wide list and can run a test's action during each
// report. Both variables are unlocked, so reports and queries belong on one thread.
QStringList g_messages;
std::function<void(const QString&)> g_whileShowing;
}  // namespace

void ErrorRecorder::Install() {
  ui::SetErrorReporter([](const QString& text) {
    // Recorded before the action runs, so the action already finds this text in Last().
    g_messages.push_back(text);
    if (g_whileShowing) g_whileShowing(text);
  });
}

void ErrorRecorder::Clear() {
  g_messages.clear();
  g_whileShowing = nullptr;
}

QStringList ErrorRecorder::Messages() { return g_messages; }
int ErrorRecorder::Count() { return static_cast<int>(g_messages.size()); }
QString ErrorRecorder::Last() { return g_messages.isEmpty() ? QString() : g_messages.back(); }
void ErrorRecorder::WhileShowing(std::function<void(const QString&)> action) {
  g_whileShowing = std::move(action);
}
