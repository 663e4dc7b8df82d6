// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// How fast a window answers, seen from the X server: sends the window a
// _NET_WM_PING every PERIOD_MS for SECONDS, as a window manager does to find a
// hung program, and times each answer (the toolkit answers from its UI
// thread's event loop). Prints one line at the end:
//
//   pings N answered A median MS p99 MS max MS
//
// A ping not answered within 5 s counts as 5000 ms.
//
//   window_ping WINDOW PERIOD_MS SECONDS      ($DISPLAY names the server)
#include "tests/support/x11_ping.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/select.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

// Waits for the answer to the ping stamped `stamp`; false at the deadline.
bool WaitAnswer(Display* display, Window window, const X11Ping& atoms, long stamp,
                Clock::time_point deadline) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (IsPingAnswer(event, window, atoms, stamp)) return true;
    }
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
    timeval wait{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s WINDOW PERIOD_MS SECONDS\n", argv[0]);
    return 2;
  }
  const Window window = std::strtoul(argv[1], nullptr, 0);
  const auto period = std::chrono::milliseconds(std::max(1L, std::strtol(argv[2], nullptr, 10)));
  const auto span = std::chrono::duration<double>(std::strtod(argv[3], nullptr));
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_ping: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const X11Ping atoms = PingAtoms(display);
  // The answer goes to the root window, as to a window manager (which no
  // private server here runs).
  XSelectInput(display, root, StructureNotifyMask);
  XSync(display, False);

  std::vector<double> delays;
  int answered = 0;
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(span);
  Clock::time_point next = Clock::now();
  for (long stamp = 1; next < end; ++stamp) {
    const Clock::time_point sent = Clock::now();
    const bool got = SendPing(display, window, atoms, stamp) &&
                     WaitAnswer(display, window, atoms, stamp, sent + std::chrono::seconds(5));
    answered += got ? 1 : 0;
    delays.push_back(got ? std::chrono::duration<double, std::milli>(Clock::now() - sent).count() : 5000.0);
    next += period;
    const auto now = Clock::now();
    if (next < now) next = now;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(next - now).count();
    timeval pause{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
    select(0, nullptr, nullptr, nullptr, &pause);
  }
  std::printf("pings %zu answered %d median %.2f p99 %.2f max %.2f\n", delays.size(), answered,
              Percentile(delays, 0.5), Percentile(delays, 0.99), Percentile(delays, 1.0));
  XCloseDisplay(display);
  return answered == static_cast<int>(delays.size()) ? 0 : 1;
}
