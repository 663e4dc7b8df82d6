// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "tests/support/pty_link.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The far side of the line for the send benchmarks: the tests' pseudo-terminal
// as port COM<number>, and a thread that reads the device side as fast as
// bytes come, noting the moment each byte arrived.
class BenchDevice {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BenchDevice(int number);
  ~BenchDevice();
  BenchDevice(const BenchDevice&) = delete;
  BenchDevice& operator=(const BenchDevice&) = delete;

  // Reads at most this many bytes a second, in passes every 10 ms; 0 (the
  // start) reads as fast as bytes come.
  void Pace(long long bytesPerSecond) { m_pace = bytesPerSecond; }
  // Bytes read on the device side so far.
  long long Received() const { return m_received.load(std::memory_order_acquire); }
  // When recording, the arrival moment of each byte (read after Stop()).
  void RecordArrivals() { m_recording = true; }
  const std::vector<Clock::time_point>& Arrivals() const { return m_arrivals; }
  void Stop();

 private:
  void Read();

  PortLinks m_links;
  Pty m_device;
  std::atomic<long long> m_received{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_recording{false};
  std::atomic<long long> m_pace{0};
  std::vector<Clock::time_point> m_arrivals;
  std::thread m_reader;
};
