// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The time sends take, the port open on a pseudo-terminal whose far side
// reads everything as it comes.
//
// BM_Send*2048: queueing a whole output buffer, 2048 bytes through
// SendAsciiText and through SendHexText. Only the call is timed; before each
// call the previous bytes have all arrived, so the buffer is empty.
//
// BM_*Press: how long one press of "Ascii" or "Hex" holds the window when the
// field is large: 1 MB and 10 MB of text, 1 MB of hex pairs (2 MB of digits).
// The whole press is timed, from reading the field to the last byte queued;
// the bytes then reach the device before the next press. A send that fails
// is reported as an error: every byte is to arrive.
//
// BM_PressToASlowReader/<bytes a second>: one press of "Ascii" on 1 MB when
// the device reads slower than the press queues: the time until the press
// fails with the buffer-full error. A write waits for a device while it
// takes at least 100 KB/s, half a second at most; a slower one costs 20 ms.
#include "app/main_window.h"
#include "bench/send/bench_device.h"
#include "common/errors.h"
#include "port/af_com_port.h"
#include "tests/support/open_settles.h"
#include "ui/error_road.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {

constexpr int kPort = 44;
constexpr int kBytes = 2048;

QString g_lastError;
BenchDevice* g_device = nullptr;
TfrmMain* g_window = nullptr;

bool WaitUntilArrived(long long expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (g_device->Received() < expected) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

template <class Send>
void QueueBuffer(benchmark::State& state, Send send) {
  long long expected = g_device->Received();
  for (auto _ : state) {
    state.PauseTiming();
    if (!WaitUntilArrived(expected)) state.SkipWithError("the bytes did not all arrive");
    state.ResumeTiming();
    try {
      send();
    } catch (const Exception& e) {
      state.SkipWithError(e.Message().c_str());
      break;
    }
    expected += kBytes;
  }
  (void)WaitUntilArrived(expected);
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

// Text of `bytes` bytes in lines of 64, as a log or a script pasted in.
QString TextOf(qsizetype bytes) {
  QString line = QString(62, QLatin1Char('x')) + QStringLiteral("\n");
  QString text;
  text.reserve(bytes);
  while (text.size() + line.size() <= bytes) text += line;
  text += QString(bytes - text.size(), QLatin1Char('y'));
  return text;
}

QString PairsOf(qsizetype bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  QString pairs(2 * bytes, QLatin1Char('0'));
  for (qsizetype i = 0; i < bytes; ++i) {
    pairs[2 * i] = QLatin1Char(kDigits[(i >> 4) & 15]);
    pairs[2 * i + 1] = QLatin1Char(kDigits[i & 15]);
  }
  return pairs;
}

template <class Press>
void TimePress(benchmark::State& state, qsizetype bytes, Press press) {
  long long expected = g_device->Received();
  for (auto _ : state) {
    g_lastError.clear();
    press();
    if (!g_lastError.isEmpty()) {
      state.SkipWithError(qPrintable(g_lastError));
      break;
    }
    expected += bytes;
    state.PauseTiming();
    if (!WaitUntilArrived(expected)) state.SkipWithError("the bytes did not all arrive");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_AsciiPress(benchmark::State& state) {
  const auto bytes = static_cast<qsizetype>(state.range(0));
  g_window->Memo3->setPlainText(TextOf(bytes));
  TimePress(state, bytes, [] { ui::Guarded([] { g_window->Button7Click(); }); });
  g_window->Memo3->clear();
}
BENCHMARK(BM_AsciiPress)
    ->Arg(1 << 20)
    ->Arg(10 << 20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_HexPress(benchmark::State& state) {
  const auto bytes = static_cast<qsizetype>(state.range(0));
  g_window->Memo4->setPlainText(PairsOf(bytes));
  TimePress(state, bytes, [] { ui::Guarded([] { g_window->Button9Click(); }); });
  g_window->Memo4->clear();
}
BENCHMARK(BM_HexPress)->Arg(1 << 20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Waits until the device has read nothing more for 200 ms.
void WaitUntilQuiet() {
  long long seen = -1;
  auto quietSince = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - quietSince < std::chrono::milliseconds(200)) {
    if (g_device->Received() != seen) {
      seen = g_device->Received();
      quietSince = std::chrono::steady_clock::now();
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void BM_PressToASlowReader(benchmark::State& state) {
  g_window->Memo3->setPlainText(TextOf(1 << 20));
  for (auto _ : state) {
    g_device->Pace(state.range(0));
    g_lastError.clear();
    ui::Guarded([] { g_window->Button7Click(); });
    state.PauseTiming();
    const bool failed = !g_lastError.isEmpty();
    // What the press queued drains at full speed before the next one.
    g_device->Pace(0);
    WaitUntilQuiet();
    state.ResumeTiming();
    if (!failed) {
      state.SkipWithError("the press did not fail");
      break;
    }
  }
  g_window->Memo3->clear();
}
BENCHMARK(BM_PressToASlowReader)
    ->Arg(50000)
    ->Arg(150000)
    ->Arg(400000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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
  (void)OpenSettles(*window->AfComPort1);
  if (!window->AfComPort1->Active()) {
    std::fprintf(stderr, "the port did not open: %s\n", qPrintable(g_lastError));
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  window.reset();
  return 0;
}
