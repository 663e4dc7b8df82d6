#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

// The far side of the line for the send benchmarks: a pseudo-terminal whose
// slave is port COM<number> through a link in a temporary XDG_CONFIG_HOME,
// and a thread that reads the master side as fast as bytes come, noting the
// moment each byte arrived.
class BenchDevice {
 public:
  using Clock = std::chrono::steady_clock;

  explicit BenchDevice(int number);
  ~BenchDevice();
  BenchDevice(const BenchDevice&) = delete;
  BenchDevice& operator=(const BenchDevice&) = delete;

  // Bytes read on the device side so far.
  long long Received() const { return m_received.load(std::memory_order_acquire); }
  // When recording, the arrival moment of each byte (read after Stop()).
  void RecordArrivals() { m_recording = true; }
  const std::vector<Clock::time_point>& Arrivals() const { return m_arrivals; }
  void Stop();

 private:
  void Read();

  int m_master = -1;
  int m_slave = -1;
  QTemporaryDir m_config;
  std::atomic<long long> m_received{0};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_recording{false};
  std::vector<Clock::time_point> m_arrivals;
  std::thread m_reader;
};
