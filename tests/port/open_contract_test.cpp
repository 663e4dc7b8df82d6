// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The port is open, or it is not, on every kind of line. An Open whose
// verdict is held back (a look for other holders of the device that takes
// seconds, a server that keeps its answers) leaves the port closed to every
// handler, the window answering and the line running nothing the user did
// not choose; every line keeps the same rules of what it can run and of how
// a press waits for room. Each point is a row for a pseudo-terminal (the
// look replaced by one the test decides) and for a network port (a server
// of the test's own that answers when told); the rig runs the same points
// on a UART and a USB adapter (tests/rig).
#include "common/errors.h"
#include "line/serial/serial_line.h"
#include "port/af_com_port.h"
#include "tests/port/line_probe.h"
#include "tests/support/held_back_look.h"
#include "tests/support/pty_link.h"
#include "tests/support/rfc2217_server.h"
#include "tests/support/ser2net_server.h"
#include "tests/support/window_fixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr int kDeadlineMs = 10000;
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");
const QString kDcb = QStringLiteral("Error setting parameters from DCB.");

// One kind of line as COM<n>, whose Open the test holds back and ends.
class LineUnderTest {
 public:
  virtual ~LineUnderTest() = default;
  virtual int Number() const = 0;
  // The window's lines: the usual ones, or a serial line with the look.
  virtual std::function<std::unique_ptr<PortLine>(const QString&)> Lines() { return {}; }
  // The verdict: the device held by another (the server taken), or free.
  virtual void Give(bool held) = 0;
  // The device (or the server) goes.
  virtual void Vanish() = 0;
  // What the device got from the program so far.
  virtual QByteArray DeviceGot() = 0;
};

class PseudoTerminal : public LineUnderTest {
 public:
  PseudoTerminal() {
    links.Link(7, pty.SlavePath());
    // A line as a device comes up: cooked, echoing, CR turned into LF.
    MakeCooked(pty.SlaveFd());
  }
  int Number() const override { return 7; }
  std::function<std::unique_ptr<PortLine>(const QString&)> Lines() override { return look.Lines(); }
  void Give(bool held) override { look.Give(held); }
  void Vanish() override { pty.Vanish(); }
  QByteArray DeviceGot() override { return pty.Take(); }

  PortLinks links;
  Pty pty;
  HeldBackLook look;
};

class NetworkPort : public LineUnderTest {
 public:
  explicit NetworkPort(Rfc2217Server::Behaviour behaviour = {true, 0}) : server(behaviour) {
    const QByteArray name = QFile::encodeName(links.Folder() + QStringLiteral("/COM9"));
    ::unlink(name.constData());
    (void)!::symlink(server.Target().toUtf8().constData(), name.constData());
  }
  int Number() const override { return 9; }
  void Give(bool held) override {
    if (held)
      server.Drop();
    else
      server.Release();
  }
  void Vanish() override { server.Drop(); }
  QByteArray DeviceGot() override { return QByteArray::fromStdString(server.DataReceived()); }

  PortLinks links;
  Rfc2217Server server;
};

enum class Kind { PseudoTerminal, NetworkPort };

std::unique_ptr<LineUnderTest> Make(Kind kind) {
  if (kind == Kind::PseudoTerminal) return std::make_unique<PseudoTerminal>();
  return std::make_unique<NetworkPort>();
}

class HeldBackOpen : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    ErrorRecorder::Clear();
    line = Make(GetParam());
    window = std::make_unique<TfrmMain>(line->Lines());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->Edit1->setText(QString::number(line->Number()));
    window->ComboBox1->setCurrentIndex(6);  // "9600"
    window->OnLinesShown = [this](const QString&, const QString& hexLine) {
      shown += QByteArray::fromHex(hexLine.toLatin1());
    };
  }
  void TearDown() override {
    window.reset();
    line.reset();
    ErrorRecorder::Clear();
  }

  void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  TAfComPort& Port() { return *window->AfComPort1; }
  bool Settles() {
    return QTest::qWaitFor([&] { return !Port().Opening(); }, kDeadlineMs);
  }
  PseudoTerminal* Pty() { return dynamic_cast<PseudoTerminal*>(line.get()); }
  QString CantOpen() const { return QStringLiteral("Can't open device COM%1.").arg(line->Number()); }

  std::unique_ptr<LineUnderTest> line;
  std::unique_ptr<TfrmMain> window;
  QByteArray shown;
};

// While the verdict is held back the port reads as closed, nothing is
// shown, the window's timers run, and a device that was cooked is raw at
// the speed chosen: it hears no echo and its CR stays a CR. Once the verdict
// comes, the port opens with what the device sent meanwhile.
TEST_P(HeldBackOpen, LeavesThePortClosedTheWindowAnsweringAndTheLineRunningOnlyWhatWasChosen) {
  int ticks = 0;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
  probe.start(10);
  Click(window->Button1);
  ASSERT_TRUE(Port().Opening()) << "the click does not wait for the verdict";
  EXPECT_FALSE(Port().Active());
  if (PseudoTerminal* pty = Pty()) {
    const LineInForce running = ReadLineInForce(pty->pty.SlaveFd());
    EXPECT_EQ(running.speed, 9600u);
    EXPECT_FALSE(running.lineEditing) << "no echo, no line editing";
    EXPECT_FALSE(running.inputProcessing) << "no CR/LF mapping";
    pty->pty.Send("ab\r");
  }
  QTest::qWait(500);
  EXPECT_GE(ticks, 10) << "the window's timers ran while the verdict was held back";
  EXPECT_TRUE(Port().Opening());
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_TRUE(ErrorRecorder::Messages().isEmpty());
  EXPECT_TRUE(line->DeviceGot().isEmpty()) << "nothing went to the device, no echo either";

  line->Give(false);
  ASSERT_TRUE(Settles());
  EXPECT_TRUE(Port().Active());
  EXPECT_TRUE(ErrorRecorder::Messages().isEmpty()) << ErrorRecorder::Last().toStdString();
  if (Pty() != nullptr) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 3; }, kDeadlineMs));
    EXPECT_EQ(shown.toHex(' '), "61 62 0d") << "the device's bytes as it sent them";
  }
}

// Held by another: the Open's box, the port closed, and a pseudo-terminal's
// line as it was before the click.
TEST_P(HeldBackOpen, AHeldDeviceGivesTheOpenBoxAndLeavesTheLineAsItWas) {
  const std::optional<LineInForce> before =
      Pty() != nullptr ? std::optional(ReadLineInForce(Pty()->pty.SlaveFd())) : std::nullopt;
  Click(window->Button1);
  ASSERT_TRUE(Port().Opening());
  line->Give(true);
  ASSERT_TRUE(Settles());
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{CantOpen()});
  EXPECT_FALSE(Port().Active());
  if (before) {
    EXPECT_EQ(ReadLineInForce(Pty()->pty.SlaveFd()), *before);
  }
  EXPECT_TRUE(line->DeviceGot().isEmpty());
}

// A setting that no line runs (4 data bits), or that a UART behind the
// line would run otherwise (5 data bits with 2 stop bits, 8 with 1.5), is
// refused by the click itself: nothing waits, nothing of the line changes.
TEST_P(HeldBackOpen, ASettingTheLineCannotRunGivesItsBoxFromTheClickItself) {
  const std::optional<LineInForce> before =
      Pty() != nullptr ? std::optional(ReadLineInForce(Pty()->pty.SlaveFd())) : std::nullopt;
  struct Frame {
    int data;
    int stop;
  };
  for (const Frame frame : {Frame{0, 0}, Frame{1, 2}, Frame{4, 1}}) {
    SCOPED_TRACE(std::to_string(frame.data) + "/" + std::to_string(frame.stop));
    ErrorRecorder::Clear();
    window->ComboBox2->setCurrentIndex(frame.data);
    window->ComboBox3->setCurrentIndex(frame.stop);
    Click(window->Button1);
    EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kDcb});
    EXPECT_FALSE(Port().Opening());
    EXPECT_FALSE(Port().Active());
    if (before) {
      EXPECT_EQ(ReadLineInForce(Pty()->pty.SlaveFd()), *before);
    }
  }
}

// A press while the verdict is held back meets a closed port: its box at
// once, and the byte is never sent, not even once the port opens.
TEST_P(HeldBackOpen, APressDuringTheWaitGetsTheClosedPortBoxAndSendsNothing) {
  Click(window->Button1);
  ASSERT_TRUE(Port().Opening());
  window->Memo4->setPlainText(QStringLiteral("41"));
  Click(window->Button9);
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kWriteRefused});
  line->Give(false);
  ASSERT_TRUE(Settles());
  ASSERT_TRUE(Port().Active());
  QTest::qWait(300);
  EXPECT_TRUE(line->DeviceGot().isEmpty());
  window->Memo4->setPlainText(QStringLiteral("42"));
  Click(window->Button9);
  QByteArray got;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        got += line->DeviceGot();
        return !got.isEmpty();
      },
      kDeadlineMs));
  EXPECT_EQ(got, "B") << "the press after the Open, alone";
}

// EXIT while the verdict is held back (for ever, here) ends the window at
// once: nothing waits for the look or the server.
TEST_P(HeldBackOpen, ExitDuringTheWaitEndsTheWindowAtOnce) {
  Click(window->Button1);
  ASSERT_TRUE(Port().Opening());
  QElapsedTimer clock;
  clock.start();
  Click(window->Button3);
  window.reset();  // the teardown that follows EXIT
  EXPECT_LT(clock.elapsed(), 1000) << "the wait would be endless";
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

// The device (the server) gone before the verdict: the Open's box, never
// the settings' one.
TEST_P(HeldBackOpen, ADeviceGoneDuringTheWaitGivesTheOpenBox) {
  Click(window->Button1);
  ASSERT_TRUE(Port().Opening());
  line->Vanish();
  line->Give(false);
  ASSERT_TRUE(Settles());
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{CantOpen()});
  EXPECT_FALSE(Port().Active());
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfLine, HeldBackOpen,
                         ::testing::Values(Kind::PseudoTerminal, Kind::NetworkPort), [](const auto& row) {
                           return std::string(row.param == Kind::PseudoTerminal ? "PseudoTerminal"
                                                                                : "NetworkPort");
                         });

// --- The waits that stay --------------------------------------------------------

// Two waits stay, each short and bounded: Open's for a look for other
// holders that answers at once (30 ms at most), and a press's for a line
// that sends fast (20 ms without progress, 0.5 s in all). Neither runs the
// event loop, so no timer, tick or handler can act on the port meanwhile.
TEST(WaitsThatStay, RunNoEventLoopSoNoTimerActsOnThePortMeanwhile) {
  PortLinks links;
  Pty device;
  links.Link(7, device.SlavePath());
  HeldBackLook look;
  TAfComPort port(QStringLiteral("AfComPort1"), nullptr, look.Lines());
  port.SetComNumber(7);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    try {
      if (port.Active()) port.WriteBytes("t");
    } catch (const Exception&) {
      // a full line: the tick's own failure
    }
  });
  timer.start(1);
  QTest::qWait(20);
  ASSERT_GT(ticks, 0);

  std::thread verdict([&] {
    std::this_thread::sleep_for(10ms);
    look.Give(false);
  });
  int before = ticks;
  port.OpenPort();
  verdict.join();
  EXPECT_EQ(ticks, before) << "no tick while Open waited for the verdict";
  ASSERT_TRUE(port.Active()) << "the verdict came within the wait";

  // The device takes nothing: the press fills the room and waits for the
  // line, then fails.
  device.StopOutput();
  QTest::qWait(20);
  before = ticks;
  const QByteArray press(3000, 'p');
  EXPECT_THROW(port.WriteBytes(std::string_view(press.constData(), 3000)), EAfComPortError);
  EXPECT_EQ(ticks, before) << "no tick while the press waited for the line";
  device.ResumeOutput();
}

// --- The same rules on every line ---------------------------------------------------

// A server that runs another speed than the one asked for is judged as a
// local driver's read-back is: 57600 for 56000 is 2.9 % off, beyond the 2 %
// every line keeps.
TEST(NetworkPortRules, ASpeedTheServerRunsOtherwiseIsRefused) {
  ErrorRecorder::Clear();
  NetworkPort port(Rfc2217Server::Behaviour{false, 57600});
  TfrmMain window;
  window.show();
  window.Edit1->setText(QStringLiteral("9"));
  window.ComboBox1->setCurrentIndex(10);  // "56000"
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kDcb});
  EXPECT_FALSE(window.AfComPort1->Active());

  // 57600 asked for is what it runs.
  ErrorRecorder::Clear();
  window.ComboBox1->setCurrentIndex(11);  // "57600"
  QTest::mouseClick(window.Button1, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window.AfComPort1->Opening(); }, kDeadlineMs));
  EXPECT_TRUE(window.AfComPort1->Active()) << ErrorRecorder::Last().toStdString();
  ErrorRecorder::Clear();
}

// The peak of the process's resident memory: reset, then read.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
long PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word)
    if (word == "VmHWM:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  return -1;
}

// A server that floods while it keeps its answers back costs no more than
// the same flood on an open port that the program reads as the window does
// (a 30 ms gather, then everything waiting): what it sends is held within
// the bound the component reads ahead by, and the rest waits in TCP. (Under
// AddressSanitizer freed blocks are kept a while, and ThreadSanitizer keeps
// a shadow of what is touched: the bound is wider there. Without the bound
// the flood costs hundreds of megabytes.)
TEST(NetworkPortRules, AServerThatFloodsWhileItKeepsItsAnswersIsHeldWithinTheBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr long kFewMiB = 32 * 1024;
#else
  constexpr long kFewMiB = 4 * 1024;
#endif
  ErrorRecorder::Clear();
  const auto peakDuring = [](bool answers) {
    NetworkPort port(Rfc2217Server::Behaviour{!answers, 0});
    TAfComPort component(QStringLiteral("AfComPort1"));
    component.SetComNumber(9);
    qint64 taken = 0;
    QTimer gather;
    gather.setSingleShot(true);
    gather.setInterval(30);
    QObject::connect(&gather, &QTimer::timeout, [&] { taken += component.ReadAvailable().size(); });
    component.OnDataRecived = [&](TAfComPort*, std::int32_t count) {
      if (count > 0 && !gather.isActive()) gather.start();
    };
    ResetPeakMemory();
    component.OpenPort();
    if (answers) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return component.Active(); }, kDeadlineMs));
    }
    port.server.Flood();
    QTest::qWait(3000);  // the flood goes on; an Open that waits, waits
    const long peak = PeakMemoryKb();
    EXPECT_EQ(component.Active(), answers);
    EXPECT_EQ(taken > 0, answers);
    EXPECT_GT(port.server.Flooded(), 0u);
    return peak;
  };
  const long open = peakDuring(true);
  const long waiting = peakDuring(false);
  std::printf(
      "[ figures  ] peak resident: %ld kB with the flood read on an open port, %ld kB while the answers "
      "wait\n",
      open, waiting);
  EXPECT_LT(waiting, open + kFewMiB) << "within a few MiB of the same flood after Open";
}

// A press larger than the room: a device that reads as fast as bytes come
// takes it whole, on every line; one that takes nothing gets the first 2048
// bytes and the write error at byte 2049, after the same short wait.
struct PressCase {
  const char* name;
  bool network;
  bool reads;
};

class PressLargerThanTheRoom : public WindowTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressLargerThanTheRoom, GoesWholeToAReaderAndStopsAtByte2049Otherwise) {
  const PressCase& c = GetParam();
  PortLinks links;
  Pty device;
  std::unique_ptr<Ser2net> server;
  if (c.network) {
    server = std::make_unique<Ser2net>(device.SlavePath());
    const QByteArray name = QFile::encodeName(links.Folder() + QStringLiteral("/COM9"));
    ASSERT_EQ(::symlink(server->Target().toUtf8().constData(), name.constData()), 0);
  } else {
    links.Link(9, device.SlavePath());
  }
  window->Edit1->setText(QStringLiteral("9"));
  ClickOpen();
  ASSERT_TRUE(window->AfComPort1->Active()) << ErrorRecorder::Last().toStdString();
  QByteArray press;
  for (int i = 0; i < 10000; ++i) press += static_cast<char>('A' + i % 26);
  if (!c.reads) {
    if (c.network)
      ::kill(server->ProcessId(), SIGSTOP);
    else
      device.StopOutput();
  }
  window->Memo3->setPlainText(QString::fromLatin1(press));
  QByteArray got;
  if (c.reads) {
    // The device reads as the press goes, from a thread of its own.
    std::atomic<bool> done{false};
    std::atomic<qsizetype> taken{0};
    std::thread reader([&] {
      char buffer[4096];
      while (!done) {
        const ssize_t n = ::read(device.DeviceFd(), buffer, sizeof buffer);
        if (n > 0) {
          got.append(buffer, n);
          taken += n;
        } else {
          std::this_thread::sleep_for(1ms);
        }
      }
    });
    Click(window->Button7);
    const bool all = QTest::qWaitFor([&] { return taken >= press.size(); }, kDeadlineMs);
    done = true;
    reader.join();
    EXPECT_TRUE(all) << got.size();
    EXPECT_EQ(got, press);
    EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    return;
  }
  if (c.network) {
    // What the connection's buffers hold goes first: the stop shows once
    // they are full.
    for (int i = 0; i < 2000 && ErrorRecorder::Count() == 0; ++i) Click(window->Button7);
    ::kill(server->ProcessId(), SIGCONT);
    EXPECT_EQ(ErrorRecorder::Messages().value(0), kWriteRefused) << "the same error";
    return;
  }
  Click(window->Button7);
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kWriteRefused});
  device.ResumeOutput();
  got = device.TakeAtLeast(2048);
  QTest::qWait(200);
  got += device.Take();
  EXPECT_EQ(got, press.left(2048)) << "the first 2048 bytes went, in order, and nothing after them";
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfLine, PressLargerThanTheRoom,
                         ::testing::Values(PressCase{"PseudoTerminalThatReads", false, true},
                                           PressCase{"PseudoTerminalThatTakesNothing", false, false},
                                           PressCase{"NetworkPortThatReads", true, true},
                                           PressCase{"NetworkPortThatTakesNothing", true, false}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
