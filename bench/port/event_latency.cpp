// Event latency of the serial component: from a byte written on the device
// side of a pseudo-terminal to OnDataRecived running on the UI thread.
//
// A device thread writes one byte at a time at irregular moments, each after
// the previous one was seen, while the UI thread sits in its event loop as the
// program's does. Prints median, 90th and 99th percentile and maximum.
#include "bench/percentile.h"
#include "port/af_com_port.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <pty.h>
#include <random>
#include <termios.h>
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

  int master = -1;
  int slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    std::perror("openpty");
    return 1;
  }
  termios raw{};
  ::tcgetattr(master, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(master, TCSANOW, &raw);

  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  QDir().mkpath(config.path() + QStringLiteral("/quillon/ports"));
  QFile::link(QString::fromLocal8Bit(name), config.path() + QStringLiteral("/quillon/ports/COM7"));

  TAfComPort port(QStringLiteral("AfComPort1"));
  port.SetComNumber(7);
  port.OpenPort();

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
      if (::write(master, &byte, 1) != 1) break;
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
  ::close(slave);
  ::close(master);

  if (latencies.empty()) return 1;
  std::sort(latencies.begin(), latencies.end());
  std::printf("event latency, byte written on the device side -> OnDataRecived on the UI thread\n");
  std::printf("samples %zu  median %.1f us  p90 %.1f us  p99 %.1f us  max %.1f us\n", latencies.size(),
              bench::Percentile(latencies, 0.5), bench::Percentile(latencies, 0.9),
              bench::Percentile(latencies, 0.99), latencies.back());
  return static_cast<int>(latencies.size()) == samples ? 0 : 1;
}
