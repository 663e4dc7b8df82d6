// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace ui {

// Work a worker thread hands to the UI thread and waits for.
//
// The worker posts a piece of work and blocks until the UI thread has run it.
// The UI thread runs posted work from its event loop, and while it waits for a
// worker to end (ServeUntil) it keeps running posted work and nothing else, so
// neither side can wait for the other forever. No lock is held while work
// runs; the waits release the lock.
//
// A worker that has more to wait for after its work (the next piece of work
// to arrive) says so with `until`, so that it sleeps once, not twice: the UI
// thread wakes it only when the work has run and `until` holds, and anyone
// who makes `until` true calls Wake().
class Handover : public QObject {
 public:
  using Clock = std::chrono::steady_clock;

  // Create on the UI thread: the work runs on the thread that owns this object.
  explicit Handover(QObject* parent = nullptr);
  ~Handover() override;

  // Worker side: has `work` run on the UI thread and returns once it has run
  // and `until` (if given) is true (true), or at once without running it once
  // the handover is closed (false). An error that leaves the work goes to the
  // error box on the UI thread. `until` is checked with the handover's lock
  // held, on either thread: it may only read what is safe to read from both.
  bool RunOnUiThread(std::function<void()> work, std::function<bool()> until = {});

  // Worker side: blocks until `ready` is true, the handover is closed, or the
  // deadline (if given) passes. `ready` is checked at the start and after
  // every Wake(), under the same rule as `until`.
  void WaitUntil(const std::function<bool()>& ready, std::optional<Clock::time_point> deadline = {});

  // UI side: runs every piece of work waiting now, oldest first.
  void RunPending();

  // UI side: runs handed-over work, and nothing else, until `done` is true.
  // `done` is checked at the start and after every Wake().
  void ServeUntil(const std::function<bool()>& done);

  // Any thread: makes every waiter check its condition again.
  void Wake();

  // Refuses all further work and releases every waiting worker.
  void Close();

 private:
  struct Item {
    std::function<void()> work;
    std::function<bool()> until;
    bool done = false;
  };

  void PostWakeEvent();  // with m_mutex held

  std::mutex m_mutex;
  std::condition_variable m_changed;  // work queued, work done, wake, close
  std::deque<Item*> m_waiting;        // items are owned by their waiting worker
  bool m_closed = false;
  bool m_woken = false;
  bool m_eventPosted = false;
};

}  // namespace ui
