// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "ui/timer.h"

#include "tests/support/error_recorder.h"
#include "ui/error_road.h"

#include <QElapsedTimer>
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

TEST(Timer, AFailingTickIsReportedOnceWhileItRepeatsAndTheTimerGoesOn) {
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
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{"tick failed."});
  ErrorRecorder::Clear();
}

// What each tick does, in turn: "" succeeds, a text fails with it, and a text
// after "restart:" fails with it after the timer was disabled and enabled in
// the tick (a mode stopped and started).
struct FailureScript {
  const char* name;
  std::vector<std::string> ticks;
  QStringList reported;
};

void PrintTo(const FailureScript& s, std::ostream* os) { *os << s.name; }

class RepeatedFailures : public ::testing::TestWithParam<FailureScript> {};

TEST_P(RepeatedFailures, AreReportedOncePerTextUntilARestart) {
  ErrorRecorder::Clear();
  const std::vector<std::string>& script = GetParam().ticks;
  ui::TTimer timer;
  std::size_t next = 0;
  timer.OnTimer = [&] {
    if (next >= script.size()) return;
    std::string step = script[next++];
    if (step.rfind("restart:", 0) == 0) {
      timer.SetEnabled(false);
      timer.SetEnabled(true);
      step.erase(0, 8);
    }
    if (!step.empty()) throw std::runtime_error(step);
  };
  timer.SetInterval(5);
  timer.SetEnabled(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return next >= script.size(); }, 2000));
  EXPECT_EQ(ErrorRecorder::Messages(), GetParam().reported);
  ErrorRecorder::Clear();
}

const FailureScript kFailureScripts[] = {
    {"TheSameTextOverAndOverIsShownOnce", {"A", "A", "A", "A"}, {"A."}},
    {"ASucceedingTickInBetweenDoesNotShowItAgain", {"A", "", "A", "", "", "A"}, {"A."}},
    {"TwoTextsInTurnAreEachShownOnce", {"A", "B", "", "A", "B", "A"}, {"A.", "B."}},
    {"AStopAndStartShowsItAgain", {"A", "A", "restart:A", "A"}, {"A.", "A."}},
    {"SuccessesShowNothing", {"", "", ""}, {}},
};

INSTANTIATE_TEST_SUITE_P(Scripts, RepeatedFailures, ::testing::ValuesIn(kFailureScripts),
                         [](const auto& test) { return std::string(test.param.name); });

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
