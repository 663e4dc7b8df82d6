// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// "Open" and "Close" through the real window: typing the number, choosing
// the settings, clicking, and reading the error box.
#include "port/af_com_port.h"
#include "tests/port/line_probe.h"
#include "tests/support/open_settles.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

namespace {

// Upper bound for waits on something that must happen. qWaitFor runs the event loop and returns as
// soon as its condition holds, so a passing test rarely spends this time.
constexpr int kDeadlineMs = 5000;
// Length of the waits that show nothing more happens. These run in full, because an absence has no
// condition to wait for.
constexpr int kQuietMs = 500;

// The test plays the device on a pseudo-terminal linked as COM7 and the user at the window.
// Results are read from three sides: the recorded error boxes, the port component's properties,
// and the settings in force on the terminal's slave descriptor. The recorder is not cleared within
// a test, so its counts add up over successive clicks.
class OpenClose : public WindowTest {
 protected:
  // The link is made before the base set-up runs, so COM7 already leads to the pseudo-terminal by
  // then.
  void SetUp() override {
    links.Link(7, pty.SlavePath());
    WindowTest::SetUp();
  }

  // Key clicks insert into whatever the edit holds, so it is cleared first; otherwise a second
  // Open in one test would join its number to the first. Empty text sends no key and leaves the
  // edit empty, which the "Empty" row relies on.
  void TypePortNumber(const QString& text) {
    window->Edit1->clear();
    QTest::keyClicks(window->Edit1, text);
  }
  void Open(const QString& text) {
    TypePortNumber(text);
    ClickOpen();
  }
  // Goes through the window on each call, so it must not be used after window.reset().
  TAfComPort& Port() { return *window->AfComPort1; }
  // Everything the receive views have shown, line breaks left out.
  QString Shown() { return window->Memo1->toPlainText().remove(QLatin1Char('\n')); }

  PortLinks links;
  Pty pty;
};

// One text that must not open the port, with the single box it gives and the two numbers left
// behind. PortNo keeps the full 32-bit value while ComNumber keeps its low 16 bits: 65543 is 65536
// + 7 and gives 7, and -1 gives 65535. Text that does not convert reaches neither number, so those
// rows expect the values from before the click, 0 and 12.
struct TypedFailure {
  const char* name;
  const char* typed;
  const char* box;
  std::int32_t portNo;  // PortNo afterwards; the conversion fails: unchanged 0
  std::uint16_t comNumber;
};

const TypedFailure kTypedFailures[] = {
    {"Empty", "", "'' is not a valid integer value.", 0, 12},
    {"Letters", "abc", "'abc' is not a valid integer value.", 0, 12},
    {"BlankAfterTheNumber", "7 ", "'7 ' is not a valid integer value.", 0, 12},
    {"Zero", "0", "Invalid port number (COM0)", 0, 0},
    {"MinusOneAsksForTheHighestNumber", "-1", "Invalid port number (COM65535)", -1, 65535},
    {"LowSixteenBitsOnly", "65543", "Can't open device COM7.", 65543, 7},
};

class TypedPortNumber : public OpenClose, public ::testing::WithParamInterface<TypedFailure> {};

TEST_P(TypedPortNumber, FailsWithItsBoxAndLeavesThePortClosed) {
  const TypedFailure& c = GetParam();
  // COM7 held elsewhere, so that a click that does reach it fails as busy.
  TAfComPort holder(QStringLiteral("Holder"));
  holder.SetComNumber(7);
  holder.OpenPort();
  // An open may still be pending when OpenPort returns, so the test waits for it to settle before
  // checking that COM7 is held. If it were free, the 65543 row would open it and show no box.
  ASSERT_TRUE(OpenSettles(holder));
  ASSERT_TRUE(holder.Active());

  Open(QString::fromLatin1(c.typed));
  // Comparing the whole list also catches a second box for the same click.
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{QString::fromLatin1(c.box)});
  EXPECT_FALSE(Port().Active());
  EXPECT_EQ(TfrmMainProbe::PortNo(*window), c.portNo);
  EXPECT_EQ(Port().ComNumber(), c.comNumber);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer must come back";
}

INSTANTIATE_TEST_SUITE_P(Typed, TypedPortNumber, ::testing::ValuesIn(kTypedFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OpenClose, OpenWithTheStartSettingsThenClose) {
  Open(QStringLiteral("7"));
  ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  ASSERT_TRUE(Port().Active());
  EXPECT_EQ(TfrmMainProbe::PortNo(*window), 7);
  // Read from the terminal itself, so this checks what the line runs and not what the component
  // reports about itself.
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 115200u);
  EXPECT_FALSE(ReadLineInForce(pty.SlaveFd()).twoStopBits);
  EXPECT_EQ(Port().Databits(), TAfDatabits::db8);
  EXPECT_EQ(Port().Parity(), TAfParity::paNone);
  EXPECT_EQ(Port().InBufSize(), 102400);
  EXPECT_EQ(Port().OutBufSize(), 2048);
  EXPECT_EQ(Port().XOnChar(), 17);
  EXPECT_EQ(Port().XOffChar(), 19);

  pty.Send("hi");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == QStringLiteral("hi"); }, kDeadlineMs));

  Click(window->Button2);
  EXPECT_FALSE(Port().Active());
  Click(window->Button2);  // closed: nothing happens
  EXPECT_EQ(ErrorRecorder::Count(), 0);
  // Hex and "$" forms convert too.
  Open(QStringLiteral("$7"));
  EXPECT_TRUE(Port().Active());
}

TEST_F(OpenClose, ThePointerIsBusyWhileAnotherNumberReopensThePort) {
  Pty other;
  links.Link(8, other.SlavePath());
  Open(QStringLiteral("7"));
  ASSERT_TRUE(Port().Active());
  // The old port closes inside the click, before the new one opens.
  std::optional<Qt::CursorShape> whileClosing;
  // Kept so that the replacement can call it: the window's own work before a close must still run.
  const std::function<void()> beforeClose = Port().OnBeforeClose;
  Port().OnBeforeClose = [&] {
    if (const QCursor* cursor = QGuiApplication::overrideCursor()) whileClosing = cursor->shape();
    beforeClose();
  };
  Open(QStringLiteral("8"));
  ASSERT_TRUE(Port().Active());
  // The optional stays empty if the handler did not run or no override cursor was set, and an
  // empty optional does not equal WaitCursor, so both cases fail here.
  EXPECT_EQ(whileClosing, Qt::WaitCursor);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer must come back";
}

// A row pairs list positions with the settings they must produce. Data bits run from index 1 for
// five to index 4 for eight, and stop-bits index 2 means two.
struct Choice {
  const char* name;
  int baud, dataBits, stopBits, parity;  // list indexes
  std::uint32_t speed;
  TAfDatabits expectedDataBits;
  bool twoStop;
  TAfParity expectedParity;
};

// Data-bits index 0 (four bits) and stop-bits index 1 (1.5) have no row here because Open refuses
// them with eight or fewer usable combinations; FourDataBitsFailAndAGoodOpenFollows covers those
// refusals.
const Choice kChoices[] = {
    {"SlowestSevenEvenTwo", 0, 3, 2, 2, 110, TAfDatabits::db7, true, TAfParity::paEven},
    {"NineSixFiveMarkOne", 6, 1, 0, 3, 9600, TAfDatabits::db5, false, TAfParity::paMark},
    {"OddSpeedSixOdd", 7, 2, 0, 1, 14400, TAfDatabits::db6, false, TAfParity::paOdd},
    {"FastestEightSpaceTwo", 14, 4, 2, 4, 256000, TAfDatabits::db8, true, TAfParity::paSpace},
};

class ChosenSettings : public OpenClose, public ::testing::WithParamInterface<Choice> {};

TEST_P(ChosenSettings, AreInForceAfterOpen) {
  const Choice& c = GetParam();
  window->ComboBox1->setCurrentIndex(c.baud);
  window->ComboBox2->setCurrentIndex(c.dataBits);
  window->ComboBox3->setCurrentIndex(c.stopBits);
  window->ComboBox4->setCurrentIndex(c.parity);
  Open(QStringLiteral("7"));
  ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  ASSERT_TRUE(Port().Active());
  // Speed and stop bits come from the terminal, data bits and parity from the component: a Linux
  // pseudo-terminal forces its own line to eight bits without parity, so those two choices cannot
  // be read back from it.
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, c.speed);
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).twoStopBits, c.twoStop);
  EXPECT_EQ(Port().Databits(), c.expectedDataBits);
  EXPECT_EQ(Port().Parity(), c.expectedParity);
}

INSTANTIATE_TEST_SUITE_P(Lists, ChosenSettings, ::testing::ValuesIn(kChoices),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(OpenClose, AListWhoseTextNamesNoEntryLeavesItsSetting) {
  // A speed other than the starting 115200, so that a setting left alone can be told from one that
  // fell back to the start value.
  window->ComboBox1->setCurrentIndex(6);  // 9600
  Open(QStringLiteral("7"));
  Click(window->Button2);
  window->ComboBox1->setEditText(QStringLiteral("12345"));
  window->ComboBox4->setEditText(QStringLiteral("odd"));  // names "Odd", as completion would
  Open(QStringLiteral("7"));
  ASSERT_TRUE(Port().Active());
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 9600u);
  EXPECT_EQ(Port().Parity(), TAfParity::paOdd);
}

TEST_F(OpenClose, FourDataBitsFailAndAGoodOpenFollows) {
  // Index 0 is four data bits. The number typed for this first attempt stays in the edit, so the
  // later attempts need just a click.
  window->ComboBox2->setCurrentIndex(0);
  Open(QStringLiteral("7"));
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{QStringLiteral("Error setting parameters from DCB.")});
  EXPECT_FALSE(Port().Active());

  window->ComboBox3->setCurrentIndex(1);  // 1.5 stop bits: no better
  window->ComboBox2->setCurrentIndex(4);
  ClickOpen();
  EXPECT_EQ(ErrorRecorder::Count(), 2);
  EXPECT_EQ(ErrorRecorder::Last(), QStringLiteral("Error setting parameters from DCB."));
  EXPECT_FALSE(Port().Active());

  // One stop bit with eight data bits can run. The count staying at 2 shows that this click added
  // no box and that the two failures left nothing behind that blocks an open.
  window->ComboBox3->setCurrentIndex(0);
  ClickOpen();
  EXPECT_EQ(ErrorRecorder::Count(), 2);
  EXPECT_TRUE(Port().Active());
}

TEST_F(OpenClose, OpenAgainWhileOpenAppliesANewSpeedWithoutLosingBytes) {
  Open(QStringLiteral("7"));
  pty.Send("one");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown() == QStringLiteral("one"); }, kDeadlineMs));
  window->ComboBox1->setCurrentIndex(11);  // 57600
  // Not waited for, so these bytes may still be on their way when the click changes the speed.
  pty.Send("two");
  ClickOpen();
  EXPECT_TRUE(Port().Active());
  EXPECT_EQ(ReadLineInForce(pty.SlaveFd()).speed, 57600u);
  pty.Send("three");
  // The text must match exactly, so a byte lost, repeated or out of order around the change fails
  // the test.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == QStringLiteral("onetwothree"); }, kDeadlineMs))
      << Shown().toStdString();
  EXPECT_EQ(ErrorRecorder::Count(), 0);
}

TEST_F(OpenClose, AnotherNumberWhileOpenMovesToTheOtherDevice) {
  Pty other;
  links.Link(8, other.SlavePath());
  Open(QStringLiteral("7"));
  Open(QStringLiteral("8"));
  ASSERT_TRUE(Port().Active());
  other.Send("eight");
  EXPECT_TRUE(QTest::qWaitFor([&] { return Shown() == QStringLiteral("eight"); }, kDeadlineMs));
  // A device held by one component cannot be opened by another, so a second component opening COM7
  // proves that the move to COM8 let it go.
  TAfComPort seven(QStringLiteral("Seven"));
  seven.SetComNumber(7);
  seven.OpenPort();
  ASSERT_TRUE(OpenSettles(seven));
  EXPECT_TRUE(seven.Active()) << "the first device was released";
}

TEST_F(OpenClose, AVanishedDeviceShowsOneBoxAndOpenWorksOnceItIsBack) {
  Open(QStringLiteral("7"));
  ASSERT_TRUE(Port().Active());
  pty.Vanish();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Port().Active(); }, kDeadlineMs));
  // The port is already closed here; the extra wait gives a repeated box time to appear before the
  // list is compared.
  QTest::qWait(kQuietMs);
  EXPECT_EQ(ErrorRecorder::Messages(),
            QStringList{QStringLiteral("Device COM7 is no longer available - AfComPort1 ")});

  Pty back;
  // A new terminal takes over the same number, so the click reopens COM7 with the text still in
  // the edit.
  links.Link(7, back.SlavePath());
  ClickOpen();
  EXPECT_TRUE(Port().Active());
  // Still the one box from the loss: the reopen added none.
  EXPECT_EQ(ErrorRecorder::Count(), 1);
}

TEST_F(OpenClose, TeardownWhileDataFlowsHandlesNoEventAndReleasesThePort) {
  Open(QStringLiteral("7"));
  ASSERT_TRUE(Port().Active());
  int events = 0;
  // Counted beside the window's own handler, which stays in place.
  auto handler = Port().OnDataRecived;
  // The handler is captured by value because this assignment replaces the member it was copied
  // from.
  Port().OnDataRecived = [&events, handler](TAfComPort* sender, std::int32_t count) {
    ++events;
    handler(sender, count);
  };
  pty.Send("flowing");
  // One event must arrive first; otherwise an unchanged count after the teardown would prove
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return events > 0; }, kDeadlineMs));
  pty.Send("more");
  // Taken right after the send, with no event loop run by the test in between, so "more" can still
  // be undelivered when the window goes. The later comparison also covers events raised during the
  // destruction itself.
  const int before = events;
  window.reset();
  pty.Send("after");
  QTest::qWait(kQuietMs);
  EXPECT_EQ(events, before);
  EXPECT_EQ(ErrorRecorder::Count(), 0);

  TAfComPort next(QStringLiteral("Next"));
  next.SetComNumber(7);
  next.OpenPort();
  ASSERT_TRUE(OpenSettles(next));
  EXPECT_TRUE(next.Active()) << "the window's port was closed";
}

}  // namespace
