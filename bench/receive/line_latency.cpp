// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Latency from one byte written on the device side of a pseudo-terminal to
// its hex line reaching the view (the window's OnLinesShown hook, which runs
// on the UI thread just before the lines are appended). Single bytes are
// written 80 to 120 ms apart, so each is normally a chunk of its own: the
// figure is the 30 ms gather plus up to one 10 ms pass of the worker plus the
// hand-over. A byte read late, in one chunk with the next, is timed from its
// own write all the same.
//
//   bench_line_latency [samples=200] [runs=5]
#include "app/main_window.h"
#include "bench/receive/receive_bench.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  bench::StartApplication(argc, argv);
  const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

  std::vector<double> medians;
  std::vector<double> p99s;
  bool complete = true;
  for (int run = 1; run <= runs; ++run) {
    bench::OpenWindow window;
    bench::RunEventLoop(500ms);
    const double loadBefore = bench::LoadAverage();

    // When each byte was written; a byte that ends up in one line with a later
    // one (it was read late) is still timed from its own write.
    std::vector<std::atomic<bench::Clock::rep>> sentAt(static_cast<std::size_t>(samples));
    std::vector<double> latencies;  // UI thread only
    latencies.reserve(static_cast<std::size_t>(samples));
    int merged = 0;  // lines that held more than one byte
    window.Window().OnLinesShown = [&](const QString&, const QString& hexLine) {
      const bench::Clock::time_point now = bench::Clock::now();
      const qsizetype bytes = hexLine.size() / 3;
      if (bytes > 1) ++merged;
      for (qsizetype i = 0; i < bytes && latencies.size() < sentAt.size(); ++i) {
        const bench::Clock::time_point sent{bench::Clock::duration(sentAt[latencies.size()].load())};
        latencies.push_back(std::chrono::duration<double, std::milli>(now - sent).count());
      }
    };

    std::atomic<bool> writing{true};
    std::thread device([&] {
      std::mt19937 random(static_cast<unsigned>(run));
      std::uniform_int_distribution<int> pause(80, 120);
      for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const char byte = static_cast<char>(0x41 + i % 26);
        sentAt[static_cast<std::size_t>(i)] = bench::Clock::now().time_since_epoch().count();
        window.Line().Send(&byte, 1);
      }
      std::this_thread::sleep_for(300ms);
      writing = false;
    });
    bench::RunEventLoopUntil([&] { return !writing.load(); },
                             std::chrono::milliseconds(samples * 200 + 5000));
    device.join();

    complete = complete && static_cast<int>(latencies.size()) == samples;
    const double median = bench::Median(latencies);
    const double p99 = bench::Percentile(latencies, 0.99);
    medians.push_back(median);
    p99s.push_back(p99);
    std::printf(
        "run %d: %zu of %d bytes seen (%d lines of more than one byte), median %.1f ms, p99 %.1f ms, min "
        "%.1f ms, max %.1f ms, load %.2f -> %.2f\n",
        run, latencies.size(), samples, merged, median, p99, bench::Percentile(latencies, 0),
        bench::Percentile(latencies, 1), loadBefore, bench::LoadAverage());
    std::fflush(stdout);
  }
  std::printf("median of %d runs: median %.1f ms, p99 %.1f ms\n", runs, bench::Median(medians),
              bench::Median(p99s));
  return complete && bench::ErrorsReported() == 0 ? 0 : 1;
}
