#include "bench/send/bench_device.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

BenchDevice::BenchDevice(int number) {
  char name[256] = {};
  if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  termios raw{};
  ::tcgetattr(m_master, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(m_master, TCSANOW, &raw);

  qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
  const QString ports = m_config.path() + QStringLiteral("/quillon/ports");
  QDir().mkpath(ports);
  QFile::link(QString::fromLocal8Bit(name), ports + QStringLiteral("/COM") + QString::number(number));

  m_arrivals.reserve(1 << 16);
  m_reader = std::thread([this] { Read(); });
}

BenchDevice::~BenchDevice() {
  Stop();
  ::close(m_slave);
  ::close(m_master);
}

void BenchDevice::Stop() {
  m_stop = true;
  if (m_reader.joinable()) m_reader.join();
}

void BenchDevice::Read() {
  char buffer[4096];
  while (!m_stop.load()) {
    // A bounded wait, so that Stop() is seen within 50 ms.
    pollfd watched{m_master, POLLIN, 0};
    if (::poll(&watched, 1, 50) <= 0) continue;
    const Clock::time_point now = Clock::now();
    const ssize_t got = ::read(m_master, buffer, sizeof buffer);
    if (got <= 0) continue;
    if (m_recording)
      for (ssize_t i = 0; i < got; ++i) m_arrivals.push_back(now);
    m_received.fetch_add(got, std::memory_order_release);
  }
}
