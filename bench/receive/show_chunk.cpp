// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The time to show one chunk, in its two halves and whole:
//   BM_HexLine, BM_TextLine   the worker building the chunk's two lines;
//   BM_ShowChunkLines         the UI thread appending them to the views and
//                             applying the 100-row cap (views empty before);
//   BM_ChunkThroughQueue      from the chunk added to RecvQueue to its lines
//                             shown, through the real worker and hand-over
//                             (includes up to one 10 ms pass of the worker).
// Sizes: 1 KB (a typical gather at 25,600 bytes per second, which is laid out
// in the views), 100 KB and 1 MB (whose hex lines alone reach the cap).
//
//   bench_show_chunk --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include "app/main_window.h"
#include "bench/receive/receive_bench.h"
#include "receive/chunk_lines.h"
#include "receive/recv_queue.h"
#include "tests/support/window_fixture.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <benchmark/benchmark.h>

namespace {

TfrmMain* g_window = nullptr;

QByteArray Chunk(std::int64_t size) {
  QByteArray chunk(static_cast<qsizetype>(size), Qt::Uninitialized);
  for (qsizetype i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(0x20 + i % 95);  // printable
  return chunk;
}

void BM_HexLine(benchmark::State& state) {
  const QByteArray chunk = Chunk(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(HexLine(chunk));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_TextLine(benchmark::State& state) {
  const QByteArray chunk = Chunk(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(TextLine(chunk));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ShowChunkLines(benchmark::State& state) {
  const QByteArray chunk = Chunk(state.range(0));
  const QString asciiLine = TextLine(chunk);
  const QString hexLine = HexLine(chunk);
  for (auto _ : state) {
    state.PauseTiming();
    g_window->Memo1->clear();
    g_window->Memo2->clear();
    state.ResumeTiming();
    g_window->ShowChunkLines(asciiLine, hexLine);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ChunkThroughQueue(benchmark::State& state) {
  const QByteArray chunk = Chunk(state.range(0));
  TRecvQueue* queue = TfrmMainProbe::RecvQueue(*g_window);
  bool shown = false;
  g_window->OnLinesShown = [&](const QString&, const QString&) { shown = true; };
  for (auto _ : state) {
    shown = false;
    const bench::Clock::time_point start = bench::Clock::now();
    queue->Add(chunk);
    // The hook runs inside the hand-over just before the append; once the
    // event loop returns after it, ShowChunkLines has finished.
    while (!shown) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.SetIterationTime(std::chrono::duration<double>(bench::Clock::now() - start).count());
  }
  g_window->OnLinesShown = nullptr;
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HexLine)->Apply(Sizes);
BENCHMARK(BM_TextLine)->Apply(Sizes);
BENCHMARK(BM_ShowChunkLines)->Apply(Sizes);
BENCHMARK(BM_ChunkThroughQueue)->Apply(Sizes)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  bench::StartApplication(argc, argv);
  TfrmMain window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  g_window = &window;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("load average", std::to_string(bench::LoadAverage()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return bench::ErrorsReported() == 0 ? 0 : 1;
}
