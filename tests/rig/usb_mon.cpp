// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/rig/usb_mon.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A reader thread takes usbmon events from a non-blocking descriptor, and Take folds them into the
// last line coding, the last control lines and a running total of bulk OUT bytes, all under one
// lock. The getters for these first wait in CatchUp until the thread has found nothing waiting
// twice, then copy the result under the same lock. Pause and Resume end and restart the thread
// together with its descriptor; the results gathered so far outlast the gap.
constexpr auto kIdle = std::chrono::milliseconds(2);
constexpr auto kCatchUpDeadline = std::chrono::seconds(5);

// An event as the binary interface gives it (struct mon_bin_hdr, the 48
// bytes of its first version), then the data it captured.
constexpr std::size_t kHeader = 48;
constexpr std::size_t kType = 8;       // 'S' submitted, 'C' completed, 'E' error
constexpr std::size_t kTransfer = 9;   // 2 control, 3 bulk
constexpr std::size_t kEndpoint = 10;  // number, 0x80 for IN
constexpr std::size_t kFlagSetup = 14;
constexpr std::size_t kLengthUrb = 32;
constexpr std::size_t kSetup = 40;
constexpr unsigned char kControl = 2;
constexpr unsigned char kBulk = 3;

struct BinStats {
  std::uint32_t queued;
  std::uint32_t dropped;
};
// The request number encodes the size of BinStats, so the struct has to stay two 32-bit fields or
// the kernel will not recognise the request.
constexpr unsigned long kGetStats = _IOR(0x92, 3, BinStats);  // MON_IOCG_STATS

std::uint32_t Le32(const unsigned char* p) {
  // The top byte is widened before its shift, since 0x80 or more shifted by 24 does not fit an
  // int. The bytes 00 C2 01 00 give 0xC200 + 0x10000 = 115200.
  return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

int VirtualUsbBus() {
  const QDir controller(QStringLiteral("/sys/bus/platform/devices/dummy_hcd.0"));
  for (const QString& entry : controller.entryList({QStringLiteral("usb*")}, QDir::Dirs)) {
    QFile number(controller.filePath(entry + QStringLiteral("/busnum")));
    if (number.open(QIODevice::ReadOnly)) return number.readAll().trimmed().toInt();
  }
  return -1;
}

UsbMon::UsbMon(int bus) : m_bus(bus) { Resume(); }

UsbMon::~UsbMon() { Pause(); }

void UsbMon::Pause() {
  // The order matters: the reader must have ended before the descriptor it reads is closed. Reads
  // do not block, so it sees the flag after about one idle sleep. A second call finds nothing to
  // join or close.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void UsbMon::Resume() {
  if (m_fd >= 0) return;
  const std::string path = "/dev/usbmon" + std::to_string(m_bus);
  m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Cleared before the thread starts, or Run would return at once after an earlier Pause. If the
  // open failed there is no thread, and Available() stays false.
  m_stop = false;
  if (m_fd >= 0) m_thread = std::thread([this] { Run(); });
}

// Each read gives one event, header and data; the reader reads until
// nothing waits, then looks again shortly.
void UsbMon::Run() {
  unsigned char buffer[kHeader + 4096];
  while (!m_stop) {
    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
    if (n >= static_cast<ssize_t>(kHeader)) {
      Take(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // Any other error ends the reader. The thread stays joinable for Pause, but m_emptyReads no
    // longer grows.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return;
    ++m_emptyReads;
    std::this_thread::sleep_for(kIdle);
  }
}

void UsbMon::Take(const unsigned char* event, std::size_t size) {
  const unsigned char type = event[kType];
  const unsigned char transfer = event[kTransfer];
  const unsigned char endpoint = event[kEndpoint];
  const std::uint32_t length = Le32(event + kLengthUrb);
  // The status is a negative errno stored as 32 bits, so the cast brings its sign back.
  const int status = static_cast<int>(Le32(event + 28));
  std::lock_guard<std::mutex> hold(m_lock);
  // The setup bytes are present only when this flag is 0. The submission is the event to read, as
  // it carries the data on its way out.
  if (type == 'S' && transfer == kControl && event[kFlagSetup] == 0) {
    const unsigned char* setup = event + kSetup;  // bmRequestType bRequest wValue wIndex wLength
    if (setup[0] != 0x21) return;
    if (setup[1] == 0x22) {
      m_controlLines = setup[2] | setup[3] << 8;
    } else if (setup[1] == 0x20 && size >= kHeader + 7) {
      const unsigned char* data = event + kHeader;
      m_lineCoding = LineCoding{Le32(data), data[4], data[5], data[6]};
    }
  } else if (type == 'C' && transfer == kBulk && (endpoint & 0x80) == 0 && status != -EINPROGRESS) {
    m_bytesToDevice += length;
  }
}

void UsbMon::CatchUp() {
  // With 7 empty reads at the call, the wait ends at 9. While paused, or after the reader has
  // ended, the count stands still and the wait lasts the whole deadline.
  const long long seen = m_emptyReads.load();
  const auto deadline = std::chrono::steady_clock::now() + kCatchUpDeadline;
  // Two empty reads after the call: the first may have begun before it.
  while (m_emptyReads.load() < seen + 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::optional<UsbMon::LineCoding> UsbMon::LastLineCoding() {
  CatchUp();
  std::lock_guard<std::mutex> hold(m_lock);
  return m_lineCoding;
}

std::optional<int> UsbMon::LastControlLines() {
  CatchUp();
  std::lock_guard<std::mutex> hold(m_lock);
  return m_controlLines;
}

long long UsbMon::BytesToDevice() {
  CatchUp();
  std::lock_guard<std::mutex> hold(m_lock);
  return m_bytesToDevice;
}

long long UsbMon::Dropped() {
  BinStats stats{};
  if (m_fd < 0 || ::ioctl(m_fd, kGetStats, &stats) != 0) return -1;
  return stats.dropped;
}
