// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

// Work that may take long, or never end (a look at every process of the
// system, a folder on a hung network mount, a name server that does not
// answer), run on a thread of its own that nobody waits for, its value handed
// to the thread that owns this object as a value, through a queued call.
//
// The thread touches nothing of the program but what it shares with this
// object: `owner` goes null under the lock when the object goes, and the
// thread posts its value only while it holds the lock and sees an owner, so
// it never posts to an object that is gone; a value posted before that is
// dropped with the object's pending events. A program that ends while such a
// thread works does not wait for it.
template <class Value>
class DetachedWork : public QObject {
 public:
  // Runs on the work's thread; it may look at `stop` and end early, its
  // value then being dropped.
  using Work = std::function<Value(const std::atomic<bool>& stop)>;
  // Runs on the owner's thread with the value.
  using Done = std::function<void(Value)>;

  // Create on the thread that is to receive the values.
  explicit DetachedWork(QObject* parent = nullptr) : QObject(parent), m_shared(std::make_shared<Shared>()) {
    m_shared->owner = this;
  }
  // Drops the work under way, without waiting for its thread.
  ~DetachedWork() override {
    Drop();
    const std::lock_guard<std::mutex> held(m_shared->lock);
    m_shared->owner = nullptr;
  }
  DetachedWork(const DetachedWork&) = delete;
  DetachedWork& operator=(const DetachedWork&) = delete;

  // Starts `work`; `done` gets its value. Work under way is dropped.
  void Start(Work work, Done done) {
    Drop();
    m_stop = std::make_shared<std::atomic<bool>>(false);
    m_done = std::move(done);
    const std::uint64_t id = ++m_started;
    std::thread([shared = m_shared, stop = m_stop, work = std::move(work), id] {
      Value value = work(*stop);
      const std::lock_guard<std::mutex> held(shared->lock);
      if (*stop) return;
      shared->finished = id;
      shared->value = std::move(value);
      shared->ready.notify_all();
      if (DetachedWork* owner = shared->owner)
        QMetaObject::invokeMethod(
            owner, [owner, id] { owner->Deliver(id); }, Qt::QueuedConnection);
    }).detach();
  }

  // Waits, serving nothing, at most `limit` for the work started last: when
  // its value comes in time, `done` runs now, before this returns true.
  bool WaitFor(std::chrono::milliseconds limit) {
    {
      std::unique_lock<std::mutex> held(m_shared->lock);
      if (!m_done || !m_shared->ready.wait_for(held, limit, [&] { return m_shared->finished == m_started; }))
        return false;
    }
    Deliver(m_started);
    return true;
  }

  // Drops the work under way: its thread is told to stop, and its value is
  // never delivered.
  void Drop() {
    if (m_stop) *m_stop = true;
    m_stop.reset();
    m_done = nullptr;
  }

  // Work has been started and its value not delivered yet.
  bool Running() const { return static_cast<bool>(m_done); }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable ready;
    DetachedWork* owner = nullptr;  // guarded by `lock`
    std::uint64_t finished = 0;     // guarded by `lock`: the work whose value is in `value`
    std::optional<Value> value;     // guarded by `lock`
  };

  void Deliver(std::uint64_t id) {
    if (id != m_started || !m_done) return;  // dropped, or delivered by WaitFor
    std::optional<Value> value;
    {
      const std::lock_guard<std::mutex> held(m_shared->lock);
      value = std::move(m_shared->value);
      m_shared->value.reset();
    }
    if (!value) return;
    Done done = std::move(m_done);
    m_done = nullptr;
    m_stop.reset();
    done(std::move(*value));
  }

  std::shared_ptr<Shared> m_shared;
  std::shared_ptr<std::atomic<bool>> m_stop;  // the work under way's
  std::uint64_t m_started = 0;                // the work started last (owner's thread only)
  Done m_done;                                // set while its value is awaited (owner's thread only)
};
