// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/port_tooltip_scan.h"

#include "port/port_tooltip.h"

#include <atomic>
#include <mutex>
#include <thread>

// What a scan's thread shares with the object that started it. `owner` goes
// null, under the lock, when the object goes; the thread posts its text only
// while holding the lock and seeing an owner, so it never posts to an object
// that is gone.
struct PortToolTipScan::Shared {
  std::mutex lock;
  PortToolTipScan* owner = nullptr;  // guarded by `lock`
  std::atomic<bool> stop{false};
};

PortToolTipScan::PortToolTipScan(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
}

PortToolTipScan::~PortToolTipScan() {
  m_shared->stop = true;
  const std::lock_guard<std::mutex> held(m_shared->lock);
  m_shared->owner = nullptr;
  // A text posted before this is dropped with this object's pending events.
}

void PortToolTipScan::Start(const QString& linkFolder) {
  if (m_running) return;
  m_running = true;
  std::thread([shared = m_shared, linkFolder] {
    const QString text = PortNumberToolTipText(linkFolder, shared->stop);
    const std::lock_guard<std::mutex> held(shared->lock);
    if (shared->stop || shared->owner == nullptr) return;
    PortToolTipScan* owner = shared->owner;
    // Queued: it runs on the owner's thread, and not at all if the owner
    // goes first.
    QMetaObject::invokeMethod(
        owner, [owner, text] { owner->Finished(text); }, Qt::QueuedConnection);
  }).detach();
}

void PortToolTipScan::Finished(const QString& text) {
  m_running = false;
  if (OnDone) OnDone(text);
}
