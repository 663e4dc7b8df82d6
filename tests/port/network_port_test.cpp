// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The serial component on a port served over the network: a COM<n> link to
// rfc2217://127.0.0.1:PORT, where a real ser2net serves a pseudo-terminal
// whose other side the test plays as the device. What the program sees must
// be what it sees of a local port: the settings in force on the device, the
// bytes exact both ways, one report when the server goes, and the same
// errors.
#include "common/errors.h"
#include "line/network/network_line.h"
#include "port/af_com_port.h"
#include "port/device_names.h"
#include "port/port_tooltip.h"
#include "tests/port/line_probe.h"
#include "tests/support/pty_link.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/window_fixture.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPort = 9;
constexpr int kDeadlineMs = 10000;
const std::string kCantOpen = "Can't open device COM9";
const std::string kInvalid = "Invalid port number (COM9)";
const std::string kRefused = "Error setting parameters from DCB";

QByteArray AllByteValues() {
  QByteArray bytes;
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  return bytes;
}

// The message an operation raised; empty when none.
template <class Operation>
std::string RaisedBy(Operation&& operation) {
  try {
    operation();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

// The error of an Open, raised by OpenPort or told once the server has
// answered (OnLateFailure); empty when the port opened.
std::string OpenAndWait(TAfComPort& port) {
  std::string late;
  auto told =
      std::exchange(port.OnLateFailure, [&](TAfComPort*, const std::string& message) { late = message; });
  std::string raised = RaisedBy([&] { port.OpenPort(); });
  if (raised.empty() && !QTest::qWaitFor([&] { return !port.Opening(); }, kDeadlineMs))
    raised = "still opening";
  port.OnLateFailure = std::move(told);
  return raised.empty() ? late : raised;
}

// Open descriptors of this process.
int OpenDescriptors() { return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).count()) - 2; }
// Threads of this process.
int Threads() { return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).count()) - 2; }

// A link's text exactly as written, whatever it is (QFile::link would read
// it as a path).
void LinkText(const PortLinks& links, std::uint16_t number, const QString& text) {
  const QByteArray name =
      QFile::encodeName(links.Folder() + QStringLiteral("/COM") + QString::number(number));
  ::unlink(name.constData());
  ASSERT_EQ(::symlink(text.toUtf8().constData(), name.constData()), 0);
}

class NetworkPort : public ::testing::Test {
 protected:
  void SetUp() override {
    LinkText(links, kPort, server.Target());
    port.SetComNumber(kPort);
    port.OnDataRecived = [this](TAfComPort*, std::int32_t) { received += port.ReadAvailable(); };
    port.OnDeviceLost = [this](TAfComPort*, const std::string& message) { lost.push_back(message); };
    port.OnLateFailure = [this](TAfComPort*, const std::string& message) { late.push_back(message); };
  }

  // Reads until `count` bytes have come from the device.
  QByteArray ReceivedAtLeast(qsizetype count) {
    (void)QTest::qWaitFor(
        [&] {
          received += port.ReadAvailable();
          return received.size() >= count;
        },
        kDeadlineMs);
    return received;
  }

  LineInForce Line() const { return ReadLineInForce(device.SlaveFd()); }

  PortLinks links;
  Pty device;
  Ser2net server{device.SlavePath()};
  TAfComPort port{QStringLiteral("AfComPort1")};
  QByteArray received;
  std::vector<std::string> lost;
  std::vector<std::string> late;  // what the port told after a call had returned
};

TEST_F(NetworkPort, OpensWithTheSettingsInForceOnTheDeviceAndChangesThemWhileOpen) {
  port.SetBaudRate(TAfBaudrate::br19200);
  port.SetStopbits(TAfStopbits::sbTwo);
  ASSERT_EQ(OpenAndWait(port), "") << "the pseudo-terminal answers no DTR or RTS: no error";
  ASSERT_TRUE(port.Active());
  EXPECT_EQ(Line().speed, 19200u) << "in force once the port reads as open";
  EXPECT_TRUE(Line().twoStopBits);

  port.SetBaudRate(TAfBaudrate::br57600);
  port.SetStopbits(TAfStopbits::sbOne);
  // The server puts them in force when the requests reach it; a byte sent
  // after them goes out behind them.
  port.WriteBytes("x");
  EXPECT_EQ(device.TakeAtLeast(1, 10s), "x");
  EXPECT_EQ(Line().speed, 57600u);
  EXPECT_FALSE(Line().twoStopBits);
  QTest::qWait(200);
  EXPECT_TRUE(port.Active());
  EXPECT_TRUE(late.empty());
}

TEST_F(NetworkPort, EveryByteValuePassesUnchangedBothWays) {
  ASSERT_EQ(OpenAndWait(port), "");
  const QByteArray bytes = AllByteValues() + QByteArray("\r\0\r\n\xff\xff\r", 7);

  port.WriteBytes(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  EXPECT_EQ(device.TakeAtLeast(bytes.size(), 10s), bytes);

  device.Send(bytes);
  EXPECT_EQ(ReceivedAtLeast(bytes.size()), bytes);
  QTest::qWait(200);
  EXPECT_EQ(received, bytes) << "nothing more: the protocol's own messages do not reach the program";
}

TEST_F(NetworkPort, TheServerGoingAwayIsReportedOnceAndOpenWorksOnceItIsBack) {
  ASSERT_EQ(OpenAndWait(port), "");
  device.Send("before");
  ASSERT_EQ(ReceivedAtLeast(6), "before");

  server.Kill();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lost.empty(); }, kDeadlineMs));
  QTest::qWait(500);
  EXPECT_EQ(lost, std::vector<std::string>{"Device COM9 is no longer available - AfComPort1 "});
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(RaisedBy([&] { port.WriteByte('x'); }), "Write data error [requested: 1, free: 0] - AfComPort1 ");
  EXPECT_EQ(OpenAndWait(port), kCantOpen) << "nobody listens";

  server.Restart();
  ASSERT_EQ(OpenAndWait(port), "");
  received.clear();
  device.Send("after");
  EXPECT_EQ(ReceivedAtLeast(5), "after");
}

TEST_F(NetworkPort, ASendToAServerThatHasGoneClosesThePortWithTheLossText) {
  ASSERT_EQ(OpenAndWait(port), "");
  server.Kill();
  // The first write may still be taken by the system; the next meets the
  // connection's end.
  std::string raised;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        raised = RaisedBy([&] { port.WriteBytes("x"); });
        return !raised.empty();
      },
      kDeadlineMs));
  QTest::qWait(300);
  const std::string loss = "Device COM9 is no longer available - AfComPort1 ";
  EXPECT_FALSE(port.Active());
  // Told once: by the write or by the event, not both.
  EXPECT_EQ((raised == loss ? 1 : 0) + static_cast<int>(lost.size()), 1) << raised;
}

TEST_F(NetworkPort, CloseEndsTheConnectionSoTheServerTakesTheNextAtOnceAndNothingIsLeft) {
  // The first open and close settle what Qt sets up once.
  ASSERT_EQ(OpenAndWait(port), "");
  port.ClosePort();
  const int descriptors = OpenDescriptors();
  const int threads = Threads();
  for (int round = 0; round < 20; ++round) {
    // ser2net serves one connection at a time and refuses the next while the
    // last is still there: each open shows the last close was complete.
    ASSERT_EQ(OpenAndWait(port), "") << "round " << round;
    port.WriteBytes("r");
    ASSERT_EQ(device.TakeAtLeast(1, 10s), "r");
    port.ClosePort();
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(Threads(), threads);
}

TEST_F(NetworkPort, APortInUseByAnotherClientCannotBeOpened) {
  ASSERT_EQ(OpenAndWait(port), "");
  TAfComPort second(QStringLiteral("AfComPort1"));
  second.SetComNumber(kPort);
  EXPECT_EQ(OpenAndWait(second), kCantOpen);
  EXPECT_FALSE(second.Active());
  port.WriteBytes("still");
  EXPECT_EQ(device.TakeAtLeast(5, 10s), "still");
}

// A setting the server does not take is refused once it has answered (or
// has let kAnswerWait pass without a word); the port stays open with the
// settings in force before, and the next setting is taken as usual.
TEST_F(NetworkPort, ASettingTheServerDoesNotTakeIsRefusedLaterAndTheOpenPortKeepsItsSettings) {
  port.SetStopbits(TAfStopbits::sbTwo);
  ASSERT_EQ(OpenAndWait(port), "");
  // ser2net answers the DTR/DSR handshake with another.
  EXPECT_EQ(RaisedBy([&] { port.SetFlowControl(TAfFlowControl::fwDtrDsr); }), "")
      << "asked, not answered yet";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !late.empty(); }, kDeadlineMs));
  EXPECT_EQ(late, std::vector<std::string>{kRefused});
  EXPECT_TRUE(port.Active());
  EXPECT_EQ(port.FlowControl(), TAfFlowControl::fwNone) << "the settings in force before are back";
  EXPECT_EQ(port.Stopbits(), TAfStopbits::sbTwo);
  EXPECT_TRUE(Line().twoStopBits);
  port.SetBaudRate(TAfBaudrate::br4800);
  port.WriteBytes("ok");
  EXPECT_EQ(device.TakeAtLeast(2, 10s), "ok");
  EXPECT_EQ(Line().speed, 4800u) << "the next setting is taken as usual";
  QTest::qWait(300);
  EXPECT_EQ(late.size(), 1u);
}

// A frame that a UART behind the server would run otherwise is refused at
// once, as on a local line: 8 data bits with 1.5 stop bits, 5 with 2.
TEST_F(NetworkPort, TheUartsStopBitRulesHoldAsOnALocalLine) {
  ASSERT_EQ(OpenAndWait(port), "");
  EXPECT_EQ(RaisedBy([&] { port.SetStopbits(TAfStopbits::sbOneAndHalf); }), kRefused);
  EXPECT_EQ(port.Stopbits(), TAfStopbits::sbOne);
  port.ClosePort();
  port.SetDatabits(TAfDatabits::db5);
  port.SetStopbits(TAfStopbits::sbTwo);
  EXPECT_EQ(RaisedBy([&] { port.OpenPort(); }), kRefused) << "from the call itself";
  EXPECT_FALSE(port.Active());
  EXPECT_FALSE(port.Opening());
}

TEST_F(NetworkPort, ASettingRefusedAtOpenLeavesThePortClosed) {
  port.SetFlowControl(TAfFlowControl::fwDtrDsr);
  EXPECT_EQ(OpenAndWait(port), kRefused);
  EXPECT_FALSE(port.Active());
  port.SetFlowControl(TAfFlowControl::fwNone);
  EXPECT_EQ(OpenAndWait(port), "") << "the refused session was ended";
}

TEST_F(NetworkPort, TheSocketsQueueCountsInTheRoom) {
  ASSERT_EQ(OpenAndWait(port), "");
  // The server stops reading: once the system's buffers between are full,
  // what the socket holds unacknowledged leaves no room.
  ASSERT_EQ(::kill(server.ProcessId(), SIGSTOP), 0);
  const std::string block(2048, 'b');
  std::string raised;
  for (int i = 0; i < 20000 && raised.empty(); ++i) raised = RaisedBy([&] { port.WriteBytes(block); });
  ::kill(server.ProcessId(), SIGCONT);
  EXPECT_EQ(raised.rfind("Write data error [requested: 1, free: ", 0), 0u) << raised;
  EXPECT_TRUE(port.Active());
}

// A name is looked up on a thread of its own (from /etc/hosts here: a test
// sends nothing to a name server). localhost may give ::1 first, where
// ser2net does not listen: the next address is tried.
TEST_F(NetworkPort, AHostNameIsLookedUpAndEachOfItsAddressesTried) {
  LinkText(links, kPort, QStringLiteral("rfc2217://localhost:%1").arg(server.Port()));
  // The first look-up settles what starts with a process's first thread (a
  // sanitizer's own thread, say).
  ASSERT_EQ(OpenAndWait(port), "");
  port.ClosePort();
  const int threads = Threads();
  ASSERT_EQ(OpenAndWait(port), "");
  port.WriteBytes("by name");
  EXPECT_EQ(device.TakeAtLeast(7, 10s), "by name");
  port.ClosePort();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Threads() == threads; }, kDeadlineMs))
      << "the look-up's thread ended";
}

TEST_F(NetworkPort, TheToolTipListsTheTarget) {
  const std::atomic<bool> stop{false};
  const QString text = PortNumberToolTipText(links.Folder(), stop);
  EXPECT_TRUE(text.split(QLatin1Char('\n')).contains(QStringLiteral("COM9  ") + server.Target()))
      << qPrintable(text);
}

// --- Without ser2net ----------------------------------------------------------------

class NetworkTargetLink : public ::testing::Test {
 protected:
  void SetUp() override { port.SetComNumber(kPort); }
  PortLinks links;
  TAfComPort port{QStringLiteral("AfComPort1")};
};

TEST_F(NetworkTargetLink, AConnectionRefusedCannotBeOpened) {
  LinkText(links, kPort, QStringLiteral("rfc2217://127.0.0.1:%1").arg(FreeTcpPort()));
  EXPECT_EQ(OpenAndWait(port), kCantOpen);
  EXPECT_FALSE(port.Active());
}

TEST_F(NetworkTargetLink, AMalformedTargetNamesNoPort) {
  for (const char* text : {"rfc2217://", "rfc2217://host", "rfc2217://host:0", "rfc2217://host:7001/path",
                           "rfc2217://a b:7001", "RFC2217:host:7001"}) {
    LinkText(links, kPort, QString::fromLatin1(text));
    EXPECT_EQ(OpenAndWait(port), kInvalid) << text;
  }
}

// A server that takes the connection (the system does, from its backlog)
// and never says a word.
class SilentServer {
 public:
  SilentServer() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 4) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      throw std::runtime_error("no listening socket");
    m_port = ntohs(address.sin_port);
  }
  ~SilentServer() { Stop(); }
  void Stop() {
    if (m_listener >= 0) ::close(m_listener);
    m_listener = -1;
  }
  QString Target() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }

 private:
  int m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t m_port = 0;
};

// The Open ends in its call; the port is Opening until the bound, with the
// event loop running and nothing of the attempt left after it.
TEST_F(NetworkTargetLink, AServerThatNeverAnswersIsGivenUpAfterTheBound) {
  SilentServer silent;
  LinkText(links, kPort, silent.Target());

  const int descriptors = OpenDescriptors();
  QElapsedTimer clock;
  clock.start();
  std::string late;
  port.OnLateFailure = [&](TAfComPort*, const std::string& message) { late = message; };
  EXPECT_EQ(RaisedBy([&] { port.OpenPort(); }), "");
  EXPECT_LT(clock.elapsed(), 50) << "the call does not wait for the server";
  EXPECT_TRUE(port.Opening());
  EXPECT_FALSE(port.Active());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port.Opening(); }, 10000));
  const qint64 waited = clock.elapsed();
  silent.Stop();

  EXPECT_EQ(late, kCantOpen);
  EXPECT_GE(waited, std::chrono::milliseconds(NetworkLine::kOpenWait).count() - 50) << "the whole bound";
  EXPECT_FALSE(port.Active());
  EXPECT_EQ(OpenDescriptors(), descriptors - 1) << "the listener closed; nothing of the attempt is left";
}

// --- On the window -------------------------------------------------------------------

class NetworkWindow : public WindowTest {
 protected:
  PortLinks links;
};

// While Open waits for a server, the window answers and the port reads as
// closed; the busy pointer is up until the server has answered (here: never),
// and the box comes then.
TEST_F(NetworkWindow, OpenOnASilentServerShowsTheBusyPointerWhileTheWindowRunsThenTheBox) {
  SilentServer silent;
  LinkText(links, kPort, silent.Target());
  window->Edit1->setText(QString::number(kPort));
  int ticks = 0;
  bool busy = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ++ticks;
    const QCursor* cursor = QGuiApplication::overrideCursor();
    busy = busy || (cursor != nullptr && cursor->shape() == Qt::BusyCursor);
  });
  probe.start(100);
  Click(window->Button1);
  EXPECT_TRUE(window->AfComPort1->Opening());
  EXPECT_TRUE(ErrorRecorder::Messages().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorRecorder::Count() > 0; }, 10000));
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{QStringLiteral("Can't open device COM9.")});
  EXPECT_TRUE(busy);
  EXPECT_GE(ticks, 10) << "the window's timers ran during the wait";
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(window->AfComPort1->Active());
}

}  // namespace
