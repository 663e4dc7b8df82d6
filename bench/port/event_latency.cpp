// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Event latency of the serial component: from a byte written on the device
// side of a pseudo-terminal to OnDataRecived running on the UI thread.
//
// A device thread writes one byte at a time at irregular moments, each after
// the previous one was seen, while the UI thread sits in its event loop as the
// program's does. Prints median, 90th and 99th percentile and maximum.
#include "bench/percentile.h"
#include "port/af_com_port.h"
#include "tests/support/open_settles.h"
#include "tests/support/pty_link.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

  PortLinks links;
  Pty line;
  links.Link(7, line.SlavePath());

  TAfComPort port(QStringLiteral("AfComPort1"));
  port.SetComNumber(7);
  port.OpenPort();
  (void)OpenSettles(port);

  std::atomic<Clock::rep> sentAt{0};
  std::mutex mutex;
  std::condition_variable seen;
  bool acknowledged = false;
  std::vector<double> latencies;
  latencies.reserve(static_cast<std::size_t>(samples));

  port.OnDataRecived = [&](TAfComPort* sender, std::int32_t) {
    const Clock::time_point now = Clock::now();
    if (sender->ReadAvailable().isEmpty()) return;
    latencies.push_back(
        std::chrono::duration<double, std::micro>(now - Clock::time_point(Clock::duration(sentAt.load())))
            .count());
    std::lock_guard lock(mutex);
    acknowledged = true;
    seen.notify_one();
  };

  std::thread device([&] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(500, 3000);  // microseconds between bytes
    for (int i = 0; i < samples; ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
      {
        std::lock_guard lock(mutex);
        acknowledged = false;
      }
      sentAt = Clock::now().time_since_epoch().count();
      const char byte = static_cast<char>(i);
      line.Send(&byte, 1);
      std::unique_lock lock(mutex);
      if (!seen.wait_for(lock, std::chrono::seconds(2), [&] { return acknowledged; })) {
        std::fprintf(stderr, "byte %d was never seen\n", i);
        break;
      }
    }
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });

  app.exec();
  device.join();
  port.ClosePort();

  if (latencies.empty()) return 1;
  std::sort(latencies.begin(), latencies.end());
  std::printf("event latency, byte written on the device side -> OnDataRecived on the UI thread\n");
  std::printf("samples %zu  median %.1f us  p90 %.1f us  p99 %.1f us  max %.1f us\n", latencies.size(),
              bench::Percentile(latencies, 0.5), bench::Percentile(latencies, 0.9),
              bench::Percentile(latencies, 0.99), latencies.back());
  return static_cast<int>(latencies.size()) == samples ? 0 : 1;
}
