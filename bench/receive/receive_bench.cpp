// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "bench/receive/receive_bench.h"

#include "app/main_window.h"
#include "port/af_com_port.h"
#include "tests/support/open_settles.h"
#include "ui/error_road.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {
namespace {

// Names the link in the ports folder and is also typed into the window's port field, so both must
// use this one value: the link is COM43 and the field reads 43.
constexpr std::uint16_t kPort = 43;
int g_errors = 0;

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

}  // namespace

void StartApplication(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps the reference to argc, so the caller's variable must live as long as the
  // application.
  new QApplication(argc, argv);  // lives for the whole run
  ui::SetErrorReporter([](const QString& text) {
    ++g_errors;
    std::fprintf(stderr, "error box: %s\n", qPrintable(text));
  });
}

int ErrorsReported() { return g_errors; }

// The link has to exist before the click that opens the port, and the hook is set before it too,
// so the counters miss no early chunk.
OpenWindow::OpenWindow(Reach reach) {
  if (reach == Reach::Network) {
    m_server = std::make_unique<Ser2net>(m_device.SlavePath());
    const QByteArray link = QFile::encodeName(m_links.Folder() + QStringLiteral("/COM%1").arg(kPort));
    if (::symlink(m_server->Target().toUtf8().constData(), link.constData()) != 0)
      throw std::runtime_error("cannot link the network port");
  } else {
    m_links.Link(kPort, m_device.SlavePath());
  }
  m_window = std::make_unique<TfrmMain>();
  m_window->OnLinesShown = [this](const QString&, const QString& hexLine) {
    // A hex line takes three characters per byte, so one of 6 characters adds 2.
    m_bytesShown += hexLine.size() / 3;
    ++m_chunksShown;
  };
  m_window->show();
  if (!QTest::qWaitForWindowExposed(m_window.get())) throw std::runtime_error("window not shown");
  m_window->Edit1->setText(QString::number(kPort));
  QTest::mouseClick(m_window->Button1, Qt::LeftButton);
  (void)OpenSettles(*m_window->AfComPort1);
  if (!m_window->AfComPort1->Active()) throw std::runtime_error("port did not open");
}

// The window goes first, while the counters its hook writes to still exist.
OpenWindow::~OpenWindow() { m_window.reset(); }

void RunEventLoop(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

// The result is the condition's final state, so false means the deadline passed; with a 10 ms
// check the wait can overrun slightly.
bool RunEventLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  if (done()) return true;
  // A real event loop that looks at the condition every 10 ms: the UI thread
  // sleeps between events as it does in the program.
  const Clock::time_point end = Clock::now() + deadline;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done() || Clock::now() >= end) loop.quit();
  });
  check.start(10);
  loop.exec();
  return done();
}

// The thread starts inside the initializer list, so members that Run uses must be declared before
// m_thread.
Writer::Writer(Pty& device, std::size_t bytesPerTick, std::chrono::microseconds tick)
    : m_device(device), m_bytesPerTick(bytesPerTick), m_tick(tick), m_thread([this] { Run(); }) {}

Writer::~Writer() { Stop(); }

// Waits in an event loop, not a bare join, so the UI thread can go on reading the line while the
// last Send finishes. A second call, as from the destructor, finds nothing left to join.
void Writer::Stop() {
  m_stop = true;
  RunEventLoopUntil([this] { return m_finished.load(); }, std::chrono::seconds(30));
  if (m_thread.joinable()) m_thread.join();
}

void Writer::Run() {
  const double cpuAtStart = ThreadCpuSeconds();
  // Every byte value in turn, so zero bytes and control bytes are part of it.
  std::vector<char> block(m_bytesPerTick);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
  Clock::time_point next = Clock::now();
  while (!m_stop) {
    if (m_tick.count() > 0) {
      // Deadlines step from the previous deadline, not from now: with a 1000 µs tick and a Send of
      // 300 µs, the sleep is about 700 µs and the rate does not drift.
      next += m_tick;
      std::this_thread::sleep_until(next);
    }
    m_device.Send(block.data(), block.size());
    m_written += static_cast<std::int64_t>(block.size());
  }
  // Measured on this thread, and stored before m_finished is raised, so whoever sees the flag
  // finds the final figure.
  m_cpuSeconds = ThreadCpuSeconds() - cpuAtStart;
  m_finished = true;
}

double ProcessCpuSeconds() { return CpuSeconds(RUSAGE_SELF); }
double ThreadCpuSeconds() { return CpuSeconds(RUSAGE_THREAD); }

long ProcessWakeUps() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Voluntary context switches of all threads together: one is counted when a thread gives up the
  // processor to wait.
  return usage.ru_nvcsw;
}

double LoadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace bench
