// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// CPU time of the whole process with the window's port open on a
// pseudo-terminal: idle (nothing arrives), or receiving a stream paced at
// 256 bytes every 10 ms (25,600 bytes per second, the line rate of 256000
// baud). The process's user plus system time is read before and after each
// run's span; in stream runs the device writer's own thread time is taken out,
// since a real device is not part of the program.
//
// `network` receives the same stream twice in each run, once from the
// pseudo-terminal itself and once through a network port (a ser2net on
// 127.0.0.1 serving it with RFC 2217, a process of its own whose CPU is not
// the program's), in turns, and gives the ratio of the two.
//
//   bench_receive_cpu idle    [seconds=30] [runs=5]
//   bench_receive_cpu stream  [seconds=20] [runs=5]
//   bench_receive_cpu network [seconds=20] [runs=5] [bytes per write=256]
//
// With `bytes per write`, the writer paces writes of that many bytes to keep
// the same 25,600 bytes per second (64: every 2.5 ms), nearer the even flow
// of a serial line than 256 bytes at once every 10 ms.
#include "bench/receive/receive_bench.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kBytesPerTick = 256;
constexpr std::chrono::microseconds kTick = 10ms;
constexpr double kBytesPerSecond = 25600;

struct Span {
  double cpu = 0;   // the program's, the writer's taken out
  double wall = 0;  // seconds
  double writerCpu = 0;
  std::int64_t written = 0;
  std::int64_t shown = 0;
  std::int64_t chunks = 0;
  double loadBefore = 0;
  double loadAfter = 0;
  long wakeUps = 0;  // voluntary context switches, the writer's among them

  double Percent() const { return 100.0 * cpu / wall; }
  double PerMegabyte() const { return cpu / (static_cast<double>(written) / 1e6); }
  bool AllShown() const { return shown == written; }
};

Span Measure(bench::Reach reach, bool stream, std::chrono::milliseconds span,
             std::size_t bytesPerTick = kBytesPerTick) {
  bench::OpenWindow window(reach);
  bench::RunEventLoop(1s);  // let opening settle
  Span result;
  result.loadBefore = bench::LoadAverage();
  const bench::Clock::time_point start = bench::Clock::now();
  const double cpuBefore = bench::ProcessCpuSeconds();
  const long wakeUpsBefore = bench::ProcessWakeUps();
  if (stream) {
    const std::chrono::microseconds tick(
        static_cast<long long>(1e6 * static_cast<double>(bytesPerTick) / kBytesPerSecond));
    bench::Writer writer(window.Line(), bytesPerTick, bytesPerTick == kBytesPerTick ? kTick : tick);
    bench::RunEventLoop(span);
    writer.Stop();
    result.writerCpu = writer.CpuSeconds();
    result.written = writer.BytesWritten();
  } else {
    bench::RunEventLoop(span);
  }
  result.cpu = bench::ProcessCpuSeconds() - cpuBefore - result.writerCpu;
  result.wakeUps = bench::ProcessWakeUps() - wakeUpsBefore;
  result.wall = std::chrono::duration<double>(bench::Clock::now() - start).count();
  result.loadAfter = bench::LoadAverage();
  // Everything written must have reached the views, or the figure means little.
  if (stream) (void)bench::RunEventLoopUntil([&] { return window.BytesShown() >= result.written; }, 10s);
  result.shown = window.BytesShown();
  result.chunks = window.ChunksShown();
  return result;
}

void PrintStream(const char* what, int run, const Span& s) {
  std::printf(
      "run %d %s: %.1f s, %lld bytes written, %lld shown in %lld chunks, process CPU %.3f s (%.2f %% of one "
      "core; "
      "writer's %.3f s taken out), %.3f CPU s per MB, %.0f wake-ups/s (the writer's among them), "
      "load %.2f -> %.2f\n",
      run, what, s.wall, static_cast<long long>(s.written), static_cast<long long>(s.shown),
      static_cast<long long>(s.chunks), s.cpu, s.Percent(), s.writerCpu, s.PerMegabyte(),
      static_cast<double>(s.wakeUps) / s.wall, s.loadBefore, s.loadAfter);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  bench::StartApplication(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode != "idle" && mode != "stream" && mode != "network") {
    std::fprintf(stderr, "usage: %s idle|stream|network [seconds] [runs]\n", argv[0]);
    return 2;
  }
  const bool stream = mode != "idle";
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : (stream ? 20 : 30);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::chrono::milliseconds span(seconds * 1000);
  const std::size_t bytesPerWrite =
      argc > 4 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[4]))) : kBytesPerTick;

  std::vector<double> percents;
  std::vector<double> perMegabyte;
  std::vector<double> networkPercents;
  std::vector<double> ratios;
  std::vector<double> perChunkRatios;
  bool allShown = true;
  for (int run = 1; run <= runs; ++run) {
    if (mode == "network") {
      // In turns, so that a change of the machine's load falls on both.
      const bool networkFirst = run % 2 == 0;
      Span local;
      Span network;
      if (networkFirst) network = Measure(bench::Reach::Network, true, span, bytesPerWrite);
      local = Measure(bench::Reach::Local, true, span, bytesPerWrite);
      if (!networkFirst) network = Measure(bench::Reach::Network, true, span, bytesPerWrite);
      PrintStream("local", run, local);
      PrintStream("network", run, network);
      allShown = allShown && local.AllShown() && network.AllShown();
      percents.push_back(local.Percent());
      networkPercents.push_back(network.Percent());
      ratios.push_back(network.cpu / network.wall / (local.cpu / local.wall));
      perChunkRatios.push_back((network.cpu / static_cast<double>(network.chunks)) /
                               (local.cpu / static_cast<double>(local.chunks)));
      std::printf("run %d: network / local CPU = %.2f; per chunk %.2f\n", run, ratios.back(),
                  perChunkRatios.back());
      continue;
    }
    const Span s = Measure(bench::Reach::Local, stream, span);
    percents.push_back(s.Percent());
    if (stream) {
      allShown = allShown && s.AllShown();
      perMegabyte.push_back(s.PerMegabyte());
      PrintStream("stream", run, s);
    } else {
      std::printf("run %d: %.1f s idle, process CPU %.3f s (%.2f %% of one core), load %.2f -> %.2f\n", run,
                  s.wall, s.cpu, s.Percent(), s.loadBefore, s.loadAfter);
      std::fflush(stdout);
    }
  }
  if (mode == "network") {
    std::printf(
        "median of %d runs (writes of %zu bytes): local %.2f %%, network %.2f %% of one core; network / "
        "local "
        "%.2f, per chunk %.2f\n",
        runs, bytesPerWrite, bench::Median(percents), bench::Median(networkPercents), bench::Median(ratios),
        bench::Median(perChunkRatios));
  } else {
    std::printf("median of %d runs: %.2f %% of one core", runs, bench::Median(percents));
    if (stream) std::printf(", %.3f CPU s per MB (10^6 bytes)", bench::Median(perMegabyte));
    std::printf("\n");
  }
  if (!allShown) std::printf("NOT every byte written was shown\n");
  return bench::ErrorsReported() == 0 && allShown ? 0 : 1;
}
