// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Response time of the UI thread while the window receives: a second thread
// posts a queued call to the window every 20 ms and the call notes how long
// after its posting it ran. The stream is none (port open, nothing arrives),
// paced at 256 bytes every 10 ms (25,600 bytes per second), or as fast as the
// pseudo-terminal takes 4 KB writes.
//
//   bench_ui_response idle|paced|full [seconds=10] [runs=5]
#include "app/main_window.h"
#include "bench/receive/receive_bench.h"

#include <QMetaObject>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  bench::StartApplication(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  const bool paced = std::strcmp(mode, "paced") == 0;
  const bool full = std::strcmp(mode, "full") == 0;
  if (!paced && !full && std::strcmp(mode, "idle") != 0) {
    std::fprintf(stderr, "usage: %s idle|paced|full [seconds] [runs]\n", argv[0]);
    return 2;
  }
  const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  std::vector<double> medians;
  std::vector<double> p99s;
  std::vector<double> maxima;
  std::vector<double> rates;
  for (int run = 1; run <= runs; ++run) {
    bench::OpenWindow window;
    bench::RunEventLoop(500ms);
    const double loadBefore = bench::LoadAverage();

    std::optional<bench::Writer> writer;
    if (paced) writer.emplace(window.Line(), 256, 10ms);
    if (full) writer.emplace(window.Line(), 4096, 0us);
    const std::int64_t shownBefore = window.BytesShown();
    qsizetype largest = 0;  // bytes of the largest chunk shown
    const auto countBytes = window.Window().OnLinesShown;
    window.Window().OnLinesShown = [&](const QString& asciiLine, const QString& hexLine) {
      largest = std::max(largest, hexLine.size() / 3);
      countBytes(asciiLine, hexLine);
    };
    const bench::Clock::time_point start = bench::Clock::now();

    std::vector<double> delays;  // UI thread only
    std::atomic<bool> posting{true};
    std::thread poster([&] {
      const bench::Clock::time_point end = bench::Clock::now() + std::chrono::seconds(seconds);
      bench::Clock::time_point next = bench::Clock::now();
      while ((next += 20ms) < end) {
        std::this_thread::sleep_until(next);
        const bench::Clock::time_point posted = bench::Clock::now();
        QMetaObject::invokeMethod(
            &window.Window(),
            [&delays, posted] {
              delays.push_back(
                  std::chrono::duration<double, std::milli>(bench::Clock::now() - posted).count());
            },
            Qt::QueuedConnection);
      }
      posting = false;
    });
    bench::RunEventLoopUntil([&] { return !posting.load(); }, std::chrono::seconds(seconds + 30));
    poster.join();
    bench::RunEventLoop(200ms);  // the last calls posted run
    const double wall = std::chrono::duration<double>(bench::Clock::now() - start).count();
    const double rate = static_cast<double>(window.BytesShown() - shownBefore) / wall / 1e6;
    if (writer) writer->Stop();
    const std::int64_t written = writer ? writer->BytesWritten() : 0;
    if (writer) bench::RunEventLoopUntil([&] { return window.BytesShown() >= written; }, 30s);

    medians.push_back(bench::Median(delays));
    p99s.push_back(bench::Percentile(delays, 0.99));
    maxima.push_back(bench::Percentile(delays, 1));
    rates.push_back(rate);
    std::printf(
        "run %d: %zu calls, median %.2f ms, p99 %.2f ms, max %.2f ms; shown %.3f MB/s, largest chunk %lld "
        "bytes "
        "(%lld written, %lld shown in the end), load %.2f -> %.2f\n",
        run, delays.size(), medians.back(), p99s.back(), maxima.back(), rate, static_cast<long long>(largest),
        static_cast<long long>(written), static_cast<long long>(window.BytesShown()), loadBefore,
        bench::LoadAverage());
    std::fflush(stdout);
  }
  std::printf("%s, median of %d runs: median %.2f ms, p99 %.2f ms, max %.2f ms, %.3f MB/s shown\n", mode,
              runs, bench::Median(medians), bench::Median(p99s), bench::Median(maxima), bench::Median(rates));
  return bench::ErrorsReported() == 0 ? 0 : 1;
}
