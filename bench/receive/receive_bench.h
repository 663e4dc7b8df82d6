// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "bench/percentile.h"
#include "tests/support/pty_link.h"
#include "tests/support/ser2net_server.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class TfrmMain;

// Shared pieces of the receive benchmarks: the window with its port open on a
// device (the tests' pseudo-terminal, whose writes wait for the program to
// read rather than spin), a writer thread, CPU clocks and order statistics.
namespace bench {

using Clock = std::chrono::steady_clock;

// Creates the QApplication (offscreen unless QT_QPA_PLATFORM says otherwise)
// and routes error boxes to stderr, counting them.
void StartApplication(int& argc, char** argv);
int ErrorsReported();

// How the window's port reaches the device: the pseudo-terminal itself, or
// a ser2net on 127.0.0.1 serving it with RFC 2217 (a network port).
enum class Reach { Local, Network };

// A shown main window with its port open on a fresh device, and a count of
// the bytes its hex view has been handed (through the OnLinesShown hook).
class OpenWindow {
 public:
  explicit OpenWindow(Reach reach = Reach::Local);
  ~OpenWindow();

  TfrmMain& Window() { return *m_window; }
  Pty& Line() { return m_device; }
  std::int64_t BytesShown() const { return m_bytesShown; }
  std::int64_t ChunksShown() const { return m_chunksShown; }

 private:
  PortLinks m_links;
  Pty m_device;
  std::unique_ptr<Ser2net> m_server;
  std::int64_t m_chunksShown = 0;
  std::unique_ptr<TfrmMain> m_window;
  std::int64_t m_bytesShown = 0;
};

// Runs the UI thread's event loop, as the program's main loop does, for `span`.
void RunEventLoop(std::chrono::milliseconds span);
// Runs the event loop until `done` is true or `deadline` passes; true when done.
bool RunEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline);

// A writer thread on the device: `bytesPerTick` every `tick` on a fixed
// schedule, or as fast as the line takes them when `tick` is zero. It measures
// its own CPU time so that it can be taken out of the process's.
class Writer {
 public:
  Writer(Pty& device, std::size_t bytesPerTick, std::chrono::microseconds tick);
  ~Writer();
  // Asks the writer to stop and waits for it, running the UI thread's event
  // loop meanwhile: a writer blocked on a full line needs the program to read.
  void Stop();
  std::int64_t BytesWritten() const { return m_written; }
  double CpuSeconds() const { return m_cpuSeconds; }

 private:
  void Run();

  Pty& m_device;
  std::size_t m_bytesPerTick;
  std::chrono::microseconds m_tick;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_finished{false};
  std::atomic<std::int64_t> m_written{0};
  std::atomic<double> m_cpuSeconds{0};
  std::thread m_thread;
};

// User plus system CPU time of the whole process / of the calling thread.
double ProcessCpuSeconds();
double ThreadCpuSeconds();
// Voluntary context switches of the whole process (its wake-ups).
long ProcessWakeUps();

// The 1-minute load average of the machine.
double LoadAverage();

inline double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

}  // namespace bench
