// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The serial component's settings against pseudo-terminals: what opening
// puts in force, changes while open, every way an open fails, the setters.
#include "tests/port/com_port_fixture.h"
#include "tests/port/line_probe.h"

namespace {

using namespace com_port_test;

// A second open on an open port must do nothing at all. Closing discards unread bytes, so an open
// that quietly closed and reopened the device would lose "waiting" and fail the last check.
TEST_F(ComPort, OpeningAnOpenPortChangesNothingAndLosesNoWaitingByte) {
  readInHandler = false;
  OpenSettled();
  pty.Send("waiting");
  // The event shows that bytes have reached the port before the second open. Since the handler
  // does not read, they are still there to be lost if that open disturbs anything.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));

  EXPECT_EQ(Catch([&] { OpenSettled(); }).kind, Raised::Nothing);
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(ReadUntil(7), "waiting");
}

// A port that is open when its number changes moves to the new device within the setter call, with
// no further open needed.
TEST_F(ComPort, ANewNumberWhileOpenClosesTheFirstDeviceAndOpensTheOther) {
  Pty other;
  links.Link(8, other.SlavePath());
  readInHandler = false;
  OpenSettled();
  pty.Send("old");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));

  port->SetComNumber(8);
  ASSERT_TRUE(port->Active());
  other.Send("new");
  // Had the unread "old" been carried over to the new device, these first three bytes would be
  // "old" instead of "new".
  EXPECT_EQ(ReadUntil(3), "new") << "bytes of the first device were discarded";
  port->WriteByte('x');
  EXPECT_EQ(other.TakeAtLeast(1), "x");

  // The first device is free again.
  TAfComPort second(QStringLiteral("AfComPort2"));
  // A device held by one component cannot be opened by another, so this second component can open
  // COM7 only if the move to COM8 really released it.
  second.SetComNumber(7);
  EXPECT_EQ(Catch([&] { second.OpenPort(); }).kind, Raised::Nothing);
  EXPECT_TRUE(second.Active());
}

// Each speed goes through a full open, because the port is closed again at the end of every round.
// Without that close, the later speeds would test a change on an open port, which has its own test
// below.
TEST_F(ComPort, EveryStandardSpeedIsInForceWhileOpen) {
  for (const ListEntry<TAfBaudrate>& entry : kBaudRates) {
    const TAfBaudrate rate = entry.value;
    SCOPED_TRACE(BaudRateValue(rate));
    port->SetBaudRate(rate);
    OpenSettled();
    EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, static_cast<std::uint32_t>(BaudRateValue(rate)));
    port->ClosePort();
  }
}

// One frame to ask for and the line flags expected from it. Data bits are set but not compared,
// since a pseudo-terminal shows 8 whatever was asked. The name becomes part of the test's name, so
// it must be unique and hold only characters the test framework accepts.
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
  // The port is still closed here, so the three setters only store their values. The combination
  // is judged as a whole when the port opens, and the order of the setters does not matter.
  port->SetDatabits(c.dataBits);
  port->SetStopbits(c.stopBits);
  port->SetParity(c.parity);
  OpenSettled();
  // Line settings belong to the device, not to a descriptor, so the test's own descriptor shows
  // what the component has set through its own.
  const LineInForce line = ReadLineInForce(pty.SlaveFd());
  EXPECT_EQ(line.twoStopBits, c.twoStop);
  EXPECT_EQ(line.oddParity, c.odd);
  EXPECT_EQ(line.stickParity, c.stick);
  EXPECT_FALSE(line.rtsCts);
  EXPECT_FALSE(line.inputProcessing) << "no parity check, marking, stripping, mapping or XON/XOFF";
  EXPECT_FALSE(line.outputProcessing);
  EXPECT_FALSE(line.lineEditing);
}

// Mark parity shows as stick with odd, space parity as stick without odd. One and a half stop bits
// share the two-stop-bits flag, so FiveNoneOneAndAHalf expects twoStop to be true.
INSTANTIATE_TEST_SUITE_P(Frames, FrameInForce,
                         ::testing::Values(FrameCase{"EightNoneOne", TAfDatabits::db8, TAfStopbits::sbOne,
                                                     TAfParity::paNone, false, false, false},
                                           FrameCase{"SevenEvenTwo", TAfDatabits::db7, TAfStopbits::sbTwo,
                                                     TAfParity::paEven, true, false, false},
                                           FrameCase{"SixOddOne", TAfDatabits::db6, TAfStopbits::sbOne,
                                                     TAfParity::paOdd, false, true, false},
                                           FrameCase{"FiveMarkOne", TAfDatabits::db5, TAfStopbits::sbOne,
                                                     TAfParity::paMark, false, true, true},
                                           FrameCase{"FiveNoneOneAndAHalf", TAfDatabits::db5,
                                                     TAfStopbits::sbOneAndHalf, TAfParity::paNone, true,
                                                     false, false},
                                           FrameCase{"EightSpaceTwo", TAfDatabits::db8, TAfStopbits::sbTwo,
                                                     TAfParity::paSpace, true, false, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ComPort, ASpeedChangeWhileOpenIsInForceAtOnceAndLosesNoByte) {
  readInHandler = false;
  port->SetBaudRate(TAfBaudrate::br9600);
  OpenSettled();
  pty.Send("before");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !counts.empty(); }, kDeadlineMs));

  port->SetBaudRate(TAfBaudrate::br57600);
  EXPECT_TRUE(port->Active());
  // No event loop runs between the setter and this check, so the speed must be in force when the
  // setter returns.
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 57600u);
  pty.Send("after");
  // Six bytes sent at the old speed and five at the new make 11; losing the unread "before" would
  // leave the count short.
  EXPECT_EQ(ReadUntil(11), "beforeafter");
}

// On an open port each setter is a change of its own: it is applied or refused at once, and a
// refusal undoes only itself.
TEST_F(ComPort, ARefusedChangeWhileOpenKeepsThePortAndItsConfiguration) {
  port->SetStopbits(TAfStopbits::sbTwo);
  port->SetBaudRate(TAfBaudrate::br4800);
  OpenSettled();
  const Raised raised = Catch([&] {
    // This change is accepted before the next one raises, so the speed goes from 4800 to 9600 and
    // stays there.
    port->SetBaudRate(TAfBaudrate::br9600);
    port->SetDatabits(TAfDatabits::db4);
  });
  EXPECT_EQ(raised.kind, Raised::Core);
  EXPECT_EQ(raised.message, "Error setting parameters from DCB");
  EXPECT_TRUE(port->Active());
  EXPECT_EQ(port->Databits(), TAfDatabits::db8) << "the setting reads as what is in force";
  EXPECT_TRUE(ReadLineInForce(pty.SlaveFd()).twoStopBits);
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 9600u) << "the change before the refused one stays";

  // One and a half stop bits are accepted with five data bits but not with the eight in force
  // here, so the two stop bits remain.
  EXPECT_EQ(Catch([&] { port->SetStopbits(TAfStopbits::sbOneAndHalf); }).message,
            "Error setting parameters from DCB");
  EXPECT_EQ(port->Stopbits(), TAfStopbits::sbTwo);
  EXPECT_TRUE(ReadLineInForce(pty.SlaveFd()).twoStopBits);
  pty.Send("still");
  EXPECT_EQ(ReadUntil(5), "still");
}

// One way for an open to fail. The arrange step is a plain function pointer, so its lambdas
// capture nothing and get all they touch as arguments.
struct OpenFailure {
  const char* name;
  std::uint16_t number;
  // Prepares the case: links, another holder, settings.
  void (*arrange)(PortLinks& links, Pty& pty, TAfComPort& port, std::unique_ptr<TAfComPort>& holder);
  const char* message;
};

// The message depends on how far the open gets: no device behind the number, a device that cannot
// be taken as a serial port, or a device that refuses the settings.
const OpenFailure kOpenFailures[] = {
    {"PortZero", 0, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM0)"},
    {"NumberNamingNoDevice", 500, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM500)"},
    {"HighestNumber", 65535, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM65535)"},
    {"LinkToAMissingDevice", 9,
     [](PortLinks& links, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {
       // A link whose target is missing counts as no device, so it gives the same message as a
       // number without a link.
       links.Link(9, QStringLiteral("/dev/pts/no-such-device"));
     },
     "Invalid port number (COM9)"},
    {"FixedNameOfAMissingUsbAdapter", 64, [](PortLinks&, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {},
     "Invalid port number (COM64)"},
    {"DeviceHeldByAnotherComponent", 8,
     [](PortLinks& links, Pty& pty, TAfComPort&, std::unique_ptr<TAfComPort>& holder) {
       links.Link(8, pty.SlavePath());  // another name of the device COM7 holds
       // The holder is handed back to the test because it has to stay open during the attempt;
       // destroying it here would free the device. The clash is over the device, although the two
       // numbers differ.
       holder = std::make_unique<TAfComPort>(QStringLiteral("Holder"));
       holder->SetComNumber(7);
       holder->OpenPort();
     },
     "Can't open device COM8"},
    {"DeviceThatIsNoSerialPort", 9,
     [](PortLinks& links, Pty&, TAfComPort&, std::unique_ptr<TAfComPort>&) {
       // This device exists and can be opened, but it is not a terminal and takes no line
       // settings.
       links.Link(9, QStringLiteral("/dev/null"));
     },
     "Can't open device COM9"},
    {"FourDataBits", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       // Storing four data bits on a closed port raises nothing; the refusal comes with the open.
       port.SetDatabits(TAfDatabits::db4);
     },
     "Error setting parameters from DCB"},
    {"TwoStopBitsWithFiveDataBits", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       port.SetDatabits(TAfDatabits::db5);
       port.SetStopbits(TAfStopbits::sbTwo);
     },
     "Error setting parameters from DCB"},
    {"OneAndAHalfStopBitsWithEightDataBits", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       port.SetStopbits(TAfStopbits::sbOneAndHalf);
     },
     "Error setting parameters from DCB"},
    {"CustomSpeedOfZero", 7,
     [](PortLinks&, Pty&, TAfComPort& port, std::unique_ptr<TAfComPort>&) {
       // Custom speed is selected but no value is given, so the open is asked for a speed of 0.
       port.SetBaudRate(TAfBaudrate::brUser);
     },
     "Error setting parameters from DCB"},
};

class OpenFails : public ComPort, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(OpenFails, WithItsMessageLeavingThePortClosedAndUsable) {
  const OpenFailure& c = GetParam();
  // COM64 stands for this fixed device name even without a link. With such an adapter plugged in,
  // the open might succeed on real hardware, so the row is skipped before anything is opened.
  if (c.number == 64 && QFile::exists(QStringLiteral("/dev/ttyUSB31")))
    GTEST_SKIP() << "/dev/ttyUSB31 exists here";
  std::unique_ptr<TAfComPort> holder;
  c.arrange(links, pty, *port, holder);
  port->SetComNumber(c.number);

  const Raised raised = Catch([&] { OpenSettled(); });
  EXPECT_EQ(raised.kind, Raised::Core);
  EXPECT_EQ(raised.message, c.message);
  EXPECT_FALSE(port->Active());
  EXPECT_EQ(port->ComNumber(), c.number) << "settings written before the open keep their values";

  // Nothing of the failed attempt stays open: a good open follows.
  holder.reset();
  // Whatever a row spoiled is put back, so the same component can open COM7. The holder has to be
  // gone by now, since in its row it holds that very device.
  port->SetDatabits(TAfDatabits::db8);
  port->SetStopbits(TAfStopbits::sbOne);
  port->SetBaudRate(TAfBaudrate::br115200);
  port->SetComNumber(7);
  EXPECT_EQ(Catch([&] { OpenSettled(); }).kind, Raised::Nothing);
  EXPECT_TRUE(port->Active());
  pty.Send("ok");
  EXPECT_EQ(ReadUntil(2), "ok");
}

INSTANTIATE_TEST_SUITE_P(Rows, OpenFails, ::testing::ValuesIn(kOpenFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// Destroying the component without closing it first must still free the device, or the next one
// could not open COM7.
TEST_F(ComPort, ReleasingTheComponentClosesThePort) {
  OpenSettled();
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

  OpenSettled();
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 31250u) << "custom speeds work too";
  // The unary plus turns both lambdas into the same function pointer type, which the list needs to
  // be looped over. Each asks for a size one above the current one, so it is a real change.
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
              // Both lines are set low and then high, so at least one of the calls is a real
              // change whatever state they started in.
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
