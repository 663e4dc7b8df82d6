// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/close_on_signals.h"

#include "app/main_window.h"
#include "ui/error_road.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe from the handler to the UI thread, made once for the process and
// never closed, so a handler running at any moment writes to this pipe and
// to nothing else. Both ends are non-blocking: a handler never waits, and a
// full pipe (signals nobody reads any more) only drops bytes.
int g_pipe[2] = {-1, -1};

void OnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  (void)!::write(g_pipe[1], &byte, 1);
  errno = saved;
}

bool InstallHandlers() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
  return true;
}

}  // namespace

CloseOnSignals::CloseOnSignals(TfrmMain& window) : m_window(window) {
  if (!InstallHandlers()) return;  // no pipe: the signals keep their default, ending the program
  m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, [this] { SignalArrived(); });
}

CloseOnSignals::~CloseOnSignals() = default;

void CloseOnSignals::SignalArrived() {
  char bytes[64];
  while (::read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  // EXIT's own path: the window closes, which ends the message loop.
  ui::Guarded([this] { m_window.Button3Click(); });
  // The loop of an open error box ends too, and with it the main loop: the
  // box is not answered and no box opens after it.
  QCoreApplication::exit(0);
}
