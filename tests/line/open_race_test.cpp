// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Two processes opening one device at the same instant, each as the serial
// component opens a port (SerialLine::Open): open and lock the device, then,
// holding the lock, look for a process that holds it without one
// (HeldByAnotherProcess). Exactly one may win: never both (two programs on
// one line), and never neither (the loser's brief hold on the device,
// between its open and its close, is no holder).
#include "line/serial/device_holders.h"
#include "line/serial/serial_line.h"
#include "tests/support/pty_link.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

constexpr int kRounds = 2000;

// A pipe whose write end is closed to wake every reader at once.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  void CloseWrite() {
    ::close(write);
    write = -1;
  }
};

// Opens the device as the component does, in a child process (which gets
// an application of its own for the verdict that comes later): 'W' when it
// may take the line, 'L' when it may not. The line stays open until the
// process ends.
char OpenAsTheComponentDoes(const char* path) {
  static int argc = 1;
  static char name[] = "open_race_child";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* application = new QCoreApplication(argc, argv);
  (void)application;
  auto* line = new SerialLine();  // left open for the process's life
  std::optional<PortLine::Opened> later;
  PortLine::Events events;
  events.opened = [&later](PortLine::Opened verdict) { later = verdict; };
  line->SetEvents(std::move(events));
  PortLine::Opened opened = line->Open(path, LineSettings{}, true, true);
  if (opened == PortLine::Opened::Pending) {
    while (!later) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    opened = *later;
  }
  return opened == PortLine::Opened::Yes ? 'W' : 'L';
}

// A child process that waits for `go`, runs `work`, writes its answer to
// `answers` and ends when `release` closes; what `work` opened stays open
// until then. It holds none of the test's own descriptors on the device.
template <class Work>
pid_t Child(const Pty& pty, const Pipe& go, const Pipe& answers, const Pipe& release, Work work) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::close(pty.DeviceFd());
  ::close(pty.SlaveFd());
  // Only the test keeps these ends, so that closing them reaches every child.
  ::close(go.write);
  ::close(release.write);
  char byte = 0;
  (void)!::read(go.read, &byte, 1);
  const char answer = work();
  (void)!::write(answers.write, &answer, 1);
  (void)!::read(release.read, &byte, 1);
  ::_exit(0);
}

// Waits for `count` answers and returns them.
std::string Answers(Pipe& answers, int count) {
  std::string got;
  char byte = 0;
  while (static_cast<int>(got.size()) < count && ::read(answers.read, &byte, 1) == 1) got += byte;
  return got;
}

void Reap(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
}

TEST(OpenRace, OfTwoOpensAtTheSameInstantExactlyOneWinsEveryTime) {
  int bothWon = 0;
  int neitherWon = 0;
  for (int round = 0; round < kRounds; ++round) {
    Pty pty;
    const QByteArray path = QFile::encodeName(pty.SlavePath());
    Pipe go, answers, release;
    const auto open = [&] { return OpenAsTheComponentDoes(path.constData()); };
    const pid_t first = Child(pty, go, answers, release, open);
    const pid_t second = Child(pty, go, answers, release, open);
    go.CloseWrite();
    const std::string got = Answers(answers, 2);
    release.CloseWrite();
    Reap(first);
    Reap(second);
    ASSERT_EQ(got.size(), 2u) << "round " << round;
    const auto wins = std::count(got.begin(), got.end(), 'W');
    bothWon += wins == 2;
    neitherWon += wins == 0;
  }
  EXPECT_EQ(bothWon, 0) << "of " << kRounds << " rounds";
  EXPECT_EQ(neitherWon, 0) << "of " << kRounds << " rounds";
}

// The loser of the lock closes the device as soon as it runs again; on a
// busy machine that may take a while. Here another process opens the device
// and lets it go after a while, and the opener that looks for holders
// meanwhile wins if it let go soon enough to be a loser, and loses to one
// that keeps holding.
struct Linger {
  const char* name;
  milliseconds held;
  bool opens;
};

void PrintTo(const Linger& l, std::ostream* os) { *os << l.name; }

class BriefHolder : public ::testing::TestWithParam<Linger> {};

TEST_P(BriefHolder, IsNoHolderWhenItLetsGoSoonEnough) {
  const Linger& l = GetParam();
  Pty pty;
  const QByteArray path = QFile::encodeName(pty.SlavePath());
  Pipe go, opened, answers, release;
  const pid_t brief = Child(pty, go, answers, release, [&] {
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    (void)!::write(opened.write, "o", 1);
    std::this_thread::sleep_for(l.held);
    ::close(fd);
    return 'L';
  });
  go.CloseWrite();
  char byte = 0;
  ASSERT_EQ(::read(opened.read, &byte, 1), 1);  // the brief holder has the device open
  Pipe openerGo, verdict, openerRelease;
  const pid_t opener =
      Child(pty, openerGo, verdict, openerRelease, [&] { return OpenAsTheComponentDoes(path.constData()); });
  openerGo.CloseWrite();
  const std::string got = Answers(verdict, 1);
  openerRelease.CloseWrite();
  Reap(opener);
  release.CloseWrite();
  Reap(brief);
  EXPECT_EQ(got, l.opens ? "W" : "L");
}

const Linger kLingers[] = {
    {"LetsGoAfter1ms", milliseconds(1), true},
    {"LetsGoAfter20ms", milliseconds(20), true},
    {"LetsGoAfter100ms", milliseconds(100), true},
    {"KeepsHoldingForASecond", milliseconds(1000), false},
};

INSTANTIATE_TEST_SUITE_P(Holders, BriefHolder, ::testing::ValuesIn(kLingers),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
