// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Jitter of periodic sending as a device sees it. The window sends one byte
// from Memo3 at every tick of Timer2 (Button11, period from Edit2); a thread on
// the far side of a pseudo-terminal notes when each byte arrives. Prints the
// median and 99th percentile of (gap between arrivals - period), with the
// extremes, over the run.
#include "app/main_window.h"
#include "bench/percentile.h"
#include "bench/send/bench_device.h"
#include "port/af_com_port.h"
#include "tests/support/open_settles.h"
#include "ui/error_road.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kPort = 45;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int period = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;

  int errors = 0;
  ui::SetErrorReporter([&](const QString& text) {
    ++errors;
    std::fprintf(stderr, "error: %s\n", qPrintable(text));
  });

  BenchDevice device(kPort);
  auto window = std::make_unique<TfrmMain>();
  window->show();
  window->Edit1->setText(QString::number(kPort));
  window->Button1Click();
  (void)OpenSettles(*window->AfComPort1);
  if (!window->AfComPort1->Active()) return 1;
  window->Memo3->setPlainText(QStringLiteral("U"));
  window->Edit2->setText(QString::number(period));

  device.RecordArrivals();
  window->Button11Click();
  // Precise: a coarse timer this long may end the run seconds late.
  QTimer::singleShot(std::chrono::seconds(seconds), Qt::PreciseTimer, &app, [&] {
    window->Button11Click();
    QTimer::singleShot(std::chrono::milliseconds(200), &app, &QCoreApplication::quit);
  });
  app.exec();
  device.Stop();
  window.reset();

  const auto& arrivals = device.Arrivals();
  if (arrivals.size() < 3) {
    std::fprintf(stderr, "only %zu bytes arrived\n", arrivals.size());
    return 1;
  }
  std::vector<double> lateness;  // gap minus period, in milliseconds
  for (std::size_t i = 1; i < arrivals.size(); ++i)
    lateness.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count() -
                       period);
  std::sort(lateness.begin(), lateness.end());
  const double expected = 1000.0 * seconds / period;  // ticks; each tick sends one byte
  std::printf("period %d ms, %d s: %zu bytes (%.0f expected), errors %d\n", period, seconds, arrivals.size(),
              expected, errors);
  std::printf("gap - period: median %+.3f ms  p99 %+.3f ms  min %+.3f ms  max %+.3f ms\n",
              bench::Percentile(lateness, 0.5), bench::Percentile(lateness, 0.99), lateness.front(),
              lateness.back());
  return errors == 0 ? 0 : 1;
}
