// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "bench/send/bench_device.h"

#include <algorithm>
#include <poll.h>
#include <unistd.h>

// Links the pseudo-terminal to the numbered port, then starts a thread that drains the device
// side, counting bytes and optionally timestamping them, until Stop() joins it.
BenchDevice::BenchDevice(int number) {
  m_links.Link(static_cast<std::uint16_t>(number), m_device.SlavePath());
  m_arrivals.reserve(1 << 16);
  m_reader = std::thread([this] { Read(); });
}

BenchDevice::~BenchDevice() { Stop(); }

void BenchDevice::Stop() {
  m_stop = true;
  // The destructor's repeat call finds nothing to join. Joining also makes the unlocked m_arrivals
  // readable by the caller.
  if (m_reader.joinable()) m_reader.join();
}

void BenchDevice::Read() {
  char buffer[4096];
  Clock::time_point nextPass = Clock::now();
  while (!m_stop.load()) {
    // A bounded wait, so that Stop() is seen within 50 ms.
    pollfd watched{m_device.DeviceFd(), POLLIN, 0};
    if (::poll(&watched, 1, 50) <= 0) continue;
    const long long pace = m_pace.load();
    std::size_t wanted = sizeof buffer;
    if (pace > 0) {
      std::this_thread::sleep_until(nextPass);
      // After a lull the schedule resumes from now, so missed passes don't become a burst.
      nextPass =
          std::max(nextPass, Clock::now() - std::chrono::milliseconds(10)) + std::chrono::milliseconds(10);
      // 50000 bytes a second gives 500 per pass; under 100, the floor of 1 avoids zero-length
      // reads.
      wanted = std::min<std::size_t>(wanted, static_cast<std::size_t>(std::max(1LL, pace / 100)));
    }
    const Clock::time_point now = Clock::now();
    const ssize_t got = ::read(m_device.DeviceFd(), buffer, wanted);
    if (got <= 0) continue;
    if (m_recording)
      for (ssize_t i = 0; i < got; ++i) m_arrivals.push_back(now);
    m_received.fetch_add(got, std::memory_order_release);
  }
}
