// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/holder_check.h"

#include <condition_variable>
#include <mutex>
#include <thread>

// What a check's thread shares with the object that started it. `owner` goes
// null, under the lock, when the object goes; the thread posts its verdict
// only while holding the lock and seeing an owner, so it never posts to an
// object that is gone. `check` and `held` are the last verdict known, which
// WaitFor waits for.
struct HolderCheck::Shared {
  std::mutex lock;
  std::condition_variable decided;
  HolderCheck* owner = nullptr;  // guarded by `lock`
  std::uint64_t check = 0;       // guarded by `lock`
  bool held = false;             // guarded by `lock`
};

HolderCheck::HolderCheck(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {
  m_shared->owner = this;
}

HolderCheck::~HolderCheck() {
  Drop();
  const std::lock_guard<std::mutex> held(m_shared->lock);
  m_shared->owner = nullptr;
  // A verdict posted before this is dropped with this object's pending events.
}

void HolderCheck::Start(const DeviceKey& key) {
  Drop();
  m_stop = std::make_shared<std::atomic<bool>>(false);
  const std::uint64_t check = ++m_check;
  m_awaited = true;
  std::thread([shared = m_shared, stop = m_stop, key, check] {
    const bool held = HeldByAnotherProcess(key, *stop);
    const std::lock_guard<std::mutex> locked(shared->lock);
    if (*stop) return;
    shared->check = check;
    shared->held = held;
    shared->decided.notify_all();
    if (HolderCheck* owner = shared->owner) {
      // Queued: it runs on the owner's thread, and not at all if the owner
      // goes first.
      QMetaObject::invokeMethod(
          owner, [owner, check, held] { owner->Delivered(check, held); }, Qt::QueuedConnection);
    }
  }).detach();
}

std::optional<bool> HolderCheck::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> locked(m_shared->lock);
  if (!m_awaited || !m_shared->decided.wait_for(locked, limit, [&] { return m_shared->check == m_check; }))
    return std::nullopt;
  m_awaited = false;
  return m_shared->held;
}

void HolderCheck::Drop() {
  m_awaited = false;
  if (m_stop) *m_stop = true;
}

void HolderCheck::Delivered(std::uint64_t check, bool held) {
  if (check != m_check || !m_awaited) return;
  m_awaited = false;
  if (OnVerdict) OnVerdict(held);
}
