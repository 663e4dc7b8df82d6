// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The soak: the real window on a pseudo-terminal for a long run. The device
// streams at 25,600 bytes a second (the line rate of 256000 baud), periodic
// hex sending runs every 50 ms, the receive views are cleared now and then,
// and the port is closed and opened again every few seconds. At the end it
// reports what was written and shown, memory, CPU time and any error report.
//
//   bench_soak [seconds]        (default 600)
//
// Accounting: the device writes only while the port is open. Before each
// close the writer is paused and the close waits until every byte written has
// been shown, so "nothing lost while open" means the shown chunks, laid end to
// end, are exactly the stream the device wrote. Exit code 1 when they are not,
// or when any error was reported.
#include "app/main_window.h"
#include "port/af_com_port.h"
#include "tests/support/device_stream.h"
#include "tests/support/open_settles.h"
#include "tests/support/pty_link.h"
#include "ui/error_road.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint16_t kPort = 47;
constexpr qsizetype kBytesPerWrite = 256;  // every 10 ms: 25,600 bytes a second
constexpr milliseconds kWritePause{10};
constexpr const char* kHexText = "48656C6C6F0D0A";  // "Hello" CR LF, 7 bytes a tick
constexpr qsizetype kTickBytes = 7;
constexpr int kDrainDeadlineMs = 20000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads what the program sends, on its own thread, and checks that it is the
// periodic text over and over.
class DeviceReader {
 public:
  explicit DeviceReader(Pty& device) : m_device(device), m_thread([this] { Run(); }) {}
  ~DeviceReader() {
    m_stop = true;
    m_thread.join();
  }
  qsizetype Bytes() const { return m_bytes.load(); }
  qsizetype Wrong() const { return m_wrong.load(); }

 private:
  void Run() {
    const QByteArray expected = QByteArray::fromHex(kHexText);
    while (!m_stop) {
      for (const char c : m_device.Take()) {
        if (c != expected[m_bytes % kTickBytes]) ++m_wrong;
        ++m_bytes;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
  }

  Pty& m_device;
  std::atomic<bool> m_stop{false};
  std::atomic<qsizetype> m_bytes{0};
  std::atomic<qsizetype> m_wrong{0};
  std::thread m_thread;
};

void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
  if (seconds <= 0) {
    std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);

  int reports = 0;
  ui::SetErrorReporter([&](const QString& text) {
    ++reports;
    std::fprintf(stderr, "error report: %s\n", qPrintable(text));
  });

  PortLinks links;
  Pty device;
  links.Link(kPort, device.SlavePath());
  const QByteArray stream = CountingStream(25600 * (seconds + 120));
  StreamCheck check(stream);

  auto window = std::make_unique<TfrmMain>();
  window->show();
  (void)QTest::qWaitForWindowExposed(window.get());
  window->OnLinesShown = [&](const QString&, const QString& hexLine) {
    check.Shown(QByteArray::fromHex(hexLine.toLatin1()));
  };
  window->Edit1->setText(QString::number(kPort));
  window->Edit3->setText(QStringLiteral("50"));
  window->Memo4->setPlainText(QString::fromLatin1(kHexText));

  DeviceReader reader(device);
  DeviceWriter writer(device, stream, kBytesPerWrite, kWritePause);
  writer.Pause();

  std::mt19937 random(2024);
  std::uniform_int_distribution<int> openFor(2000, 5000);
  int cycles = 0;
  int clears = 0;
  int drainTimeouts = 0;
  long rssStart = -1;
  long rssMax = 0;
  const auto cpuStart = ProcessCpuTime();
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  auto nextClear = start + milliseconds(7000);
  auto nextSample = start + std::chrono::seconds(60);

  while (Clock::now() < end) {
    Click(window->Button1);  // Open
    (void)OpenSettles(*window->AfComPort1);
    if (!window->AfComPort1->Active()) {
      std::fprintf(stderr, "open failed at cycle %d\n", cycles);
      break;
    }
    writer.Resume();
    Click(window->Button12);  // periodic hex sending on
    const auto closeAt = std::min(end, Clock::now() + milliseconds(openFor(random)));
    while (Clock::now() < closeAt) {
      QTest::qWait(50);
      if (Clock::now() >= nextClear) {
        Click(clears % 2 == 0 ? window->Button6 : window->Button5);  // one view, then the other
        ++clears;
        nextClear += milliseconds(7000);
      }
    }
    if (rssStart < 0) rssStart = ResidentKb();
    if (Clock::now() >= nextSample) {
      std::fprintf(stderr, "%6.0f s: %ld kB resident, %lld bytes shown\n", Seconds(Clock::now() - start),
                   ResidentKb(), static_cast<long long>(check.ShownBytes()));
      nextSample += std::chrono::seconds(60);
    }
    rssMax = std::max(rssMax, ResidentKb());

    Click(window->Button12);  // periodic sending off, so that Close is enabled
    writer.Pause();
    if (!QTest::qWaitFor([&] { return check.End() >= writer.Written(); }, kDrainDeadlineMs)) ++drainTimeouts;
    Click(window->Button2);  // Close
    ++cycles;
    QTest::qWait(300);
  }
  const auto elapsed = Clock::now() - start;
  const auto cpu = ProcessCpuTime() - cpuStart;
  const long rssEnd = ResidentKb();
  writer.Stop();
  QTest::qWait(200);
  const qsizetype sent = reader.Bytes();

  const bool whole = check.Misplaced() == 0 && check.Gaps() == 0 && check.End() == writer.Written();
  std::printf("soak: %.1f s, %d open/close cycles, views cleared %d times\n", Seconds(elapsed), cycles,
              clears);
  std::printf("device wrote while open: %lld bytes; shown: %lld bytes in %d chunks\n",
              static_cast<long long>(writer.Written()), static_cast<long long>(check.ShownBytes()),
              check.Chunks());
  std::printf("  misplaced chunks %d, gaps %d (%lld bytes), waits for the last byte that timed out %d: %s\n",
              check.Misplaced(), check.Gaps(), static_cast<long long>(check.SkippedBytes()), drainTimeouts,
              whole ? "nothing lost while open" : "BYTES LOST OR REORDERED");
  std::printf("periodic hex sending: %lld bytes reached the device (%lld ticks), %lld wrong\n",
              static_cast<long long>(sent), static_cast<long long>(sent / kTickBytes),
              static_cast<long long>(reader.Wrong()));
  std::printf("resident memory: %ld kB after the first cycle, %ld kB at the end (max %ld kB)\n", rssStart,
              rssEnd, rssMax);
  std::printf("process CPU time: %.1f s over %.1f s (%.1f %% of one core)\n", cpu.count() / 1000.0,
              Seconds(elapsed), 100.0 * cpu.count() / 1000.0 / Seconds(elapsed));
  std::printf("error reports: %d\n", reports);

  window.reset();
  return whole && reports == 0 && reader.Wrong() == 0 ? 0 : 1;
}
