// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QAbstractNativeEventFilter>

class TfrmMain;

// Another program may destroy the main window's native window (a misbehaving
// client, a window manager's kill of one window). The toolkit then goes on
// with no window on the screen, holding the port open for good. When the X
// server says the window has been destroyed, this closes it the way EXIT
// does, so that teardown closes the port and puts its line back, and the
// program ends.
//
// Create it after the window, on the UI thread. Elsewhere than on X11 it
// sees nothing and does nothing.
class CloseWhenDestroyed : public QAbstractNativeEventFilter {
 public:
  explicit CloseWhenDestroyed(TfrmMain& window);
  ~CloseWhenDestroyed() override;
  CloseWhenDestroyed(const CloseWhenDestroyed&) = delete;
  CloseWhenDestroyed& operator=(const CloseWhenDestroyed&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  TfrmMain& m_window;
};
