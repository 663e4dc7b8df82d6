// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/port_tooltip_scan.h"

#include "port/port_tooltip.h"

PortToolTipScan::PortToolTipScan(QObject* parent) : QObject(parent) {}

PortToolTipScan::~PortToolTipScan() {
  m_stop = true;
  // A text posted meanwhile is dropped with this object's pending events.
  if (m_thread.joinable()) m_thread.join();
}

void PortToolTipScan::Start(const QString& linkFolder) {
  if (m_running) return;
  if (m_thread.joinable()) m_thread.join();  // ended: its text has been delivered
  m_running = true;
  m_thread = std::thread([this, linkFolder] {
    const QString text = PortNumberToolTipText(linkFolder, m_stop);
    if (m_stop) return;
    // The destructor joins this thread before the object goes, so `this` is
    // alive here; the queued call runs on the owner's thread.
    QMetaObject::invokeMethod(
        this, [this, text] { Finished(text); }, Qt::QueuedConnection);
  });
}

void PortToolTipScan::Finished(const QString& text) {
  if (m_thread.joinable()) m_thread.join();  // it ended right after posting
  m_running = false;
  if (OnDone) OnDone(text);
}
