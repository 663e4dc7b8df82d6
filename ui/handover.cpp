// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/handover.h"

#include "ui/error_road.h"

#include <QMetaObject>

#include <algorithm>

namespace ui {

Handover::Handover(QObject* parent) : QObject(parent) {}

Handover::~Handover() { Close(); }

bool Handover::RunOnUiThread(std::function<void()> work, std::function<bool()> until) {
  Item item{std::move(work), std::move(until)};
  std::unique_lock lock(m_mutex);
  if (m_closed) return false;
  m_waiting.push_back(&item);
  PostWakeEvent();
  m_changed.notify_all();  // a ServeUntil in progress picks it up
  m_changed.wait(lock, [&] { return m_closed || (item.done && (!item.until || item.until())); });
  if (!item.done) {
    // Closed before the UI thread got to it: take it back out, unrun.
    m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), &item), m_waiting.end());
  }
  return item.done;
}

void Handover::PostWakeEvent() {
  if (m_eventPosted) return;
  m_eventPosted = true;
  // A queued call runs on the thread this object lives on, from its event loop.
  QMetaObject::invokeMethod(
      this,
      [this] {
        {
          std::lock_guard lock(m_mutex);
          m_eventPosted = false;
        }
        RunPending();
      },
      Qt::QueuedConnection);
}

void Handover::RunPending() {
  for (;;) {
    Item* item = nullptr;
    {
      std::lock_guard lock(m_mutex);
      if (m_waiting.empty()) return;
      item = m_waiting.front();
      m_waiting.pop_front();
    }
    // The worker stays blocked on `item` until done is set, so it is alive here.
    Guarded(item->work);
    bool wake = false;
    {
      std::lock_guard lock(m_mutex);
      item->done = true;
      // Past this lock the worker may be gone with its item. A worker with
      // more to wait for is not woken just to fall asleep again.
      wake = !item->until || item->until();
    }
    if (wake) m_changed.notify_all();
  }
}

void Handover::ServeUntil(const std::function<bool()>& done) {
  while (!done()) {
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return !m_waiting.empty() || m_woken; });
      m_woken = false;
    }
    RunPending();
  }
}

void Handover::WaitUntil(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline) {
  std::unique_lock lock(m_mutex);
  const auto released = [&] { return m_closed || ready(); };
  if (deadline)
    m_changed.wait_until(lock, *deadline, released);
  else
    m_changed.wait(lock, released);
}

void Handover::Wake() {
  {
    std::lock_guard lock(m_mutex);
    m_woken = true;
  }
  m_changed.notify_all();
}

void Handover::Close() {
  {
    std::lock_guard lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

}  // namespace ui
