// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The port-number tooltip with many links in the ports folder: a hover over
// "Port No." on the real window, as the toolkit delivers it (a ToolTip event
// on Edit1), until the tooltip is on screen.
//
//   bench_port_tooltip [links] [rounds]      (3000 links, 5 rounds)
//
// Every link leads to one pseudo-terminal, so every number is a present
// device and is listed. Each round hides the tooltip and hovers again; the
// first round is the cold one. Printed per round:
//   hover   how long the ToolTip event kept the UI thread (the event handler)
//   shown   from the hover to the tooltip visible with its text
//   stall   the longest time the UI thread did not serve its event loop,
//           from the hover until 300 ms after the tooltip was shown, its
//           painting included (the gaps between ticks of a 1 ms timer); on a
//           busy machine this includes time the thread waited for a core
//   cpu     the CPU time the UI thread used over the same span
//   height  the tooltip's height in pixels, and its lines
//   rss     resident memory after the round, and its growth over the round
#include "app/main_window.h"
#include "tests/support/pty_link.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int kAfterShownMs = 300;

double UiThreadCpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

QWidget* ToolTipLabel() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible()) return widget;
  return nullptr;
}

// Serves the event loop, asleep between events, until `done` is true or the
// time is up; `done` is looked at every millisecond.
bool RunUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  check.start(1);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int links = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  PortLinks folder;
  Pty line;
  for (int n = 1; n <= links; ++n) folder.Link(static_cast<std::uint16_t>(n), line.SlavePath());

  TfrmMain window;
  window.show();
  RunUntil([] { return false; }, 200);
  QLineEdit* edit = window.Edit1;

  // The event loop's pulse: the longest gap between two ticks of a 1 ms timer.
  QElapsedTimer pulseClock;
  qint64 lastPulse = 0;
  qint64 longestGap = 0;
  QTimer pulse;
  pulse.setTimerType(Qt::PreciseTimer);
  QObject::connect(&pulse, &QTimer::timeout, [&] {
    const qint64 now = pulseClock.nsecsElapsed();
    longestGap = std::max(longestGap, now - lastPulse);
    lastPulse = now;
  });
  pulseClock.start();
  pulse.start(1);

  std::printf("port-number tooltip, %d links in the ports folder\n", links);
  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    QToolTip::hideText();
    RunUntil([] { return ToolTipLabel() == nullptr; }, 5000);
    const long rssBefore = ResidentKiB();

    const double cpuBefore = UiThreadCpuMs();
    QElapsedTimer clock;
    lastPulse = pulseClock.nsecsElapsed();
    longestGap = 0;
    clock.start();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(edit, &help);
    const double hoverMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    RunUntil([] { return QToolTip::isVisible() && !QToolTip::text().isEmpty(); }, 30000);
    const double shownMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const QWidget* label = ToolTipLabel();
    const int height = label ? label->height() : 0;
    const qsizetype lines = QToolTip::text().count(QLatin1Char('\n')) + 1;
    // The tooltip is painted after it is shown: serve the loop a while longer
    // so that the stall includes the painting.
    QElapsedTimer after;
    after.start();
    RunUntil([&] { return after.elapsed() >= kAfterShownMs; }, kAfterShownMs + 100);
    const qint64 now = pulseClock.nsecsElapsed();
    const double stallMs = static_cast<double>(std::max(longestGap, now - lastPulse)) / 1e6;
    const double cpuMs = UiThreadCpuMs() - cpuBefore;

    const long rssAfter = ResidentKiB();
    if (!label) {
      std::printf("round %d: no tooltip within 30 s\n", round);
      ++failures;
      continue;
    }
    std::printf(
        "round %d: hover %8.2f ms  shown %8.2f ms  stall %8.2f ms  cpu %8.2f ms  height %5d px (%lld lines)  "
        "rss %ld kB (%+ld kB)\n",
        round, hoverMs, shownMs, stallMs, cpuMs, height, static_cast<long long>(lines), rssAfter,
        rssAfter - rssBefore);
  }
  return failures == 0 ? 0 : 1;
}
