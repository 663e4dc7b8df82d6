// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The serial component against pseudo-terminals reached through COM<n> links:
// bytes both ways, events, the output buffer, and a device that goes.
#include "line/serial/serial_line.h"
#include "tests/port/com_port_fixture.h"
#include "tests/port/line_probe.h"
#include "tests/support/run_until.h"
#include "ui/error_road.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace com_port_test;

TEST_F(ComPort, OpensByNumberCarriesBytesBothWaysAndCloses) {
  OpenSettled();
  ASSERT_TRUE(port->Active());

  pty.Send("hello");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "hello"; }, kDeadlineMs)) << received.toStdString();
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts.front(), 5);

  for (char c : QByteArray("world")) port->WriteByte(static_cast<std::uint8_t>(c));
  EXPECT_EQ(pty.TakeAtLeast(5), "world");

  port->ClosePort();
  EXPECT_FALSE(port->Active());
  EXPECT_TRUE(port->ReadAvailable().isEmpty());
  port->ClosePort();  // closed: nothing happens
  EXPECT_FALSE(port->Active());
}

TEST_F(ComPort, EveryByteValuePassesUnchangedInBothDirectionsWhateverTheParity) {
  const QByteArray all = AllByteValues();
  for (TAfParity parity :
       {TAfParity::paNone, TAfParity::paOdd, TAfParity::paEven, TAfParity::paMark, TAfParity::paSpace}) {
    SCOPED_TRACE(static_cast<int>(parity));
    received.clear();
    port->SetParity(parity);
    OpenSettled();
    pty.Send(all);
    EXPECT_EQ(ReadUntil(all.size()), all);
    for (char c : all) port->WriteByte(static_cast<std::uint8_t>(c));
    EXPECT_EQ(pty.TakeAtLeast(all.size()), all);
    port->ClosePort();
  }
}

// A pseudo-terminal always shows 8 data bits and no parity bit, whatever
// was asked; the stop bits and the kind of parity (odd, stick) it keeps.
TEST_F(ComPort, CloseDiscardsUnreadAndUnsentBytes) {
  readInHandler = false;
  OpenSettled();
  pty.Send("taken");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));
  pty.Send("queued");  // still with the system: the loop has not run
  pty.StopOutput();
  for (char c : QByteArray("unsent")) port->WriteByte(static_cast<std::uint8_t>(c));

  port->ClosePort();
  EXPECT_TRUE(port->ReadAvailable().isEmpty());
  pty.ResumeOutput();

  OpenSettled();
  port->WriteByte('!');
  EXPECT_EQ(pty.TakeAtLeast(1), "!");
  pty.Send("fresh");
  EXPECT_EQ(ReadUntil(5), "fresh");
}

TEST_F(ComPort, NoDataEventAfterCloseNorAfterStopEvents) {
  readInHandler = false;
  int beforeClose = 0;
  port->OnBeforeClose = [&] { ++beforeClose; };

  OpenSettled();
  pty.Send("late");
  port->ClosePort();  // before the event loop has seen the bytes
  EXPECT_EQ(beforeClose, 1);
  QTest::qWait(kQuietMs);
  EXPECT_TRUE(counts.empty());

  OpenSettled();
  port->StopEvents();
  pty.Send("dropped");
  QTest::qWait(kQuietMs);
  EXPECT_TRUE(counts.empty());
  EXPECT_EQ(ReadUntil(7), "dropped") << "the port stays open; only events stop";
  port->ClosePort();
  EXPECT_EQ(beforeClose, 1) << "after StopEvents nobody is called";
}

TEST_F(ComPort, OnBeforeCloseCanStillReadWhatHasArrived) {
  readInHandler = false;
  QByteArray atClose;
  port->OnBeforeClose = [&] { atClose = port->ReadAvailable(); };
  OpenSettled();
  pty.Send("kept");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));
  port->ClosePort();
  EXPECT_EQ(atClose, "kept");
}

TEST_F(ComPort, EventsComeOneAtATimeEvenWhenAHandlerKeepsTheLoopRunning) {
  int depth = 0;
  int deepest = 0;
  readInHandler = false;
  port->OnDataRecived = [&](TAfComPort*, std::int32_t count) {
    ++depth;
    deepest = std::max(deepest, depth);
    counts.push_back(count);
    if (counts.size() == 1) {
      // As an error box would: the loop runs while more bytes arrive.
      pty.Send("more");
      QTest::qWait(kQuietMs);
    } else {
      received += port->ReadAvailable();
    }
    --depth;
  };
  OpenSettled();
  pty.Send("first");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 9; }, kDeadlineMs));
  EXPECT_EQ(received, "firstmore");
  EXPECT_EQ(deepest, 1);
}

TEST_F(ComPort, WaitingBytesAreToldAgainEveryTwoHundredMilliseconds) {
  readInHandler = false;
  OpenSettled();
  pty.Send("abc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() >= 3; }, kDeadlineMs));
  for (std::int32_t count : counts) EXPECT_EQ(count, 3);
  port->ReadAvailable();
  const std::size_t seen = counts.size();
  QTest::qWait(kQuietMs);
  EXPECT_LE(counts.size(), seen + 1) << "nothing waits: the check stays silent";
}

TEST_F(ComPort, ADeviceFasterThanTheSystemsBufferIsReadAheadNotHeldBack) {
  // Events are told but not read, as while the window gathers a burst.
  readInHandler = false;
  port->SetInBufSize(102400);
  OpenSettled();
  const QByteArray first(4095, 'a');  // the system's buffer, full: the device sends fast
  pty.Send(first);
  // The system may hand a write over in pieces: the event that tells of the
  // first piece is told again, every 200 ms, with all that waits by then.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty() && counts.back() >= first.size(); }, kDeadlineMs));
  ASSERT_EQ(port->ReadAvailable(), first);

  // From here the component takes what streams in while the program has not
  // read yet; a pseudo-terminal's writer would otherwise wait at 4 KB.
  const QByteArray stream(20000, 'b');
  std::atomic<bool> written{false};
  std::thread writer([&] {
    pty.Send(stream);
    written = true;
  });
  const bool all = QTest::qWaitFor([&] { return written.load(); }, kDeadlineMs);
  QTest::qWait(50);
  const QByteArray taken = port->ReadAvailable();
  while (!written) {  // a writer still held back is let go before the verdict
    port->ReadAvailable();
    QTest::qWait(10);
  }
  writer.join();
  ASSERT_TRUE(all) << "the device was held back at the system's buffer";
  EXPECT_EQ(taken, stream) << "every byte, in order, in one read";

  // A slow device again: its bytes wait with the system, no read ahead.
  pty.Send("slow");
  ASSERT_TRUE(QTest::qWaitFor([&] { return port->ReadAvailable() == "slow"; }, kDeadlineMs));
}

TEST_F(ComPort, ABurstIsTakenWholeBeforeItIsReadAndAFloodWaitsBeyondAMegabyte) {
  // Events are told but not read, as while the window gathers a burst. The
  // queue asked for is the window's; the component holds a megabyte anyway.
  readInHandler = false;
  port->SetInBufSize(102400);
  OpenSettled();
  QByteArray flood(3 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>((i * 131) ^ (i >> 10));
  constexpr qsizetype kMegabyte = 1 << 20;
  constexpr qsizetype kPiece = 16 * 1024;
  std::atomic<qsizetype> written{0};
  std::thread writer([&] {
    for (qsizetype at = 0; at < flood.size(); at += kPiece) {
      pty.Send(flood.mid(at, kPiece));
      written = at + kPiece;
    }
  });
  // The first megabyte is taken from the device while nobody reads.
  const bool burstTaken = RunUntil([&] { return written.load() >= kMegabyte; }, kDeadlineMs);
  const qsizetype takenWhileUnread = written.load();
  // The rest waits for the program: the component does not read on without
  // bound (the system's buffers hold some 70 KB more).
  QTest::qWait(kQuietMs);
  const qsizetype heldBack = written.load();
  QByteArray shown = port->ReadAvailable();
  const qsizetype first = shown.size();
  const bool drained = RunUntil(
      [&] {
        shown += port->ReadAvailable();
        return shown.size() >= flood.size();
      },
      30000);
  writer.join();

  ASSERT_TRUE(burstTaken) << "the device was held back at " << takenWhileUnread << " bytes";
  EXPECT_LT(heldBack, 2 * kMegabyte) << "the flood was read without bound";
  EXPECT_GE(first, kMegabyte) << "one read gives all that was taken";
  EXPECT_LE(first, kMegabyte + 8 * 1024);
  ASSERT_TRUE(drained) << shown.size() << " of " << flood.size() << " bytes";
  EXPECT_TRUE(shown == flood) << "every byte, in order";
}

TEST_F(ComPort, AnErrorInTheHandlerIsReportedAndEventsGoOn) {
  // The handler runs on the error road, as the window runs it.
  port->OnDataRecived = [&](TAfComPort* sender, std::int32_t count) {
    ui::Guarded([&] {
      counts.push_back(count);
      received += sender->ReadAvailable();
      if (counts.size() == 1) throw EConvertError("'x' is not a valid integer value");
    });
  };
  OpenSettled();
  pty.Send("one");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorRecorder::Count() == 1; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Last(), "'x' is not a valid integer value.");
  pty.Send("two");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "onetwo"; }, kDeadlineMs));
}

TEST_F(ComPort, WriteByteOnAClosedPortIsRefusedWithNoRoom) {
  const Raised raised = Catch([&] { port->WriteByte(0x41); });
  EXPECT_EQ(raised.kind, Raised::Component);
  EXPECT_EQ(raised.message, "Write data error [requested: 1, free: 0] - AfComPort1 ");
}

TEST_F(ComPort, AStalledLineFillsTheBufferAndWhatWasQueuedStillGoesOut) {
  OpenSettled();
  pty.StopOutput();
  QByteArray queued;
  for (int i = 0; i < port->OutBufSize(); ++i) {
    const auto byte = static_cast<std::uint8_t>(i % 251);
    ASSERT_EQ(Catch([&] { port->WriteByte(byte); }).kind, Raised::Nothing) << "byte " << i;
    queued.append(static_cast<char>(byte));
  }
  // The line really is stalled: with the loop running nothing comes out.
  QTest::qWait(100);
  EXPECT_EQ(pty.Pending(), 0);

  const Raised full = Catch([&] { port->WriteByte(0xFF); });
  EXPECT_EQ(full.kind, Raised::Component);
  EXPECT_EQ(full.message, "Write data error [requested: 1, free: 0] - AfComPort1 ");
  EXPECT_TRUE(port->Active());

  pty.ResumeOutput();
  EXPECT_EQ(pty.TakeAtLeast(queued.size()), queued);
  EXPECT_EQ(Catch([&] { port->WriteByte(0x42); }).kind, Raised::Nothing) << "room again once sent";
  EXPECT_EQ(pty.TakeAtLeast(1), "B");
}

TEST_F(ComPort, TheBufferCountsOnlyBytesNotYetSent) {
  OpenSettled();
  // Twice the buffer on a flowing line, the device reading as it comes.
  QByteArray sent;
  QByteArray got;
  for (int i = 0; i < 2 * port->OutBufSize(); ++i) {
    const auto byte = static_cast<std::uint8_t>(i % 253);
    ASSERT_EQ(Catch([&] { port->WriteByte(byte); }).kind, Raised::Nothing) << "byte " << i;
    sent.append(static_cast<char>(byte));
    if (i % 512 == 0) got += pty.Take();
  }
  got += pty.TakeAtLeast(sent.size() - got.size());
  EXPECT_EQ(got, sent);
}

// A block costs a call, not a byte, and keeps the rules of byte after byte.
TEST_F(ComPort, ABlockForAStalledLineQueuesWhatFitsBehindEarlierBytesAndRefusesTheRest) {
  OpenSettled();
  pty.StopOutput();
  port->WriteByte('<');
  QByteArray block(3 * port->OutBufSize(), '\0');
  for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i % 241);

  const Raised full = Catch([&] { port->WriteBytes(block.toStdString()); });
  EXPECT_EQ(full.kind, Raised::Component);
  EXPECT_EQ(full.message, "Write data error [requested: 1, free: 0] - AfComPort1 ");
  EXPECT_TRUE(port->Active());

  pty.ResumeOutput();
  const QByteArray queued = "<" + block.left(port->OutBufSize() - 1);
  EXPECT_EQ(pty.TakeAtLeast(queued.size()), queued)
      << "what fitted goes out, in order, behind the earlier byte";
  QTest::qWait(100);
  EXPECT_EQ(pty.Take(), "") << "nothing past the byte that did not fit";
}

// A device that reads as bytes come (here a thread reading the far end) makes
// room as it takes them, so a block many times the buffer goes out whole.
TEST_F(ComPort, ABlockForAReadingDeviceGoesOutWholeAndInOrder) {
  OpenSettled();
  QByteArray block(1 << 20, '\0');
  for (qsizetype i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 7) % 256);
  std::atomic<bool> stop{false};
  std::atomic<qsizetype> count{0};
  QByteArray got;  // the reader's until it has been joined
  std::thread reader([&] {
    char bytes[65536];
    while (!stop && count < block.size()) {
      const ssize_t n = ::read(pty.DeviceFd(), bytes, sizeof bytes);
      if (n > 0) {
        got.append(bytes, n);
        count += n;
      } else {
        std::this_thread::yield();
      }
    }
  });
  const Raised raised = Catch([&] { port->WriteBytes(block.toStdString()); });
  // What the component still holds goes out from the event loop.
  (void)QTest::qWaitFor([&] { return count >= block.size(); }, kDeadlineMs);
  stop = true;
  reader.join();
  EXPECT_EQ(raised.kind, Raised::Nothing) << raised.message;
  EXPECT_EQ(got.size(), block.size());
  EXPECT_TRUE(got == block);
}

// Another process that holds the device without a lock, until LetGo: a
// child of the test that runs only system calls.
class LocklessHolder {
 public:
  explicit LocklessHolder(const Pty& pty) {
    if (::pipe(m_opened) != 0 || ::pipe(m_letGo) != 0) return;
    const QByteArray path = pty.SlavePath().toLocal8Bit();
    m_pid = ::fork();
    if (m_pid == 0) {
      ::close(pty.DeviceFd());
      ::close(pty.SlaveFd());
      const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      (void)!::write(m_opened[1], "o", 1);
      char byte = 0;
      (void)!::read(m_letGo[0], &byte, 1);
      ::close(fd);
      ::_exit(0);
    }
    char byte = 0;
    m_holding = ::read(m_opened[0], &byte, 1) == 1;
  }
  ~LocklessHolder() {
    LetGo();
    for (int fd : {m_opened[0], m_opened[1], m_letGo[0], m_letGo[1]}) ::close(fd);
  }
  LocklessHolder(const LocklessHolder&) = delete;
  LocklessHolder& operator=(const LocklessHolder&) = delete;

  bool Holding() const { return m_holding; }
  void LetGo() {
    if (m_pid <= 0) return;
    (void)!::write(m_letGo[1], "g", 1);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  int m_opened[2] = {-1, -1};
  int m_letGo[2] = {-1, -1};
  pid_t m_pid = -1;
  bool m_holding = false;
};

// Another process holds the device (without a lock) while the port opens,
// and lets go only after OpenPort has stopped waiting for the look for
// holders: the port reads as open, but nothing of ours reaches the line until
// the look has found the device free; then what was written goes out, in
// order, and the port works as any other.
// While the look for other holders goes on, the port reads as closed: a
// write fails as on a closed port and nothing reaches a line that may be
// another's. Once the brief holder has let go the port opens, and says so.
TEST_F(ComPort, WhileABriefHolderIsLookedAtThePortReadsClosedAndOpensOnceItLetsGo) {
  int ended = 0;
  std::vector<std::string> late;
  port->OnOpenEnded = [&](TAfComPort*) { ++ended; };
  port->OnLateFailure = [&](TAfComPort*, const std::string& message) { late.push_back(message); };
  LocklessHolder holder(pty);
  ASSERT_TRUE(holder.Holding());
  port->OpenPort();
  EXPECT_TRUE(port->Opening());
  EXPECT_FALSE(port->Active());
  const Raised early = Catch([&] { port->WriteBytes("early"); });
  EXPECT_EQ(early.kind, Raised::Component);
  EXPECT_EQ(early.message, "Write data error [requested: 1, free: 0] - AfComPort1 ");
  EXPECT_TRUE(port->ReadAvailable().isEmpty());

  holder.LetGo();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port->Opening(); }, kDeadlineMs));
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(late.empty());
  EXPECT_EQ(pty.Take(), "") << "the refused bytes never went";
  port->WriteBytes("late");
  EXPECT_EQ(pty.TakeAtLeast(4), "late");
  pty.Send("in");
  EXPECT_EQ(ReadUntil(2), "in");
  EXPECT_TRUE(lost.empty());
}

// While the look goes on, another number gives that Open up and opens the
// other device; the first is let go as it was, and nobody is told of the
// Open given up.
TEST_F(ComPort, ANewNumberWhileTheLookGoesOnMovesToTheOtherDevice) {
  int ended = 0;
  port->OnOpenEnded = [&](TAfComPort*) { ++ended; };
  const LineInForce before = ReadLineInForce(pty.SlaveFd());
  LocklessHolder holder(pty);
  ASSERT_TRUE(holder.Holding());
  port->OpenPort();
  ASSERT_TRUE(port->Opening());
  Pty other;
  links.Link(8, other.SlavePath());
  port->SetComNumber(8);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port->Opening(); }, kDeadlineMs));
  EXPECT_TRUE(port->Active());
  port->WriteBytes("to 8");
  EXPECT_EQ(other.TakeAtLeast(4), "to 8");
  QTest::qWait(kQuietMs);
  EXPECT_EQ(pty.Take(), "") << "nothing went to the device held by another";
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()), before) << "the first device's line is as it was";
  EXPECT_EQ(ended, 0);
}

TEST_F(ComPort, AnEmptyBlockRaisesNothingEvenWithThePortClosed) {
  EXPECT_EQ(Catch([&] { port->WriteBytes({}); }).kind, Raised::Nothing);
  EXPECT_EQ(Catch([&] { port->WriteBytes("A"); }).message,
            "Write data error [requested: 1, free: 0] - AfComPort1 ");
}

TEST_F(ComPort, AVanishedDeviceClosesThePortAndIsToldOnce) {
  OpenSettled();
  pty.Send("last");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "last"; }, kDeadlineMs));
  const std::size_t events = counts.size();

  pty.Vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port->Active(); }, kDeadlineMs));
  QTest::qWait(kQuietMs);
  EXPECT_EQ(lost, std::vector<std::string>{"Device COM7 is no longer available - AfComPort1 "});
  EXPECT_EQ(counts.size(), events);

  // The device is back (under the same number): Open works again.
  Pty back;
  links.Link(7, back.SlavePath());
  EXPECT_EQ(Catch([&] { OpenSettled(); }).kind, Raised::Nothing);
  back.Send("again");
  EXPECT_EQ(ReadUntil(9), "lastagain");
}

TEST_F(ComPort, AByteTheSystemRefusesRaisesTheWriteErrorAndIsNotSentLater) {
  // A write the system refuses, on a device that is still there.
  bool refuse = false;
  MakePort([&refuse](const QString&) {
    SerialLine::Hooks hooks;
    hooks.write = [&refuse](int fd, const void* data, std::size_t size) -> ssize_t {
      if (!refuse) return ::write(fd, data, size);
      errno = EIO;
      return -1;
    };
    return std::make_unique<SerialLine>(std::move(hooks));
  });
  OpenSettled();
  refuse = true;
  const Raised raised = Catch([&] { port->WriteByte('x'); });
  refuse = false;

  EXPECT_EQ(raised.kind, Raised::Component);
  EXPECT_EQ(raised.message, "Write data error [requested: 1, free: 2048] - AfComPort1 ");
  EXPECT_TRUE(port->Active()) << "the device is still there";
  port->WriteByte('y');
  EXPECT_EQ(pty.TakeAtLeast(1), "y") << "the refused byte is not queued behind";
  QTest::qWait(100);
  EXPECT_EQ(pty.Take(), "");
  EXPECT_TRUE(lost.empty());
}

TEST_F(ComPort, AWriteToAVanishedDeviceClosesThePortAndSaysSoOnce) {
  OpenSettled();
  pty.Vanish();
  // Before the event loop has noticed the hang-up.
  const Raised raised = Catch([&] { port->WriteByte('x'); });
  EXPECT_EQ(raised.kind, Raised::Component);
  EXPECT_EQ(raised.message, "Device COM7 is no longer available - AfComPort1 ");
  EXPECT_FALSE(port->Active());
  QTest::qWait(kQuietMs);
  EXPECT_TRUE(lost.empty()) << "the call's error is the one report";
  EXPECT_EQ(Catch([&] { port->WriteByte('x'); }).message,
            "Write data error [requested: 1, free: 0] - AfComPort1 ");
}

TEST_F(ComPort, AVanishedDeviceDuringTeardownClosesWithoutAWord) {
  OpenSettled();
  port->StopEvents();
  pty.Vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port->Active(); }, kDeadlineMs));
  EXPECT_TRUE(lost.empty());
}

}  // namespace
