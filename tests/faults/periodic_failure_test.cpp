// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// A periodic send that keeps failing at a short period must not lock the user
// out. Each box disables the window while it is open; if every OK brought the
// next box within one period, "Timer Stop", "Close" and EXIT could never be
// reached. Here the device is pulled while text or hex is sent every 10 ms,
// a bad hex pair is sent every 10 ms, and the device stops reading while
// text is sent every 10 ms; the error recorder answers each box at once, the
// quickest a user could. Each failure is shown; after an answer the mode's
// failures are quiet for 2 s while it keeps ticking, then the failure that
// remains is shown again; and the user stops the mode, closes the port and
// leaves with EXIT.
#include "port/af_com_port.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"
#include "ui/timer.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kPort = 43;
constexpr int kDeadlineMs = 10000;

const QString kLossText = QStringLiteral("Device COM%1 is no longer available - AfComPort1 ").arg(kPort);
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");
const QString kBadPair = QStringLiteral("'$zz' is not a valid integer value.");

// What happens to the device once sending runs.
enum class Device { Stays, Pulled, StopsReading };

struct Case {
  const char* name;
  bool hex;      // hex sending (Button12) or text sending (Button11)
  QString text;  // what the field holds
  Device device;
  QStringList expected;  // the first boxes, in any order
  QString again;         // the failure that remains, shown again
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The texts of the boxes, in an order that does not depend on timing.
std::vector<std::string> Sorted(const QStringList& texts) {
  std::vector<std::string> sorted;
  for (const QString& text : texts) sorted.push_back(text.toStdString());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

class RepeatingFailure : public WindowTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device->SlavePath());
    window->Edit1->setText(QString::number(kPort));
    ClickOpen();
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
    ui::TTimer* timer = Timer();
    timer->OnTimer = [handler = timer->OnTimer, this] {
      ++ticks;
      handler();
    };
  }

  QPushButton* RunButton() const { return GetParam().hex ? window->Button12 : window->Button11; }
  ui::TTimer* Timer() const { return GetParam().hex ? window->Timer3.get() : window->Timer2.get(); }

  // Every control the modes change is as at the start: nothing runs.
  void ExpectIdleControls() const {
    for (const QPushButton* button :
         {window->Button2, window->Button7, window->Button9, window->Button11, window->Button12})
      EXPECT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_EQ(window->Button11->text(), "Timer Run");
    EXPECT_EQ(window->Button12->text(), "Timer Run");
    EXPECT_FALSE(window->Timer2->Enabled());
    EXPECT_FALSE(window->Timer3->Enabled());
  }

  PortLinks links;
  std::unique_ptr<Pty> device = std::make_unique<Pty>();
  int ticks = 0;
};

TEST_P(RepeatingFailure, IsShownThenQuietForTwoSecondsAfterTheAnswerAndTheUserCanStillStopCloseAndExit) {
  const Case& c = GetParam();
  QElapsedTimer clock;
  clock.start();
  std::vector<qint64> shownAt;  // ms, each box's answer
  std::vector<int> ticksAt;
  ErrorRecorder::WhileShowing([&](const QString&) {
    shownAt.push_back(clock.elapsed());
    ticksAt.push_back(ticks);
  });
  (GetParam().hex ? window->Memo4 : window->Memo3)->setPlainText(c.text);
  (GetParam().hex ? window->Edit3 : window->Edit2)->setText(QStringLiteral("10"));
  Click(RunButton());
  ASSERT_EQ(RunButton()->text(), "Timer Stop");
  if (c.device != Device::Stays) {
    ASSERT_GE(device->TakeAtLeast(8).size(), 8) << "sending ran before the device failed";
    if (c.device == Device::Pulled)
      device->Vanish();
    else
      device->StopOutput();
  }

  // Each failure is shown, then the one that remains once more.
  const qsizetype first = c.expected.size();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ErrorRecorder::Count() > first; }, kDeadlineMs))
      << ErrorRecorder::Messages().join('|').toStdString();
  const QStringList shown = ErrorRecorder::Messages();
  EXPECT_EQ(Sorted(shown.mid(0, first)), Sorted(c.expected));
  EXPECT_EQ(shown.value(first), c.again);
  // Between the last two, the mode went on ticking and failing for 2 s, and
  // no box came.
  const auto last = static_cast<std::size_t>(first);
  EXPECT_GE(shownAt[last] - shownAt[last - 1], ui::kQuietAfterAnswer.count() - 1);
  EXPECT_GT(ticksAt[last] - ticksAt[last - 1], 20) << "the timer stayed enabled and kept ticking";
  EXPECT_TRUE(Timer()->Enabled());
  EXPECT_EQ(RunButton()->text(), "Timer Stop");

  // "Timer Stop" brings the idle controls back; nothing is shown after it.
  Click(RunButton());
  ExpectIdleControls();
  const int boxes = ErrorRecorder::Count();
  const int ticksAtStop = ticks;
  QTest::qWait(100);
  EXPECT_EQ(ticks, ticksAtStop);

  // Close closes the port (a pulled device's port is closed already; a
  // stalled one's unsent bytes are dropped), and EXIT closes the window;
  // neither shows a box.
  Click(window->Button2);
  EXPECT_FALSE(window->AfComPort1->Active());
  Click(window->Button3);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ErrorRecorder::Count(), boxes) << "no box after the stop";
}

const Case kCases[] = {
    // The loss by its own event (or by the tick that meets it), then the
    // write error of the closed port.
    {"DevicePulledDuringPeriodicText",
     false,
     "PING",
     Device::Pulled,
     {kLossText, kWriteRefused},
     kWriteRefused},
    {"DevicePulledDuringPeriodicHex",
     true,
     "50494E47",
     Device::Pulled,
     {kLossText, kWriteRefused},
     kWriteRefused},
    {"ABadHexPairEvery10ms", true, "5Azz", Device::Stays, {kBadPair}, kBadPair},
    // 1000 bytes a tick fill the 2048-byte output buffer within three ticks.
    {"DeviceStopsReadingDuringPeriodicText",
     false,
     QString(1000, QLatin1Char('A')),
     Device::StopsReading,
     {kWriteRefused},
     kWriteRefused},
};

INSTANTIATE_TEST_SUITE_P(Causes, RepeatingFailure, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
