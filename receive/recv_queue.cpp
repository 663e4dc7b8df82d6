// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "receive/recv_queue.h"

// Passes chunks from producer to consumer, oldest first, through a deque guarded by one mutex. Add
// calls OnAdded after unlocking, so a consumer woken by it need not wait for Add's lock.
void TRecvQueue::Add(QByteArray chunk) {
  {
    std::lock_guard lock(m_lock);
    m_chunks.push_back(std::move(chunk));
  }
  if (OnAdded) OnAdded();
}

std::size_t TRecvQueue::Count() const {
  std::lock_guard lock(m_lock);
  return m_chunks.size();
}

std::optional<QByteArray> TRecvQueue::Take() {
  std::lock_guard lock(m_lock);
  if (m_chunks.empty()) return std::nullopt;
  QByteArray chunk = std::move(m_chunks.front());
  m_chunks.pop_front();
  return chunk;
}
