// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The time one press takes to queue a whole output buffer: 2048 bytes through
// SendAsciiText and through SendHexText, the port open on a pseudo-terminal
// whose far side reads everything as it comes. Only the call is timed; before
// each call the previous bytes have all arrived, so the buffer is empty.
#include "app/main_window.h"
#include "bench/send/bench_device.h"
#include "common/errors.h"
#include "port/af_com_port.h"
#include "ui/error_road.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int kPort = 44;
constexpr int kBytes = 2048;

QString g_lastError;
BenchDevice* g_device = nullptr;
TfrmMain* g_window = nullptr;

void WaitUntilArrived(long long expected) {
  while (g_device->Received() < expected) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

template <class Send>
void QueueBuffer(benchmark::State& state, Send send) {
  long long expected = g_device->Received();
  for (auto _ : state) {
    state.PauseTiming();
    WaitUntilArrived(expected);
    state.ResumeTiming();
    try {
      send();
    } catch (const Exception& e) {
      state.SkipWithError(e.Message().c_str());
      break;
    }
    expected += kBytes;
  }
  WaitUntilArrived(expected);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_SendAsciiText2048(benchmark::State& state) {
  g_window->Memo3->setPlainText(QString(kBytes, QLatin1Char('U')));
  QueueBuffer(state, [] { g_window->SendAsciiText(); });
}
BENCHMARK(BM_SendAsciiText2048)->Unit(benchmark::kMicrosecond);

void BM_SendHexText2048(benchmark::State& state) {
  QString pairs;
  for (int i = 0; i < kBytes; ++i) pairs += QString::asprintf("%02X", i % 256);
  g_window->Memo4->setPlainText(pairs);
  QueueBuffer(state, [] { g_window->SendHexText(); });
}
BENCHMARK(BM_SendHexText2048)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  ui::SetErrorReporter([](const QString& text) { g_lastError = text; });

  BenchDevice device(kPort);
  g_device = &device;
  auto window = std::make_unique<TfrmMain>();
  g_window = window.get();
  window->Edit1->setText(QString::number(kPort));
  window->Button1Click();
  if (!window->AfComPort1->Active()) {
    std::fprintf(stderr, "the port did not open: %s\n", qPrintable(g_lastError));
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  window.reset();
  return 0;
}
