// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/rig/gadget_end.h"

#include "tests/rig/host_link.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr const char* kGadgetTty = "/dev/ttyGS0";
constexpr const char* kHostTty = "/dev/ttyACM0";  // the device as the window opens it
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kWriteDeadline = std::chrono::seconds(20);

// The virtual root hub's first port, where the gadget is plugged in.
QString PortDisableFile() {
  const int bus = VirtualUsbBus();
  const QString hub = QStringLiteral("/sys/bus/usb/devices/usb%1/%1-0:1.0/usb%1-port1/disable").arg(bus);
  return QFile::exists(hub) ? hub : QString();
}

// The device was told its line when cdc-acm bound it, before usbmon was
// read, and is told again only when the line changes: a change there and
// back tells it once more what the driver holds.
void TellTheLineAgain() {
  const int fd = ::open(kHostTty, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  termios line{};
  if (::tcgetattr(fd, &line) == 0) {
    termios other = line;
    ::cfsetspeed(&other, ::cfgetospeed(&line) == B4800 ? B9600 : B4800);
    ::tcsetattr(fd, TCSANOW, &other);
    ::tcsetattr(fd, TCSANOW, &line);
  }
  ::close(fd);
}

}  // namespace

GadgetEnd* GadgetEnd::Get() {
  // Never destroyed: its threads may sit in a read when the process ends.
  static GadgetEnd* end = QFile::exists(QString::fromLatin1(kGadgetTty)) ? new GadgetEnd : nullptr;
  return end;
}

GadgetEnd::GadgetEnd() : m_monitor(std::make_unique<UsbMon>(VirtualUsbBus())) {
  TellTheLineAgain();
  Open();
  m_reader = std::thread([this] { Read(); });
}

GadgetEnd::~GadgetEnd() {
  StreamStop();
  m_stop = true;
  m_released.notify_all();
  if (m_reader.joinable()) m_reader.join();
  if (m_fd >= 0) ::close(m_fd);
}

// Raw both ways, so that nothing the window sends is echoed back or changed.
void GadgetEnd::Open() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = ::open(kGadgetTty, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (m_fd < 0) return;
  termios raw{};
  if (::tcgetattr(m_fd, &raw) == 0) {
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(m_fd, TCSANOW, &raw);
  }
}

void GadgetEnd::Read() {
  char buffer[65536];
  while (!m_stop) {
    int fd;
    {
      std::unique_lock<std::mutex> hold(m_lock);
      m_released.wait_for(hold, kPoll, [this] { return !m_held || m_stop; });
      if (m_held || m_stop) continue;
      fd = m_fd;
    }
    pollfd watched{fd, POLLIN, 0};
    if (fd < 0 || ::poll(&watched, 1, static_cast<int>(kPoll.count())) <= 0) continue;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    std::lock_guard<std::mutex> hold(m_lock);
    if (n > 0) {
      m_got.append(buffer, n);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      // Hung up: the host let go of the device (unplugged). A new open
      // serves the next connection.
      if (fd == m_fd) Open();
    }
  }
}

bool GadgetEnd::WriteAll(const char* data, qsizetype size, const std::atomic<bool>* stop) {
  // The device waits while the host does not read: the deadline counts from
  // the last byte the line took, not from the call.
  auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
  qsizetype written = 0;
  while (written < size) {
    if ((stop != nullptr && *stop) || std::chrono::steady_clock::now() > deadline) return false;
    int fd;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      fd = m_fd;
    }
    pollfd watched{fd, POLLOUT, 0};
    if (::poll(&watched, 1, static_cast<int>(kPoll.count())) <= 0) continue;
    const ssize_t n = ::write(fd, data + written, static_cast<std::size_t>(size - written));
    if (n > 0) {
      written += n;
      deadline = std::chrono::steady_clock::now() + kWriteDeadline;
    }
  }
  return true;
}

std::map<std::string, std::string> GadgetEnd::Line() {
  std::map<std::string, std::string> fields{{"speed", "0"}, {"data", "0"}, {"parity", "?"},
                                            {"stop", "?"},  {"dtr", "0"},  {"rts", "0"}};
  if (const auto coding = m_monitor->LastLineCoding()) {
    fields["speed"] = std::to_string(coding->rate);
    fields["data"] = std::to_string(coding->dataBits);
    if (coding->parityType >= 0 && coding->parityType <= 4)
      fields["parity"] = std::string(1, "NOEMS"[coding->parityType]);
    const char* const stops[] = {"1", "1.5", "2"};
    if (coding->charFormat >= 0 && coding->charFormat <= 2) fields["stop"] = stops[coding->charFormat];
  }
  if (const auto lines = m_monitor->LastControlLines()) {
    fields["dtr"] = std::to_string(*lines & 1);
    fields["rts"] = std::to_string(*lines >> 1 & 1);
  }
  return fields;
}

void GadgetEnd::Send(const QByteArray& bytes) {
  if (!WriteAll(bytes.constData(), bytes.size(), nullptr))
    throw std::runtime_error("the gadget's tty took no bytes for 20 s");
}

QByteArray GadgetEnd::Got() {
  std::lock_guard<std::mutex> hold(m_lock);
  QByteArray got;
  got.swap(m_got);
  return got;
}

// Paced in 10 ms slices on the clock, so that a late slice is caught up
// rather than lost (as run_rig.py's streams are).
void GadgetEnd::Stream(int count, int rate, int seed) {
  StreamStop();
  m_stopStream = false;
  m_streaming = true;
  m_stream = std::thread([this, count, rate, seed] {
    const QByteArray data = StreamPattern(count, seed);
    const auto start = std::chrono::steady_clock::now();
    qsizetype sent = 0;
    while (sent < data.size() && !m_stopStream) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      const qsizetype due =
          std::min<qsizetype>(data.size(), static_cast<qsizetype>(elapsed.count() * rate) + 1);
      if (due > sent) {
        if (!WriteAll(data.constData() + sent, due - sent, &m_stopStream)) break;
        sent = due;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_streaming = false;
  });
}

bool GadgetEnd::StreamWait(int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (m_streaming && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (m_streaming) return false;
  if (m_stream.joinable()) m_stream.join();
  return true;
}

void GadgetEnd::StreamStop() {
  m_stopStream = true;
  if (m_stream.joinable()) m_stream.join();
}

void GadgetEnd::Hold() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_held = true;
}

void GadgetEnd::Release() {
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_held = false;
  }
  m_released.notify_all();
}

void GadgetEnd::PortPower(bool on) {
  QFile disable(PortDisableFile());
  if (!disable.open(QIODevice::WriteOnly) || disable.write(on ? "0" : "1") != 1)
    throw std::runtime_error("the virtual hub's port cannot be switched: " +
                             disable.fileName().toStdString());
}

void GadgetEnd::Unplug() {
  StreamStop();
  PortPower(false);
}

void GadgetEnd::Replug() { PortPower(true); }
