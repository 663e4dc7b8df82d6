// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

// First-in first-out queue of received chunks, with no size limit. One
// producer (the data-received handler on the UI thread) and one consumer (the
// worker). The lock is held for one add, count or take and nothing else.
class TRecvQueue {
 public:
  // Adds a chunk, then calls the OnAdded hook (outside the lock).
  void Add(QByteArray chunk);
  std::size_t Count() const;
  // The oldest chunk, taken out of the queue; empty when none waits.
  std::optional<QByteArray> Take();

  // Called on the producer's thread after each Add: the consumer's wake-up.
  // Set and cleared on the producer's thread.
  std::function<void()> OnAdded;

 private:
  mutable std::mutex m_lock;
  std::deque<QByteArray> m_chunks;
};
