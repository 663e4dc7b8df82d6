// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// CPU time of the whole process with the window's port open on a
// pseudo-terminal: idle (nothing arrives), or receiving a stream paced at
// 256 bytes every 10 ms (25,600 bytes per second, the line rate of 256000
// baud). The process's user plus system time is read before and after each
// run's span; in stream runs the device writer's own thread time is taken out,
// since a real device is not part of the program.
//
//   bench_receive_cpu idle   [seconds=30] [runs=5]
//   bench_receive_cpu stream [seconds=20] [runs=5]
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

}  // namespace

int main(int argc, char** argv) {
  bench::StartApplication(argc, argv);
  const bool stream = argc > 1 && std::strcmp(argv[1], "stream") == 0;
  if (argc < 2 || (!stream && std::strcmp(argv[1], "idle") != 0)) {
    std::fprintf(stderr, "usage: %s idle|stream [seconds] [runs]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : (stream ? 20 : 30);
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::chrono::milliseconds span(seconds * 1000);

  std::vector<double> percents;
  std::vector<double> perMegabyte;
  bool allShown = true;
  for (int run = 1; run <= runs; ++run) {
    bench::OpenWindow window;
    bench::RunEventLoop(1s);  // let opening settle
    const double loadBefore = bench::LoadAverage();
    const bench::Clock::time_point start = bench::Clock::now();
    const double cpuBefore = bench::ProcessCpuSeconds();
    double writerCpu = 0;
    std::int64_t written = 0;
    if (stream) {
      bench::Writer writer(window.Line(), kBytesPerTick, kTick);
      bench::RunEventLoop(span);
      writer.Stop();
      writerCpu = writer.CpuSeconds();
      written = writer.BytesWritten();
    } else {
      bench::RunEventLoop(span);
    }
    const double cpu = bench::ProcessCpuSeconds() - cpuBefore - writerCpu;
    const double wall = std::chrono::duration<double>(bench::Clock::now() - start).count();
    const double percent = 100.0 * cpu / wall;
    percents.push_back(percent);
    if (stream) {
      // Everything written must have reached the views, or the figure means little.
      const bool shown = bench::RunEventLoopUntil([&] { return window.BytesShown() >= written; }, 10s);
      allShown = allShown && shown && window.BytesShown() == written;
      const double megabytes = static_cast<double>(written) / 1e6;
      perMegabyte.push_back(cpu / megabytes);
      std::printf(
          "run %d: %.1f s, %lld bytes written, %lld shown, process CPU %.3f s (%.2f %% of one core; "
          "writer's %.3f s taken out), %.3f CPU s per MB, load %.2f -> %.2f\n",
          run, wall, static_cast<long long>(written), static_cast<long long>(window.BytesShown()), cpu,
          percent, writerCpu, cpu / megabytes, loadBefore, bench::LoadAverage());
    } else {
      std::printf("run %d: %.1f s idle, process CPU %.3f s (%.2f %% of one core), load %.2f -> %.2f\n", run,
                  wall, cpu, percent, loadBefore, bench::LoadAverage());
    }
    std::fflush(stdout);
  }
  std::printf("median of %d runs: %.2f %% of one core", runs, bench::Median(percents));
  if (stream) std::printf(", %.3f CPU s per MB (10^6 bytes)", bench::Median(perMegabyte));
  std::printf("\n");
  if (!allShown) std::printf("NOT every byte written was shown\n");
  return bench::ErrorsReported() == 0 && allShown ? 0 : 1;
}
