// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What the look for other holders of a device costs, with a given number of
// descriptors open in the whole system, and how long "Open" holds the
// window's thread meanwhile.
//
//   bench_holder_scan [descriptors...]   (default: 5000 100000)
//
// For each total, helper processes open what the system lacks of it (each
// as many as its limit lets it: sockets, pipes and /dev/null, as a desktop
// holds them), then, on a pseudo-terminal linked as COM7:
//   scan   HeldByAnotherProcess alone, median and slowest of 7
//   holds      how long OpenPort holds the UI thread (median of 7)
//   port open  from the click to the port open (the look's verdict, then a
//              byte written reaches the device), median of 7
// Run it as root to see every process, as the program run by root does.
#include "bench/percentile.h"
#include "line/serial/device_holders.h"
#include "port/af_com_port.h"
#include "tests/support/pty_link.h"

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Descriptors open now in the processes this one may read.
long SystemDescriptors() {
  long count = 0;
  DIR* processes = ::opendir("/proc");
  while (const dirent* p = ::readdir(processes)) {
    if (p->d_name[0] < '1' || p->d_name[0] > '9') continue;
    DIR* fds = ::opendir((std::string("/proc/") + p->d_name + "/fd").c_str());
    if (fds == nullptr) continue;
    while (const dirent* f = ::readdir(fds)) count += f->d_name[0] != '.';
    ::closedir(fds);
  }
  ::closedir(processes);
  return count;
}

// A process that holds `count` descriptors until it is killed; it writes 'y'
// to `ready` once it has them, 'n' when it could not open them all.
pid_t Holder(long count, int ready) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  int pair[2] = {-1, -1};
  ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  int pipes[2] = {-1, -1};
  ::pipe(pipes);
  const int null = ::open("/dev/null", O_RDWR);
  const int kinds[] = {pair[0], pipes[0], null};
  long opened = 6;
  for (long i = 0; opened < count; ++i, ++opened)
    if (::dup(kinds[i % 3]) < 0) break;
  const char said = opened >= count ? 'y' : 'n';
  (void)!::write(ready, &said, 1);
  ::pause();
  ::_exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<long> totals;
  for (int i = 1; i < argc; ++i) totals.push_back(std::atol(argv[i]));
  if (totals.empty()) totals = {5000, 100000};

  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const long perHolder = static_cast<long>(limit.rlim_max) - 64;

  PortLinks links;
  Pty pty;
  links.Link(7, pty.SlavePath());
  const int device = ::open(QFile::encodeName(pty.SlavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  const DeviceKey key = *KeyOf(device);
  ::close(device);

  std::printf(
      "descriptors | scan median | scan slowest | per descriptor | open holds the window | port open\n");
  std::vector<pid_t> holders;
  for (const long total : totals) {
    for (long missing = total - SystemDescriptors(); missing > 0; missing -= perHolder) {
      int ready[2];
      ::pipe(ready);
      holders.push_back(Holder(std::min(missing, perHolder), ready[1]));
      char said = 'n';
      (void)!::read(ready[0], &said, 1);
      ::close(ready[0]);
      ::close(ready[1]);
      if (said != 'y') std::fprintf(stderr, "a helper could not open all of its descriptors\n");
    }
    const long present = SystemDescriptors();

    std::vector<double> scans;
    const std::atomic<bool> stop{false};
    for (int run = 0; run < kRuns; ++run) {
      const Clock::time_point start = Clock::now();
      if (HeldByAnotherProcess(key, stop)) std::fprintf(stderr, "the device reads as held\n");
      scans.push_back(Ms(Clock::now() - start));
    }

    std::vector<double> opens;
    std::vector<double> untilOpen;
    for (int run = 0; run < kRuns; ++run) {
      TAfComPort port;
      port.SetComNumber(7);
      const Clock::time_point start = Clock::now();
      port.OpenPort();
      opens.push_back(Ms(Clock::now() - start));
      while (port.Opening()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      port.WriteByte('x');
      while (pty.Take().isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      untilOpen.push_back(Ms(Clock::now() - start));
      port.ClosePort();
    }
    std::printf("%11ld | %8.1f ms | %9.1f ms | %11.2f us | %18.1f ms | %7.1f ms\n", present,
                bench::Percentile(scans, 0.5), bench::Percentile(scans, 1),
                1000 * bench::Percentile(scans, 0.5) / present, bench::Percentile(opens, 0.5),
                bench::Percentile(untilOpen, 0.5));
    std::fflush(stdout);
  }
  for (const pid_t pid : holders) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return 0;
}
