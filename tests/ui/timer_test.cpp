// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/timer.h"

#include "tests/support/error_recorder.h"
#include "ui/error_road.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Records the moment of every tick, in milliseconds since Start().
struct TickLog {
  ui::TTimer timer;
  QElapsedTimer clock;
  std::vector<qint64> ticks;

  TickLog() {
    timer.OnTimer = [this] { ticks.push_back(clock.elapsed()); };
  }
  void Start(std::uint32_t period) {
    timer.SetInterval(period);
    clock.start();
    timer.SetEnabled(true);
  }
};

TEST(Timer, StartsDisabledWithAPeriodOf1000) {
  ui::TTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.Interval(), 1000u);
}

TEST(Timer, TicksAtItsPeriodAndNeverEarly) {
  TickLog log;
  log.Start(25);
  QTest::qWait(300);
  ASSERT_GE(log.ticks.size(), 3u);
  for (std::size_t i = 0; i < log.ticks.size(); ++i)
    EXPECT_GE(log.ticks[i], static_cast<qint64>(25 * (i + 1)) - 1) << "tick " << i;
}

TEST(Timer, APeriodOfZeroOrTheLargestPeriodNeverTicks) {
  for (std::uint32_t period : {0u, 4294967295u}) {
    TickLog log;
    log.Start(period);
    QTest::qWait(150);
    EXPECT_TRUE(log.ticks.empty()) << period;
    EXPECT_TRUE(log.timer.Enabled());
  }
}

TEST(Timer, SettingThePresentValueKeepsTheCountdownAndANewValueRestartsIt) {
  TickLog log;
  log.Start(200);
  QTest::qWait(120);
  log.timer.SetEnabled(true);
  log.timer.SetInterval(200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.ticks.empty(); }, 1000));
  EXPECT_LT(log.ticks[0], 300) << "the countdown under way was kept";

  TickLog restarted;
  restarted.Start(200);
  QTest::qWait(120);
  restarted.timer.SetInterval(201);  // a new value counts a whole period from now
  ASSERT_TRUE(QTest::qWaitFor([&] { return !restarted.ticks.empty(); }, 1000));
  EXPECT_GE(restarted.ticks[0], 120 + 201 - 1);
}

TEST(Timer, ADisabledTimerStopsTicking) {
  TickLog log;
  log.Start(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.ticks.size() >= 2; }, 1000));
  log.timer.SetEnabled(false);
  const std::size_t seen = log.ticks.size();
  QTest::qWait(60);
  EXPECT_EQ(log.ticks.size(), seen);
}

TEST(Timer, TicksThatFellDueWhileTheThreadWasBusyComeAsOne) {
  TickLog log;
  log.Start(5);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.ticks.empty(); }, 1000));
  const std::size_t before = log.ticks.size();
  QThread::msleep(100);  // twenty periods pass with the UI thread busy
  QCoreApplication::processEvents();
  EXPECT_LE(log.ticks.size(), before + 1);
}

TEST(Timer, AFailingTickShowsABoxAndTheTimerGoesOn) {
  ErrorRecorder::Clear();
  ui::TTimer timer;
  int ticks = 0;
  timer.OnTimer = [&] {
    ++ticks;
    throw std::runtime_error("tick failed");
  };
  timer.SetInterval(10);
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ticks >= 5; }, 2000));
  EXPECT_TRUE(timer.Enabled());
  EXPECT_EQ(ErrorRecorder::Messages().value(0), "tick failed.");
  ErrorRecorder::Clear();
}

// Which failing ticks show a box, at a period, when each tick does what its
// script says and the user answers each box after a while. The quiet spell
// is timed on a clock of the test's own: each tick comes one period after
// the tick before it, or after the answer to the box before it, and each
// answer takes the row's time. (The ticks themselves come at 1 ms.)
struct Step {
  enum What { Succeeds, Fails, FailsWithANewText, RestartsThenFails } what;
  int times;
};

struct FailureScript {
  const char* name;
  std::uint32_t periodMs;
  std::int64_t answerMs;
  std::vector<Step> steps;
  std::vector<int> boxesAt;  // the ticks, counted from 1, that show a box
};

void PrintTo(const FailureScript& s, std::ostream* os) { *os << s.name; }

std::int64_t g_testNowMs = 0;
ui::TTimer::Clock::time_point TestNow() {
  return ui::TTimer::Clock::time_point(std::chrono::milliseconds(g_testNowMs));
}

class Failures : public ::testing::TestWithParam<FailureScript> {
 protected:
  void SetUp() override {
    g_testNowMs = 0;
    ErrorRecorder::Clear();
  }
  void TearDown() override {
    ErrorRecorder::WhileShowing({});
    ErrorRecorder::Clear();
  }
};

TEST_P(Failures, ShowABoxUnlessTheyComeWithinTwoSecondsOfAnAnswer) {
  const FailureScript& f = GetParam();
  std::vector<Step::What> script;
  for (const Step& step : f.steps) script.insert(script.end(), step.times, step.what);
  ui::TTimer timer;
  timer.SetClock(TestNow);
  int tick = 0;
  std::vector<int> boxesAt;
  ErrorRecorder::WhileShowing([&](const QString&) {
    boxesAt.push_back(tick);
    g_testNowMs += f.answerMs;
  });
  timer.OnTimer = [&] {
    if (tick >= static_cast<int>(script.size())) return;
    g_testNowMs += f.periodMs;
    switch (script[static_cast<std::size_t>(tick++)]) {
      case Step::Succeeds:
        return;
      case Step::Fails:
        throw std::runtime_error("Write data error [requested: 1, free: 0] - AfComPort1 ");
      case Step::FailsWithANewText:
        throw std::runtime_error("Write data error [requested: 1, free: " + std::to_string(2048 - tick) +
                                 "] - AfComPort1 ");
      case Step::RestartsThenFails:
        timer.SetEnabled(false);
        timer.SetEnabled(true);
        throw std::runtime_error("'$zz' is not a valid integer value");
    }
  };
  timer.SetInterval(1);
  timer.SetEnabled(true);
  // The event loop as the program runs it (QTest::qWaitFor sleeps 10 ms
  // between its looks, and the ticks would wait for it).
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (tick >= static_cast<int>(script.size())) loop.quit();
  });
  look.start(1);
  QTimer::singleShot(20000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(tick, static_cast<int>(script.size()));
  EXPECT_EQ(boxesAt, f.boxesAt);
  EXPECT_TRUE(timer.Enabled());
}

using S = Step;
const FailureScript kFailureScripts[] = {
    // At the default period, and at any longer than the quiet spell, every
    // failing tick is shown, however quickly the user answers.
    {"At5000msEveryFailingTickIsShown", 5000, 300, {{S::Fails, 4}}, {1, 2, 3, 4}},
    {"At2000msEveryFailingTickIsShown", 2000, 0, {{S::Fails, 3}}, {1, 2, 3}},
    // Shorter: the first failing tick 2 s after the answer is shown again.
    {"At1000msEverySecondFailingTickIsShown", 1000, 0, {{S::Fails, 5}}, {1, 3, 5}},
    {"At10msAFailureEveryTwoSeconds", 10, 0, {{S::Fails, 450}}, {1, 201, 401}},
    {"At10msATextThatDiffersEachTimeIsBoundedTheSame", 10, 0, {{S::FailsWithANewText, 450}}, {1, 201, 401}},
    {"SucceedingTicksBetweenChangeNothing",
     10,
     0,
     {{S::Fails, 1}, {S::Succeeds, 50}, {S::Fails, 1}, {S::Succeeds, 147}, {S::Fails, 2}},
     {1, 201}},
    // The spell counts from the answer: a user who reads for 5 s still has 2 s.
    {"TheSpellCountsFromTheAnswer", 10, 5000, {{S::Fails, 202}}, {1, 201}},
    // A bad pair at 1000 ms, mended so that two ticks send, then broken
    // again: the third failing tick is shown.
    {"AHexModeMendedAndBrokenAgainShowsItAgain",
     1000,
     0,
     {{S::Fails, 1}, {S::Succeeds, 2}, {S::Fails, 1}},
     {1, 4}},
    // The port closed by a failed re-open while text is sent every 500 ms:
    // the write error again and again.
    {"APortClosedUnderA500msModeShowsTheWriteErrorAgain", 500, 0, {{S::Fails, 9}}, {1, 5, 9}},
    {"AStopAndStartShowsAFailureAtOnce", 10, 0, {{S::Fails, 2}, {S::RestartsThenFails, 1}}, {1, 3}},
    {"SuccessesShowNothing", 10, 0, {{S::Succeeds, 5}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, Failures, ::testing::ValuesIn(kFailureScripts),
                         [](const auto& test) { return std::string(test.param.name); });

// After a box that a tick raised, the timer counts a whole period from the
// answer: the next tick never comes sooner, whatever the rhythm was.
TEST(Timer, AfterAnAnsweredBoxTheNextTickComesAWholePeriodLater) {
  ErrorRecorder::Clear();
  TickLog log;
  QElapsedTimer answered;
  ErrorRecorder::WhileShowing([&](const QString&) {
    QTest::qWait(100);  // the user reads the box
    answered.start();
  });
  bool failed = false;
  log.timer.OnTimer = [&] {
    log.ticks.push_back(log.clock.elapsed());
    if (!failed) {
      failed = true;
      throw std::runtime_error("once");
    }
  };
  log.Start(150);
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.ticks.size() >= 2; }, 2000));
  const qint64 sinceAnswer = answered.elapsed() - (log.clock.elapsed() - log.ticks[1]);
  EXPECT_GE(sinceAnswer, 150 - 1) << "the tick after the box came " << sinceAnswer << " ms after the answer";
  ErrorRecorder::WhileShowing({});
  ErrorRecorder::Clear();
}

TEST(Timer, TicksDueWhileAnErrorBoxIsOpenAreDropped) {
  ErrorRecorder::Clear();
  TickLog log;
  std::size_t ticksWhileOpen = 0;
  ErrorRecorder::WhileShowing([&](const QString&) {
    const std::size_t before = log.ticks.size();
    QTest::qWait(200);  // the box's modal loop runs while the user reads it
    ticksWhileOpen = log.ticks.size() - before;
  });
  log.Start(10);
  ui::ReportError("a box is open");
  EXPECT_EQ(ticksWhileOpen, 0u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !log.ticks.empty(); }, 1000)) << "ticks resume after the box";
  ErrorRecorder::Clear();
}

}  // namespace
