// The serial component against pseudo-terminals reached through COM<n> links.
#include "port/af_com_port.h"

#include "common/errors.h"
#include "port/serial_line.h"
#include "tests/port/line_probe.h"
#include "tests/support/error_recorder.h"
#include "tests/support/pty_link.h"
#include "ui/error_road.h"

#include <QGuiApplication>
#include <QTest>

#include <cerrno>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int kDeadlineMs = 5000;
// Long enough for the 200 ms check to have looked twice: what has not
// happened by then is not going to.
constexpr int kQuietMs = 500;

QByteArray AllByteValues() {
  QByteArray bytes;
  for (int i = 0; i < 256; ++i) bytes.append(static_cast<char>(i));
  return bytes;
}

// What an operation raised: the class and the message.
struct Raised {
  enum Kind { Nothing, Core, Component, Other } kind = Nothing;
  std::string message;
};

template <class Operation>
Raised Catch(Operation&& operation) {
  try {
    operation();
  } catch (const EAfComPortCoreError& e) {
    return {Raised::Core, e.what()};
  } catch (const EAfComPortError& e) {
    return {Raised::Component, e.what()};
  } catch (const std::exception& e) {
    return {Raised::Other, e.what()};
  }
  return {};
}

class ComPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrorRecorder::Clear();
    links.Link(7, pty.SlavePath());
    port = std::make_unique<TAfComPort>(QStringLiteral("AfComPort1"));
    port->SetComNumber(7);
    port->OnDataRecived = [this](TAfComPort* sender, std::int32_t count) {
      EXPECT_EQ(sender, port.get());
      counts.push_back(count);
      if (readInHandler) received += sender->ReadAvailable();
    };
    port->OnDeviceLost = [this](TAfComPort* sender, const std::string& message) {
      EXPECT_EQ(sender, port.get());
      lost.push_back(message);
    };
  }
  void TearDown() override {
    port.reset();
    ErrorRecorder::Clear();
  }

  // Reads in the test until `count` bytes have come, the handler's included.
  QByteArray ReadUntil(qsizetype count) {
    (void)QTest::qWaitFor(
        [&] {
          received += port->ReadAvailable();
          return received.size() >= count;
        },
        kDeadlineMs);
    return received;
  }

  PortLinks links;
  Pty pty;
  std::unique_ptr<TAfComPort> port;
  std::vector<std::int32_t> counts;
  std::vector<std::string> lost;  // what OnDeviceLost reported
  QByteArray received;
  bool readInHandler = true;
};

TEST_F(ComPort, OpensByNumberCarriesBytesBothWaysAndCloses) {
  port->OpenPort();
  ASSERT_TRUE(port->Active());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer must come back";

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
    port->OpenPort();
    pty.Send(all);
    EXPECT_EQ(ReadUntil(all.size()), all);
    for (char c : all) port->WriteByte(static_cast<std::uint8_t>(c));
    EXPECT_EQ(pty.TakeAtLeast(all.size()), all);
    port->ClosePort();
  }
}

TEST_F(ComPort, OpeningAnOpenPortChangesNothingAndLosesNoWaitingByte) {
  readInHandler = false;
  port->OpenPort();
  pty.Send("waiting");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));

  EXPECT_EQ(Catch([&] { port->OpenPort(); }).kind, Raised::Nothing);
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(ReadUntil(7), "waiting");
}

TEST_F(ComPort, ANewNumberWhileOpenClosesTheFirstDeviceAndOpensTheOther) {
  Pty other;
  links.Link(8, other.SlavePath());
  readInHandler = false;
  port->OpenPort();
  pty.Send("old");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));

  port->SetComNumber(8);
  ASSERT_TRUE(port->Active());
  other.Send("new");
  EXPECT_EQ(ReadUntil(3), "new") << "bytes of the first device were discarded";
  port->WriteByte('x');
  EXPECT_EQ(other.TakeAtLeast(1), "x");

  // The first device is free again.
  TAfComPort second(QStringLiteral("AfComPort2"));
  second.SetComNumber(7);
  EXPECT_EQ(Catch([&] { second.OpenPort(); }).kind, Raised::Nothing);
  EXPECT_TRUE(second.Active());
}

TEST_F(ComPort, EveryStandardSpeedIsInForceWhileOpen) {
  for (int i = 0; i <= static_cast<int>(TAfBaudrate::br256000); ++i) {
    const auto rate = static_cast<TAfBaudrate>(i);
    SCOPED_TRACE(BaudRateValue(rate));
    port->SetBaudRate(rate);
    port->OpenPort();
    EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, static_cast<std::uint32_t>(BaudRateValue(rate)));
    port->ClosePort();
  }
}

// A pseudo-terminal always shows 8 data bits and no parity bit, whatever
// was asked; the stop bits and the kind of parity (odd, stick) it keeps.
struct FrameCase {
  const char* name;
  TAfDatabits dataBits;
  TAfStopbits stopBits;
  TAfParity parity;
  bool twoStop, odd, stick;
};

class FrameInForce : public ComPort, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameInForce, IsRawWithNoHandshake) {
  const FrameCase& c = GetParam();
  port->SetDatabits(c.dataBits);
  port->SetStopbits(c.stopBits);
  port->SetParity(c.parity);
  port->OpenPort();
  const LineInForce line = ReadLineInForce(pty.SlaveFd());
  EXPECT_EQ(line.twoStopBits, c.twoStop);
  EXPECT_EQ(line.oddParity, c.odd);
  EXPECT_EQ(line.stickParity, c.stick);
  EXPECT_FALSE(line.rtsCts);
  EXPECT_FALSE(line.inputProcessing) << "no parity check, marking, stripping, mapping or XON/XOFF";
  EXPECT_FALSE(line.outputProcessing);
  EXPECT_FALSE(line.lineEditing);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameInForce,
                         ::testing::Values(FrameCase{"EightNoneOne", TAfDatabits::db8, TAfStopbits::sbOne,
                                                     TAfParity::paNone, false, false, false},
                                           FrameCase{"SevenEvenTwo", TAfDatabits::db7, TAfStopbits::sbTwo,
                                                     TAfParity::paEven, true, false, false},
                                           FrameCase{"SixOddOne", TAfDatabits::db6, TAfStopbits::sbOne,
                                                     TAfParity::paOdd, false, true, false},
                                           FrameCase{"FiveMarkOne", TAfDatabits::db5, TAfStopbits::sbOne,
                                                     TAfParity::paMark, false, true, true},
                                           FrameCase{"EightSpaceTwo", TAfDatabits::db8, TAfStopbits::sbTwo,
                                                     TAfParity::paSpace, true, false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ComPort, ASpeedChangeWhileOpenIsInForceAtOnceAndLosesNoByte) {
  readInHandler = false;
  port->SetBaudRate(TAfBaudrate::br9600);
  port->OpenPort();
  pty.Send("before");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));

  port->SetBaudRate(TAfBaudrate::br57600);
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 57600u);
  pty.Send("after");
  EXPECT_EQ(ReadUntil(11), "beforeafter");
}

TEST_F(ComPort, ARefusedChangeWhileOpenKeepsThePortAndItsConfiguration) {
  port->SetStopbits(TAfStopbits::sbTwo);
  port->SetBaudRate(TAfBaudrate::br4800);
  port->OpenPort();
  const Raised raised = Catch([&] {
    port->SetBaudRate(TAfBaudrate::br9600);
    port->SetDatabits(TAfDatabits::db4);
  });
  EXPECT_EQ(raised.kind, Raised::Core);
  EXPECT_EQ(raised.message, "Error setting parameters from DCB");
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(port->Databits(), TAfDatabits::db8) << "the setting reads as what is in force";
  EXPECT_TRUE(ReadLineInForce(pty.SlaveFd()).twoStopBits);
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 9600u) << "the change before the refused one stays";

  EXPECT_EQ(Catch([&] { port->SetStopbits(TAfStopbits::sbOneAndHalf); }).message,
            "Error setting parameters from DCB");
  EXPECT_EQ(port->Stopbits(), TAfStopbits::sbTwo);
  EXPECT_TRUE(ReadLineInForce(pty.SlaveFd()).twoStopBits);
  pty.Send("still");
  EXPECT_EQ(ReadUntil(5), "still");
}

TEST_F(ComPort, CloseDiscardsUnreadAndUnsentBytes) {
  readInHandler = false;
  port->OpenPort();
  pty.Send("taken");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));
  pty.Send("queued");  // still with the system: the loop has not run
  pty.StopOutput();
  for (char c : QByteArray("unsent")) port->WriteByte(static_cast<std::uint8_t>(c));

  port->ClosePort();
  EXPECT_TRUE(port->ReadAvailable().isEmpty());
  pty.ResumeOutput();

  port->OpenPort();
  port->WriteByte('!');
  EXPECT_EQ(pty.TakeAtLeast(1), "!");
  pty.Send("fresh");
  EXPECT_EQ(ReadUntil(5), "fresh");
}

TEST_F(ComPort, NoDataEventAfterCloseNorAfterStopEvents) {
  readInHandler = false;
  int beforeClose = 0;
  port->OnBeforeClose = [&] { ++beforeClose; };

  port->OpenPort();
  pty.Send("late");
  port->ClosePort();  // before the event loop has seen the bytes
  EXPECT_EQ(beforeClose, 1);
  QTest::qWait(kQuietMs);
  EXPECT_TRUE(counts.empty());

  port->OpenPort();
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
  port->OpenPort();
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
  port->OpenPort();
  pty.Send("first");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 9; }, kDeadlineMs));
  EXPECT_EQ(received, "firstmore");
  EXPECT_EQ(deepest, 1);
}

TEST_F(ComPort, WaitingBytesAreToldAgainEveryTwoHundredMilliseconds) {
  readInHandler = false;
  port->OpenPort();
  pty.Send("abc");
  ASSERT_TRUE(QTest::qWaitFor([&] { return counts.size() >= 3; }, kDeadlineMs));
  for (std::int32_t count : counts) EXPECT_EQ(count, 3);
  port->ReadAvailable();
  const std::size_t seen = counts.size();
  QTest::qWait(kQuietMs);
  EXPECT_LE(counts.size(), seen + 1) << "nothing waits: the check stays silent";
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
  port->OpenPort();
  pty.Send("one");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorRecorder::Count() == 1; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Last(), "'x' is not a valid integer value.");
  pty.Send("two");
  ASSERT_TRUE(QTest::qWaitFor([&] { return received == "onetwo"; }, kDeadlineMs));
}

struct OpenFailure {
  const char* name;
  std::uint16_t number;
  // Prepares the case: links, another holder, settings.
  void (*arrange)(PortLinks& links, Pty& pty, TAfComPort& port, std::unique_ptr<TAfComPort>& holder);
  const char* message;
};

const OpenFailure kOpenFailures[] = {
    {"PortZero", 0, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM0)"},
    {"NumberNamingNoDevice", 500, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM500)"},
    {"HighestNumber", 65535, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM65535)"},
    {"LinkToAMissingDevice", 9,
     [](PortLinks& links, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {
       links.Link(9, QStringLiteral("/dev/pts/no-such-device"));
     },
     "Invalid port number (COM9)"},
    {"FixedNameOfAMissingUsbAdapter", 64, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM64)"},
    {"DeviceHeldByAnotherComponent", 8,
     [](PortLinks& links, Pty& pty, TAfComPort&, std::unique_ptr<TAfComPort>& holder) {
       links.Link(8, pty.SlavePath());  // another name of the device COM7 holds
       holder = std::make_unique<TAfComPort>(QStringLiteral("Holder"));
       holder->SetComNumber(7);
       holder->OpenPort();
     },
     "Can't open device COM8"},
    {"DeviceThatIsNoSerialPort", 9,
     [](PortLinks& links, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {
       links.Link(9, QStringLiteral("/dev/null"));
     },
     "Can't open device COM9"},
    {"FourDataBits", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       port.SetDatabits(TAfDatabits::db4);
     },
     "Error setting parameters from DCB"},
    {"OneAndAHalfStopBits", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       port.SetStopbits(TAfStopbits::sbOneAndHalf);
     },
     "Error setting parameters from DCB"},
    {"CustomSpeedOfZero", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       port.SetBaudRate(TAfBaudrate::brUser);
     },
     "Error setting parameters from DCB"},
};

class OpenFails : public ComPort, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, WithItsMessageLeavingThePortClosedAndUsable) {
  const OpenFailure& c = GetParam();
  if (c.number == 64 && QFile::exists(QStringLiteral("/dev/ttyUSB31")))
    GTEST_SKIP() << "/dev/ttyUSB31 exists here";
  std::unique_ptr<TAfComPort> holder;
  c.arrange(links, pty, *port, holder);
  port->SetComNumber(c.number);

  const Raised raised = Catch([&] { port->OpenPort(); });
  EXPECT_EQ(raised.kind, Raised::Core);
  EXPECT_EQ(raised.message, c.message);
  EXPECT_FALSE(port->Active());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer must come back";
  EXPECT_EQ(port->ComNumber(), c.number) << "settings written before the open keep their values";

  // Nothing of the failed attempt stays open: a good open follows.
  holder.reset();
  port->SetDatabits(TAfDatabits::db8);
  port->SetStopbits(TAfStopbits::sbOne);
  port->SetBaudRate(TAfBaudrate::br115200);
  port->SetComNumber(7);
  EXPECT_EQ(Catch([&] { port->OpenPort(); }).kind, Raised::Nothing);
  EXPECT_TRUE(port->Active());
  pty.Send("ok");
  EXPECT_EQ(ReadUntil(2), "ok");
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFails, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ComPort, WriteByteOnAClosedPortIsRefusedWithNoRoom) {
  const Raised raised = Catch([&] { port->WriteByte(0x41); });
  EXPECT_EQ(raised.kind, Raised::Component);
  EXPECT_EQ(raised.message, "Write data error [requested: 1, free: 0] - AfComPort1 ");
}

TEST_F(ComPort, AStalledLineFillsTheBufferAndWhatWasQueuedStillGoesOut) {
  port->OpenPort();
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
  port->OpenPort();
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

TEST_F(ComPort, AVanishedDeviceClosesThePortAndIsToldOnce) {
  port->OpenPort();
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
  EXPECT_EQ(Catch([&] { port->OpenPort(); }).kind, Raised::Nothing);
  back.Send("again");
  EXPECT_EQ(ReadUntil(9), "lastagain");
}

// A write the system refuses, on a device that is still there.
ssize_t RefusedWrite(int, const void*, std::size_t) {
  errno = EIO;
  return -1;
}

TEST_F(ComPort, AByteTheSystemRefusesRaisesTheWriteErrorAndIsNotSentLater) {
  port->OpenPort();
  ssize_t (*const systemWrite)(int, const void*, std::size_t) = SerialLine::SystemWrite;
  SerialLine::SystemWrite = RefusedWrite;
  const Raised raised = Catch([&] { port->WriteByte('x'); });
  SerialLine::SystemWrite = systemWrite;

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
  port->OpenPort();
  pty.Vanish();
  // Before the event loop has noticed the hang-up.
  const Raised raised = Catch([&] { port->WriteByte('x'); });
  EXPECT_EQ(raised.kind, Raised::Component);
  EXPECT_EQ(raised.message, "Device COM7 is no longer available - AfComPort1 ");
  EXPECT_FALSE(port->Active());
  QTest::qWait(kQuietMs);
  EXPECT_TRUE(lost.empty()) << "the call's error is the one report";
  EXPECT_EQ(Catch([&] { port->WriteByte('x'); }).message, "Write data error [requested: 1, free: 0] - AfComPort1 ");
}

TEST_F(ComPort, AVanishedDeviceDuringTeardownClosesWithoutAWord) {
  port->OpenPort();
  port->StopEvents();
  pty.Vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !port->Active(); }, kDeadlineMs));
  EXPECT_TRUE(lost.empty());
}

TEST_F(ComPort, ReleasingTheComponentClosesThePort) {
  port->OpenPort();
  port.reset();
  TAfComPort next(QStringLiteral("AfComPort2"));
  next.SetComNumber(7);
  EXPECT_EQ(Catch([&] { next.OpenPort(); }).kind, Raised::Nothing);
}

TEST_F(ComPort, SettersFollowTheirRules) {
  port->SetBaudRate(TAfBaudrate::brUser);
  port->SetUserBaudRate(31250);
  port->SetBaudRate(TAfBaudrate::br9600);
  EXPECT_EQ(port->UserBaudRate(), 0) << "a standard speed clears the custom one";
  port->SetUserBaudRate(31250);
  EXPECT_EQ(port->BaudRate(), TAfBaudrate::brUser) << "a custom speed selects itself";

  port->OpenPort();
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 31250u) << "custom speeds work too";
  for (auto set : {+[](TAfComPort& p) { p.SetInBufSize(p.InBufSize() + 1); },
                   +[](TAfComPort& p) { p.SetOutBufSize(p.OutBufSize() + 1); }}) {
    const Raised raised = Catch([&] { set(*port); });
    EXPECT_EQ(raised.kind, Raised::Component);
    EXPECT_EQ(raised.message, "Port is not closed - AfComPort1 ");
  }
  // The same value is no change, so no refusal; and DTR/RTS on a device
  // without those lines are no error.
  EXPECT_EQ(Catch([&] {
              port->SetInBufSize(port->InBufSize());
              port->SetOutBufSize(port->OutBufSize());
              port->SetDTR(false);
              port->SetRTS(false);
              port->SetDTR(true);
              port->SetRTS(true);
            }).kind,
            Raised::Nothing);
  EXPECT_TRUE(port->Active());
  port->ClosePort();
  port->SetOutBufSize(16);
  EXPECT_EQ(port->OutBufSize(), 16) << "closed: stored";
}

}  // namespace
