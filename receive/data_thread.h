// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class TRecvQueue;
namespace ui {
class Handover;
}

// The worker that shows received chunks. Each pass takes at most one chunk
// from the queue, builds its text line and its hex line, and hands the view
// update to the UI thread, waiting until it has been carried out. Between
// passes it sleeps until a chunk waits, and passes begin at least 10 ms
// apart, so a backlog is shown at up to one chunk every 10 ms in arrival
// order; an empty queue costs no wake-up. It ends after the pass in which it
// sees the stop request.
class TDataThread {
 public:
  using ShowLines = std::function<void(const QString& asciiLine, const QString& hexLine)>;

  // Starts the worker at once. Throws Exception "Thread creation error: <cause>"
  // when the system cannot start a thread.
  TDataThread(TRecvQueue& queue, ui::Handover& handover, ShowLines show);
  // Stops and joins the worker (without serving the hand-over: use
  // StopAndWait on the UI thread first).
  ~TDataThread();

  // UI thread: asks the worker to stop and waits for its end, carrying out the
  // view updates it hands over meanwhile, so neither waits for the other.
  void StopAndWait();

  bool Finished() const { return m_finished.load(); }

  // How a thread is started; tests replace it to see a start that fails.
  static std::thread (*StartThread)(std::function<void()> body);

  static constexpr std::chrono::milliseconds kPass{10};

 private:
  void Run();
  void RequestStop();
  bool HasWork() const;  // a chunk waits, or the stop is requested

  TRecvQueue& m_queue;
  ui::Handover& m_handover;
  ShowLines m_show;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};
