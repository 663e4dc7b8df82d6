// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/close_when_destroyed.h"

#include "app/main_window.h"
#include "ui/error_road.h"

#include <QCoreApplication>
#include <QTimer>

#include <xcb/xcb.h>

CloseWhenDestroyed::CloseWhenDestroyed(TfrmMain& window) : m_window(window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseWhenDestroyed::~CloseWhenDestroyed() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool CloseWhenDestroyed::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  // Only the window as the program made it; one the toolkit destroys itself
  // (the window hidden for good at teardown) has no id any more by then.
  if (!m_window.testAttribute(Qt::WA_WState_Created) || destroyed->window != m_window.winId()) return false;
  // EXIT's own path, after this event has been handled.
  QTimer::singleShot(0, &m_window, [this] { ui::Guarded([this] { m_window.Button3Click(); }); });
  return false;
}
