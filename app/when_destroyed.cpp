// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/when_destroyed.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

WhenDestroyed::WhenDestroyed(QWidget& widget, std::function<void()> then)
    : m_widget(widget), m_then(std::move(then)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

WhenDestroyed::~WhenDestroyed() { QCoreApplication::instance()->removeNativeEventFilter(this); }

bool WhenDestroyed::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
  const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
  // Only the window as the program made it; one the toolkit destroys itself
  // (hidden for good) has no id any more by then.
  if (!m_widget.testAttribute(Qt::WA_WState_Created) || destroyed->window != m_widget.winId()) return false;
  QTimer::singleShot(0, &m_widget, m_then);
  return false;
}
