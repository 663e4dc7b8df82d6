// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Periodic sending through the real window: the start and stop presses, the
// controls they lock, the ticks as the device sees them on a pseudo-terminal,
// the try limit, and what bad numbers and failing ticks do. It is long because
// each of those needs the real window, a device and the timers together, and
// they share one fixture; the state table alone covers nine press sequences.
#include "port/af_com_port.h"
#include "tests/send/bytes_print.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"
#include "ui/timer.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <ostream>
#include <string>
#include <vector>

namespace {

// The tests press buttons and edit fields, let the event loop run the timers, and compare the
// outcome from several sides: the state of the controls, the number of handler runs, the bytes at
// the far end of the pseudo-terminal and the recorded error messages. Periodic wraps the tick
// handlers and opens the port before a test body starts, and the table-driven fixtures build on
// it. Something expected is polled for up to a deadline; something that must not happen is given a
// fixed time to show itself.
constexpr std::uint16_t kPort = 43;
constexpr int kDeadlineMs = 3000;
// At a period of 20 ms this spans seven periods.
constexpr int kQuietMs = 150;  // many short periods: a tick that should not come would
// Compared as a whole, so the blank at the end counts. It must stay above kFailing, which copies
// it during static initialisation in the order of definition.
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");

// The controls and fields that the two modes change.
struct Controls {
  bool button7;
  bool button9;
  bool button11;
  std::string caption11;
  bool button12;
  std::string caption12;
  bool button2;
  bool timer2;
  bool timer3;
  // The window's own mode flags, compared beside the timers' enabled state so that a mode cannot
  // count as stopped while only one of the two has changed.
  int asciiTimerOn;
  int hexTimerOn;

  bool operator==(const Controls&) const = default;
};

void PrintTo(const Controls& c, std::ostream* os) {
  *os << "Button7 " << c.button7 << ", Button9 " << c.button9 << ", Button11 " << c.button11 << " \""
      << c.caption11 << "\", Button12 " << c.button12 << " \"" << c.caption12 << "\", Button2 " << c.button2
      << ", Timer2 " << c.timer2 << ", Timer3 " << c.timer3 << ", AsciiTimerOn " << c.asciiTimerOn
      << ", HexTimerOn " << c.hexTimerOn;
}

// The values go by position, in the order of the fields of Controls; two swapped bools would still
// compile. The tables point at these three states instead of repeating them.
const Controls kIdle{true, true, true, "Timer Run", true, "Timer Run", true, false, false, 0, 0};
const Controls kAsciiRunning{false, false, true, "Timer Stop", false, "Timer Run", false, true, false, 1, 0};
const Controls kHexRunning{false, false, false, "Timer Run", true, "Timer Stop", false, false, true, 0, 1};

// The two modes, by the controls each one uses.
struct Mode {
  const char* name;
  // Pointers to members, because the tables are built before any window exists; each test applies
  // them to its own window.
  QPushButton* TfrmMain::*button;
  QLineEdit* TfrmMain::*period;
  std::unique_ptr<ui::TTimer> TfrmMain::*timer;
  QPlainTextEdit* TfrmMain::*memo;
  // Both modes are given text for the same byte, so one expected "ZZZ" serves them both.
  const char* oneByte;  // the field's text that sends the byte 0x5A
  const Controls* running;
};

const Mode kAscii{"Ascii", &TfrmMain::Button11, &TfrmMain::Edit2, &TfrmMain::Timer2, &TfrmMain::Memo3,
                  "Z",     &kAsciiRunning};
const Mode kHex{"Hex", &TfrmMain::Button12, &TfrmMain::Edit3, &TfrmMain::Timer3, &TfrmMain::Memo4,
                "5A",  &kHexRunning};

// Overloaded for the pointer, which googletest would otherwise print as an address.
void PrintTo(const Mode* mode, std::ostream* os) { *os << mode->name; }

std::vector<std::string> Reports() {
  std::vector<std::string> reports;
  for (const QString& text : ErrorRecorder::Messages()) reports.push_back(text.toStdString());
  return reports;
}

// The window with port 43 open on a pseudo-terminal, and the ticks of both
// timers counted as they reach the window (dropped ones are not).
class Periodic : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The handlers are wrapped before the port opens, so the counts cover the whole test. The link
    // must exist before ClickOpen, which opens port 43 through it. If an assertion fails here,
    // googletest skips the test body.
    CountTicks(window->Timer2.get(), asciiTicks);
    CountTicks(window->Timer3.get(), hexTicks);
    links.Link(kPort, device.SlavePath());
    window->Edit1->setText(QString::number(kPort));
    ClickOpen();
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
  }

  static void CountTicks(ui::TTimer* timer, int& ticks) {
    // The capture copies the old handler before the assignment replaces it, so the new one calls
    // the window's own code and not itself. The count goes up first, so a tick whose handler
    // throws is counted too; the tests of failing ticks wait on that.
    timer->OnTimer = [handler = timer->OnTimer, &ticks] {
      ++ticks;
      handler();
    };
  }

  Controls Now() const {
    const TfrmMain& w = *window;
    // Listed in the order of the fields of Controls, as the return is a plain aggregate.
    return {w.Button7->isEnabled(),           w.Button9->isEnabled(),      w.Button11->isEnabled(),
            w.Button11->text().toStdString(), w.Button12->isEnabled(),     w.Button12->text().toStdString(),
            w.Button2->isEnabled(),           w.Timer2->Enabled(),         w.Timer3->Enabled(),
            TfrmMainProbe::AsciiTimerOn(w),   TfrmMainProbe::HexTimerOn(w)};
  }

  // Told apart by address, so a copy of kAscii would be taken for the hex mode.
  int Ticks(const Mode& mode) const { return &mode == &kAscii ? asciiTicks : hexTicks; }

  // Every byte that arrives: `count` waited for, then a pause for any more.
  QByteArray Received(qsizetype count) {
    // The pause is what catches a surplus: if three sends are expected and a fourth follows, the
    // result is "ZZZZ" and the comparison fails. With a count of 0 the quiet time does the
    // checking.
    QByteArray got = device.TakeAtLeast(count);
    QTest::qWait(kQuietMs);
    return got + device.Take();
  }

  bool WaitUntilIdle() {
    // Looks at the hex flag alone, so it would return at once while the ASCII mode runs.
    return QTest::qWaitFor([&] { return TfrmMainProbe::HexTimerOn(*window) == 0; }, kDeadlineMs);
  }

  PortLinks links;
  Pty device;
  int asciiTicks = 0;
  int hexTicks = 0;
};

// --- States and controls -----------------------------------------------------

struct PressCase {
  const char* name;
  // Pressed in order on a fresh window; an empty list checks the state at the start.
  std::vector<QPushButton * TfrmMain::*> presses;
  const Controls* after;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class Presses : public Periodic, public ::testing::WithParamInterface<PressCase> {};

TEST_P(Presses, LeaveTheModesAndTheControlsAsTheStateTableSays) {
  // Presses on disabled buttons belong to the sequences: they have to leave the state as it was.
  for (QPushButton* TfrmMain::*button : GetParam().presses) Click(window.get()->*button);
  EXPECT_EQ(Now(), *GetParam().after);
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();

  // Whatever the state, the rest of the window stays usable.
  const TfrmMain& w = *window;
  // Buttons 2, 7, 9, 11 and 12 are not in this list because Now() has already compared them.
  for (const QWidget* control : std::initializer_list<const QWidget*>{
           w.Button1, w.Button3, w.Button5, w.Button6, w.Button8, w.Button10, w.Memo1, w.Memo2, w.Memo3,
           w.Memo4, w.Edit1, w.Edit2, w.Edit3, w.Edit4, w.ComboBox1, w.ComboBox2, w.ComboBox3, w.ComboBox4})
    EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
}

const PressCase kPresses[] = {
    {"AFreshWindowIsIdle", {}, &kIdle},
    {"Button11StartsAsciiSending", {&TfrmMain::Button11}, &kAsciiRunning},
    {"Button11AgainStopsIt", {&TfrmMain::Button11, &TfrmMain::Button11}, &kIdle},
    {"Button12StartsHexSending", {&TfrmMain::Button12}, &kHexRunning},
    {"Button12AgainStopsIt", {&TfrmMain::Button12, &TfrmMain::Button12}, &kIdle},
    {"TheHexButtonIsDeadWhileAsciiRuns", {&TfrmMain::Button11, &TfrmMain::Button12}, &kAsciiRunning},
    {"TheAsciiButtonIsDeadWhileHexRuns", {&TfrmMain::Button12, &TfrmMain::Button11}, &kHexRunning},
    {"HexAfterAsciiStartsAndStopsAsFromIdle",
     {&TfrmMain::Button11, &TfrmMain::Button11, &TfrmMain::Button12},
     &kHexRunning},
    {"TheOneShotAndCloseButtonsAreDeadWhileAModeRuns",
     {&TfrmMain::Button11, &TfrmMain::Button7, &TfrmMain::Button9, &TfrmMain::Button2},
     &kAsciiRunning},
};

INSTANTIATE_TEST_SUITE_P(StateTable, Presses, ::testing::ValuesIn(kPresses),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Periodic, TheDeadButtonsReallySendNothingAndTheCloseButtonKeepsThePortOpen) {
  // Both fields hold something that can be sent, so silence on the line cannot come from empty
  // fields.
  window->Memo3->setPlainText("x");
  window->Memo4->setPlainText("78");
  Click(window->Button11);  // at the 5000 ms of a fresh window: no tick during the test
  Click(window->Button7);
  Click(window->Button9);
  Click(window->Button2);
  EXPECT_EQ(Received(0), QByteArray());
  EXPECT_TRUE(window->AfComPort1->Active());
  EXPECT_EQ(asciiTicks, 0);
}

// --- Ticks on the line ------------------------------------------------------

class EachMode : public Periodic, public ::testing::WithParamInterface<const Mode*> {
 protected:
  const Mode& mode() const { return *GetParam(); }
  QPushButton* button() const { return window.get()->*mode().button; }
  QLineEdit* period() const { return window.get()->*mode().period; }
  ui::TTimer* timer() const { return (window.get()->*mode().timer).get(); }
  QPlainTextEdit* memo() const { return window.get()->*mode().memo; }
};

std::string ModeName(const ::testing::TestParamInfo<const Mode*>& test) { return test.param->name; }

TEST_P(EachMode, EveryTickSendsTheFieldAsItIsThenAndAStopEndsTheTicks) {
  memo()->setPlainText(mode().oneByte);
  period()->setText("20");
  Click(button());
  // Only the first three bytes are compared, since more ticks may have arrived by the time they
  // are taken.
  EXPECT_EQ(device.TakeAtLeast(3).left(3), "ZZZ");

  // Each tick takes the text anew: emptied, it sends nothing and raises nothing.
  memo()->clear();
  const int ticks = Ticks(mode());
  // Three more ticks show that the timer still runs, so the silence checked next comes from the
  // empty field and not from a stopped timer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Ticks(mode()) >= ticks + 3; }, kDeadlineMs));
  // Throws away the bytes sent before the field was emptied; only what arrives after this counts.
  device.Take();
  QTest::qWait(kQuietMs);
  EXPECT_EQ(device.Take(), QByteArray());

  Click(button());
  EXPECT_EQ(Now(), kIdle);
  // Taken after the stop press, so a tick that came just before it does no harm.
  const int stoppedAt = Ticks(mode());
  QTest::qWait(kQuietMs);
  EXPECT_EQ(Ticks(mode()), stoppedAt);
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

TEST_P(EachMode, APeriodThatDoesNotConvertLeavesTheModeRunningAtThePeriodSetBefore) {
  memo()->setPlainText(mode().oneByte);
  // A first run with a good number sets the interval to 20. The bad text after it has to leave
  // that value alone, which could not be told from the starting value without this run.
  period()->setText("20");
  Click(button());
  ASSERT_EQ(device.TakeAtLeast(1).left(1), "Z");
  Click(button());
  // Drops what the first run sent, so the bytes below can only come from the second start.
  device.Take();

  period()->setText("abc");
  Click(button());
  EXPECT_EQ(Reports(), std::vector<std::string>{"'abc' is not a valid integer value."});
  // The bad period is reported, yet the press still starts the mode; only the interval keeps its
  // old value.
  EXPECT_EQ(Now(), *mode().running);
  EXPECT_EQ(timer()->Interval(), 20u);
  EXPECT_EQ(device.TakeAtLeast(3).left(3), "ZZZ") << "still ticking every 20 ms";
  Click(button());
  EXPECT_EQ(Now(), kIdle);
}

TEST_P(EachMode, APeriodThatDoesNotConvertAtTheFirstStartRunsAtOneSecond) {
  memo()->setPlainText(mode().oneByte);
  period()->setText("abc");
  Click(button());
  EXPECT_EQ(Reports(), std::vector<std::string>{"'abc' is not a valid integer value."});
  EXPECT_EQ(Now(), *mode().running);
  // No period was set before, so this is the interval of a fresh window.
  EXPECT_EQ(timer()->Interval(), 1000u);

  QTest::qWait(300);  // far below the period: the press itself sends nothing
  EXPECT_EQ(device.Take(), QByteArray());
  EXPECT_EQ(Ticks(mode()), 0);
  // The first tick is due 1000 ms after the press, well within the deadline. The whole result is
  // compared because a second byte is another second away.
  EXPECT_EQ(device.TakeAtLeast(1, std::chrono::milliseconds(kDeadlineMs)), "Z");
  Click(button());
  EXPECT_EQ(Now(), kIdle);
}

struct PeriodCase {
  const char* name;
  const char* text;
  // Unsigned, so negative texts wrap: "-1" is expected as 4294967295 and "-2" as one less.
  std::uint32_t interval;
  bool ticks;  // whether a tick comes within the test; the others never do
};

void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }

class PeriodText : public Periodic,
                   public ::testing::WithParamInterface<std::tuple<const Mode*, PeriodCase>> {};

TEST_P(PeriodText, IsReadAsAnUnsignedNumberOfMilliseconds) {
  const auto& [mode, c] = GetParam();
  (window.get()->*mode->memo)->setPlainText(mode->oneByte);
  (window.get()->*mode->period)->setText(c.text);
  Click(window.get()->*mode->button);
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  EXPECT_EQ(Now(), *mode->running);
  // Read back from the timer, because for the long periods no tick comes that could show the
  // value.
  EXPECT_EQ((window.get()->*mode->timer)->Interval(), c.interval);

  if (c.ticks) {
    EXPECT_EQ(device.TakeAtLeast(2).left(2), "ZZ");
  } else {
    // Shorter than the shortest period marked as not ticking, the 1000 ms of "$3E8".
    QTest::qWait(300);
    EXPECT_EQ(Ticks(*mode), 0);
    EXPECT_EQ(device.Take(), QByteArray());
  }
  Click(window.get()->*mode->button);
  EXPECT_EQ(Now(), kIdle) << "the stop press works as usual";
}

// Both hex prefixes are accepted: $3E8 is 3 * 256 + 14 * 16 + 8 = 1000 and 0x14 is 20. Zero leaves
// the mode running with a timer that does not tick, so the stop press has to work there too.
const PeriodCase kPeriods[] = {
    {"HexDollar3E8IsOneSecond", "$3E8", 1000, false},
    {"HexWith0xPrefix", "0x14", 20, true},
    {"LeadingBlanksAreAccepted", "  20", 20, true},
    {"ZeroNeverTicks", "0", 0, false},
    {"MinusOneIsTheLargestPeriodAndNeverTicks", "-1", 4294967295u, false},
    {"MinusTwoIsOneBelowTheLargest", "-2", 4294967294u, false},
    {"TheLargestSignedNumber", "2147483647", 2147483647u, false},
};

INSTANTIATE_TEST_SUITE_P(Periods, PeriodText,
                         ::testing::Combine(::testing::Values(&kAscii, &kHex), ::testing::ValuesIn(kPeriods)),
                         [](const auto& test) {
                           // The mode comes first in the name, as each period text appears once
                           // per mode and the names would clash without it.
                           return std::string(std::get<0>(test.param)->name) + "_" +
                                  std::get<1>(test.param).name;
                         });

TEST_P(EachMode, ABlankAfterThePeriodFailsAndTheOldPeriodStays) {
  // A blank after the number is refused, though PeriodText shows that blanks before it are
  // accepted.
  period()->setText("20 ");
  Click(button());
  EXPECT_EQ(Reports(), std::vector<std::string>{"'20 ' is not a valid integer value."});
  EXPECT_EQ(timer()->Interval(), 1000u);
  EXPECT_EQ(Now(), *mode().running);
}

// --- Failing ticks and the error box -----------------------------------------

struct FailingCase {
  const char* name;
  const Mode* mode;
  bool portOpen;
  const char* text;
  QString error;
};

void PrintTo(const FailingCase& c, std::ostream* os) { *os << c.name; }

class FailingTicks : public Periodic, public ::testing::WithParamInterface<FailingCase> {
 protected:
  void Start() {
    const FailingCase& c = GetParam();
    if (!c.portOpen) {
      // Closed before the mode starts, because a running mode disables Button2.
      Click(window->Button2);
      ASSERT_FALSE(window->AfComPort1->Active());
    }
    (window.get()->*c.mode->memo)->setPlainText(c.text);
    (window.get()->*c.mode->period)->setText("10");
    // A limit of 2 is the trap here: if failed ticks counted, the hex mode would stop after the
    // second one.
    window->Edit4->setText("2");
    Click(window.get()->*c.mode->button);
    ASSERT_EQ(Now(), *c.mode->running);
  }
};

TEST_P(FailingTicks, AreReportedOnceWhileTheyRepeatLeaveTheModeRunningAndAreNotCounted) {
  const FailingCase& c = GetParam();
  Start();
  // Six ticks are three times the limit, so a mode still running after them has not counted its
  // failures.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Ticks(*c.mode) >= 6; }, kDeadlineMs));
  EXPECT_EQ(Now(), *c.mode->running);
  EXPECT_EQ(TfrmMainProbe::HexTryCount(*window), 0) << "a failed tick is not counted";
  EXPECT_EQ(Reports(), std::vector<std::string>{c.error.toStdString()})
      << "the same failure again is not shown again";
  Click(window.get()->*c.mode->button);
  EXPECT_EQ(Now(), kIdle);
}

TEST_P(FailingTicks, WhileABoxIsOpenTicksAreDroppedSoBoxesNeverStack) {
  const FailingCase& c = GetParam();
  // -1 stands for "the callback did not run", so the checks for 0 further down fail if no box was
  // ever shown.
  int reportsWhileOpen = -1;
  int ticksWhileOpen = -1;
  bool first = true;
  // Set before Start(), since the first failing tick can come as soon as the event loop runs.
  ErrorRecorder::WhileShowing([&](const QString&) {
    // Only the first box is held open; a later one would overwrite the measurements.
    if (!first) return;
    first = false;
    // The box stays open for thirty periods, the event loop running.
    const int ticks = Ticks(*c.mode);
    QTest::qWait(300);
    ticksWhileOpen = Ticks(*c.mode) - ticks;
    // The box being shown is already in the count, so one is taken off.
    reportsWhileOpen = ErrorRecorder::Count() - 1;
  });
  Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !first; }, kDeadlineMs));
  EXPECT_EQ(ticksWhileOpen, 0);
  EXPECT_EQ(reportsWhileOpen, 0);

  // Once it is closed the timer goes on: the next ticks fail the same way,
  // which the user has seen, and show nothing.
  const int ticksAfterBox = Ticks(*c.mode);
  // Counted from after the box, so these ticks prove that the timer resumed and not just that it
  // ran before.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Ticks(*c.mode) >= ticksAfterBox + 3; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Count(), 1);
  EXPECT_EQ(Now(), *c.mode->running);
  Click(window.get()->*c.mode->button);
  // Taken after the stop press, so the quiet time that follows would reveal a box that was still
  // queued.
  const int boxes = ErrorRecorder::Count();
  QTest::qWait(kQuietMs);
  EXPECT_EQ(ErrorRecorder::Count(), boxes) << "no box left waiting after the stop";
}

TEST_P(FailingTicks, WhileAnotherHandlersBoxIsOpenTheTicksDueAreDroppedNotQueued) {
  const FailingCase& c = GetParam();
  Start();
  // Waits for the mode's own failure to be shown first. From here on, a box from another handler
  // is the only one expected.
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() >= 1; }, kDeadlineMs)) << "ticking";

  int reportsWhileOpen = -1;
  int ticksWhileOpen = -1;
  ErrorRecorder::WhileShowing([&](const QString& text) {
    // Ignores the mode's own error text, so the measurements belong to the other handler's box
    // alone.
    if (text == c.error) return;
    const int ticks = Ticks(*c.mode);
    const int reports = ErrorRecorder::Count();
    QTest::qWait(300);
    ticksWhileOpen = Ticks(*c.mode) - ticks;
    reportsWhileOpen = ErrorRecorder::Count() - reports;
  });
  window->Edit1->clear();
  const int before = ErrorRecorder::Count();
  ClickOpen();  // "Open" with no port number: its own box
  // ClickOpen returns after its box has closed, so an increase of exactly one also rules out a
  // tick's box shown right behind it.
  EXPECT_EQ(ErrorRecorder::Count(), before + 1) << "no tick's box waited behind it";
  EXPECT_EQ(ErrorRecorder::Last().toStdString(), "'' is not a valid integer value.");
  EXPECT_EQ(ticksWhileOpen, 0);
  EXPECT_EQ(reportsWhileOpen, 0);
  EXPECT_EQ(Now(), *c.mode->running);
}

// The two closed-port texts each send a single byte, which has to match the "requested: 1" in
// kWriteRefused.
const FailingCase kFailing[] = {
    {"ABadPairInTheHexField", &kHex, true, "5Azz", "'$zz' is not a valid integer value."},
    {"HexOnAClosedPort", &kHex, false, "5A", kWriteRefused},
    {"TextOnAClosedPort", &kAscii, false, "Z", kWriteRefused},
};

INSTANTIATE_TEST_SUITE_P(Causes, FailingTicks, ::testing::ValuesIn(kFailing),
                         [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(Modes, EachMode, ::testing::Values(&kAscii, &kHex), ModeName);

// --- The try limit ------------------------------------------------------------

struct LimitCase {
  const char* name;
  const char* limit;
  const char* text;  // the hex field
  QByteArray each;   // what one tick sends
  int sends;         // ticks before the automatic stop; 0: none comes
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class TryLimit : public Periodic, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(TryLimit, StopsHexSendingRightAfterTheNthCompletedSend) {
  const LimitCase& c = GetParam();
  window->Memo4->setPlainText(c.text);
  window->Edit3->setText("20");
  window->Edit4->setText(c.limit);
  Click(window->Button12);
  ASSERT_EQ(Now(), kHexRunning);

  if (c.sends > 0) {
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(Now(), kIdle);
    // The automatic stop also clears the count, so the next start begins from zero.
    EXPECT_EQ(TfrmMainProbe::HexTryCount(*window), 0);
    EXPECT_EQ(Received(c.each.size() * c.sends), c.each.repeated(c.sends));
    // The bytes cannot show the number of sends when one tick sends nothing, as 4 times "" is
    // still "". The tick count settles those cases.
    EXPECT_EQ(hexTicks, c.sends);
  } else {
    // Five ticks without a stop stand for "no limit"; the hand press then has to end the mode.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hexTicks >= 5; }, kDeadlineMs));
    EXPECT_EQ(Now(), kHexRunning);
    EXPECT_EQ(TfrmMainProbe::HexTryCount(*window), 0) << "no limit: nothing counted";
    Click(window->Button12);
    EXPECT_EQ(Now(), kIdle);
  }
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

// What counts is a completed send, not a byte: "A55A" sends two bytes in one tick and reaches a
// limit of 1. A lone "5" is dropped as half a pair, so its tick completes with nothing sent and
// still counts.
const LimitCase kLimits[] = {
    {"ThreeGivesExactlyThreeSends", "3", "5A", "Z", 3},
    {"OneGivesOneSend", "1", "A55A", "\xA5Z", 1},
    {"AnEmptyFieldSendsNothingYetEachTickCounts", "4", "", "", 4},
    {"ALoneCharacterCompletesLikeAnEmptyField", "2", "5", "", 2},
    {"ZeroMeansNoLimit", "0", "5A", "Z", 0},
    {"BelowZeroMeansNoLimit", "-3", "5A", "Z", 0},
    {"AHexLimitIsANumberToo", "$2", "5A", "Z", 2},
};

INSTANTIATE_TEST_SUITE_P(Limits, TryLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Periodic, AFailingTickDoesNotCountTowardsTheLimitAndAMendedFieldFinishesIt) {
  window->Memo4->setPlainText("zz");
  window->Edit3->setText("20");
  window->Edit4->setText("2");
  Click(window->Button12);
  // Three failures already exceed the limit of 2, so the mode would be idle here if they counted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return hexTicks >= 3; }, kDeadlineMs));
  EXPECT_EQ(Now(), kHexRunning);
  EXPECT_EQ(TfrmMainProbe::HexTryCount(*window), 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{"'$zz' is not a valid integer value."});

  window->Memo4->setPlainText("5A");
  ASSERT_TRUE(WaitUntilIdle());
  // Exactly two bytes: the whole limit was still left after the failures, and the stop came right
  // after the second good send.
  EXPECT_EQ(Received(2), "ZZ") << "two completed sends after the failed ones";
}

// After the user answers a failure of a tick, the mode's failures stay quiet
// for a while, whatever their text (ui/timer.h; the table in
// tests/ui/timer_test.cpp times it); a stop and start shows the next one at
// once. The quiet spell's clock stands still here, so that it cannot end
// while the test looks, however slow the machine.
TEST_F(Periodic, AfterAnAnsweredFailureTheModeIsQuietWhateverTheTextAndAStopAndStartShowsItAtOnce) {
  // A clock that always gives the same time makes the elapsed time zero, however many ticks pass.
  window->Timer3->SetClock([] { return ui::TTimer::Clock::time_point{}; });
  window->Memo4->setPlainText("5Azz");
  window->Edit3->setText("20");
  Click(window->Button12);
  const auto threeMoreTicks = [&] {
    // Counts from the moment of the call. Ticks run only while the event loop does, so all three
    // see the text set just before.
    const int ticks = hexTicks;
    return QTest::qWaitFor([&] { return hexTicks >= ticks + 3; }, kDeadlineMs);
  };
  ASSERT_TRUE(threeMoreTicks());
  const std::string badPair = "'$zz' is not a valid integer value.";
  EXPECT_EQ(Reports(), std::vector<std::string>{badPair});

  // Mended: ticks succeed. Broken again, with another text: quiet still.
  window->Memo4->setPlainText("5A");
  ASSERT_TRUE(threeMoreTicks());
  window->Memo4->setPlainText("5Ayy");
  ASSERT_TRUE(threeMoreTicks());
  // Still one message, although the failing pair is now yy and good ticks came in between.
  EXPECT_EQ(Reports(), std::vector<std::string>{badPair});
  EXPECT_EQ(Now(), kHexRunning);

  // Stopped and started: the failure is shown at once.
  Click(window->Button12);
  // The first press stops the mode and this one starts it again, which ends the quiet spell even
  // though the clock has not moved.
  Click(window->Button12);
  ASSERT_EQ(Now(), kHexRunning);
  ASSERT_TRUE(threeMoreTicks());
  EXPECT_EQ(Reports(), (std::vector<std::string>{badPair, "'$yy' is not a valid integer value."}));
  Click(window->Button12);
  EXPECT_EQ(Now(), kIdle);
}

TEST_F(Periodic, ABadLimitTextBlocksEveryPressButTheAutomaticStopStillWorks) {
  window->Edit4->setText("x");
  Click(window->Button12);
  EXPECT_EQ(Reports(), std::vector<std::string>{"'x' is not a valid integer value."});
  // The limit is read before anything else changes, so a bad text leaves the mode as it was, here
  // and in the stop press below.
  EXPECT_EQ(Now(), kIdle) << "nothing started";
  ErrorRecorder::Clear();

  window->Memo4->setPlainText("5A");
  // Five ticks of 40 ms leave about 200 ms for the second press to arrive while the mode still
  // runs.
  window->Edit3->setText("40");
  window->Edit4->setText("5");
  Click(window->Button12);
  window->Edit4->setText("x");
  Click(window->Button12);
  EXPECT_EQ(Reports(), std::vector<std::string>{"'x' is not a valid integer value."});
  EXPECT_EQ(Now(), kHexRunning) << "nothing stopped";
  // The failed press has not replaced the limit, so the running mode still ends after five sends.
  EXPECT_EQ(TfrmMainProbe::HexTryLimit(*window), 5);

  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Received(5), "ZZZZZ") << "stopped by the limit read at the start";
  EXPECT_EQ(hexTicks, 5);
}

TEST_F(Periodic, AMendedLimitTextLetsTheStopPressThrough) {
  window->Memo4->setPlainText("5A");
  window->Edit3->setText("20");
  Click(window->Button12);  // the fresh window's limit "0": no automatic stop
  window->Edit4->setText("x");
  Click(window->Button12);
  EXPECT_EQ(Now(), kHexRunning);
  ASSERT_GE(device.TakeAtLeast(1).size(), 1) << "still sending";
  window->Edit4->setText("7");
  Click(window->Button12);
  EXPECT_EQ(Now(), kIdle);
  // A stop press reads the limit field too, so the new number is stored although the mode is
  // ending.
  EXPECT_EQ(TfrmMainProbe::HexTryLimit(*window), 7) << "read before the stop";
}

TEST_F(Periodic, AStopByHandResetsTheCountSoTheNextStartHasTheWholeLimit) {
  window->Memo4->setPlainText("5A");
  // Slow on purpose: the count reaches 2 at about 400 ms and the limit only at about 1000 ms,
  // which leaves time to stop by hand in between.
  window->Edit3->setText("200");
  window->Edit4->setText("5");
  Click(window->Button12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return TfrmMainProbe::HexTryCount(*window) >= 2; }, kDeadlineMs));
  // Saved before the press, which sets the count back to zero. It is read from the window rather
  // than assumed to be 2, as another tick may have come.
  const int sentBeforeStop = TfrmMainProbe::HexTryCount(*window);
  Click(window->Button12);
  EXPECT_EQ(Now(), kIdle);
  EXPECT_EQ(TfrmMainProbe::HexTryCount(*window), 0);
  EXPECT_EQ(Received(sentBeforeStop), QByteArray(sentBeforeStop, 'Z'));

  window->Edit3->setText("20");
  Click(window->Button12);
  ASSERT_TRUE(WaitUntilIdle());
  // All five sends, where a count left over from two earlier ones would have stopped the mode
  // after three.
  EXPECT_EQ(Received(5), "ZZZZZ");
}

}  // namespace
