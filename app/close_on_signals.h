// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>

class QSocketNotifier;
class TfrmMain;

// SIGTERM (a desktop logging out), SIGINT (Ctrl+C in the terminal that
// started the program) and SIGHUP (that terminal closed) end the program the
// way EXIT does: the window closes, the message loop stops, and teardown
// closes the port and stops the worker; the exit code is 0.
//
// The signal handler only writes the signal's number into a pipe; a socket
// notifier on the UI thread reads it there and closes the window, so nothing
// but the write runs inside the handler. A signal that comes while an error
// box is open ends the box's loop too: nobody is left to answer it.
//
// Create it after the window, on the UI thread; it stops watching when it
// goes. The handlers stay installed until the process ends: a signal that
// comes once teardown has begun is swallowed, so it cannot cut teardown short.
class CloseOnSignals : public QObject {
 public:
  explicit CloseOnSignals(TfrmMain& window);
  ~CloseOnSignals() override;
  CloseOnSignals(const CloseOnSignals&) = delete;
  CloseOnSignals& operator=(const CloseOnSignals&) = delete;

 private:
  void SignalArrived();

  TfrmMain& m_window;
  QSocketNotifier* m_notifier = nullptr;
};
