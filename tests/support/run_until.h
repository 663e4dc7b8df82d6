// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop as the program's own does, until `done` or the
// deadline; true when done. QTest::qWaitFor sleeps 10 ms between its looks,
// so a read notifier would be served once per look: a device that sends
// megabytes needs the loop to answer each arrival at once.
template <class Done>
bool RunUntil(Done done, int deadlineMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  look.start(5);
  QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}
