// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "bench/send/bench_device.h"

#include <poll.h>
#include <unistd.h>

BenchDevice::BenchDevice(int number) {
  m_links.Link(static_cast<std::uint16_t>(number), m_device.SlavePath());
  m_arrivals.reserve(1 << 16);
  m_reader = std::thread([this] { Read(); });
}

BenchDevice::~BenchDevice() { Stop(); }

void BenchDevice::Stop() {
  m_stop = true;
  if (m_reader.joinable()) m_reader.join();
}

void BenchDevice::Read() {
  char buffer[4096];
  while (!m_stop.load()) {
    // A bounded wait, so that Stop() is seen within 50 ms.
    pollfd watched{m_device.DeviceFd(), POLLIN, 0};
    if (::poll(&watched, 1, 50) <= 0) continue;
    const Clock::time_point now = Clock::now();
    const ssize_t got = ::read(m_device.DeviceFd(), buffer, sizeof buffer);
    if (got <= 0) continue;
    if (m_recording)
      for (ssize_t i = 0; i < got; ++i) m_arrivals.push_back(now);
    m_received.fetch_add(got, std::memory_order_release);
  }
}
