// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

// Another program may destroy one of our native windows (a misbehaving
// client, a window manager's kill of one window). The toolkit then goes on
// as if the window were still there: with the main window gone it holds the
// port open for good, and with an error box gone its modal loop goes on with
// no box on the screen, the main window disabled for good. When the X server
// says the window has been destroyed, this runs `then` (once the event has
// been handled): the main window closes as by EXIT, the box counts as
// answered.
//
// Create it on the UI thread while the widget exists. Elsewhere than on X11
// it sees nothing and does nothing.
class WhenDestroyed : public QAbstractNativeEventFilter {
 public:
  WhenDestroyed(QWidget& widget, std::function<void()> then);
  ~WhenDestroyed() override;
  WhenDestroyed(const WhenDestroyed&) = delete;
  WhenDestroyed& operator=(const WhenDestroyed&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QWidget& m_widget;
  std::function<void()> m_then;
};
