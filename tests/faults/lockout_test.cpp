// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// Periodic sending that fails faster than a user can read must never take
// the window out of the user's hands. Here the real error box is shown (it
// is modal, and the window cannot be clicked while it is open) and a user is
// played as a person acts: each box is answered at once with OK, and 0.25 to
// 1 s later the user clicks "Timer Stop" (or EXIT) on the window. The click
// goes through the window system, so a box that is open again by then
// blocks it, and the user must answer that box and try again. The user must
// succeed, 20 times out of 20 (four tests of five trials), within 2 s of the
// last OK, at periods of 1, 10
// and 100 ms, whatever the device does: never read, read slower than the
// mode sends, vanish, fail in turn with two different texts, or fail with a
// text that differs each time. Two cases at longer periods show the failure
// again before the user stops: a bad hex pair mended and broken again at
// 1000 ms, and a port closed by a failed re-open under text sent every
// 500 ms.
#include "app/error_box.h"
#include "line/serial/serial_line.h"
#include "port/af_com_port.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"
#include "ui/error_road.h"
#include "ui/timer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint16_t kPort = 47;
constexpr int kTrials = 20;
// The trials of a case run as tests of this many each, so that the slow
// cases (a period of a second) spread over the jobs that run at once.
constexpr int kTrialsPerTest = 5;
constexpr qint64 kReachWithinMs = 2000;
constexpr int kFirstBoxWithinMs = 10000;
// How long after answering a box the user reaches for the button.
constexpr int kReachAfterMs[] = {250, 500, 750, 1000};

enum class Device {
  NeverReads,
  ReadsSlowly,
  Vanishes,
  TwoTextsInTurn,
  TextsThatDiffer,
  MendedThenBrokenAgain,
  ClosedByAFailedReopen,
};

struct Case {
  int periodMs;
  Device device;
  int firstTrial = 0;  // of this test's kTrialsPerTest trials of the case
};

const char* Name(Device device) {
  switch (device) {
    case Device::NeverReads:
      return "ADeviceThatNeverReads";
    case Device::ReadsSlowly:
      return "ADeviceReading20KBps";
    case Device::Vanishes:
      return "ADeviceThatVanishes";
    case Device::TwoTextsInTurn:
      return "TwoFailureTextsInTurn";
    case Device::TextsThatDiffer:
      return "ATextThatDiffersEachTime";
    case Device::MendedThenBrokenAgain:
      return "ABadPairMendedAndBrokenAgain";
    case Device::ClosedByAFailedReopen:
      return "APortClosedByAFailedReopen";
  }
  return "";
}

bool Hex(Device device) {
  return device == Device::Vanishes || device == Device::TwoTextsInTurn ||
         device == Device::TextsThatDiffer || device == Device::MendedThenBrokenAgain;
}

// The boxes the user answers: at most as many as the case has failures that
// come before the quiet spell of an answer (the device's loss, then the
// write error of the closed port); exactly as many where the case shows a
// failure again before the user reaches (the bad pair twice; the failed
// re-open, then the write error twice).
int MostBoxes(Device device) {
  switch (device) {
    case Device::Vanishes:
    case Device::MendedThenBrokenAgain:
      return 2;
    case Device::ClosedByAFailedReopen:
      return 3;
    default:
      return 1;
  }
}
bool ShownAgain(Device device) {
  return device == Device::MendedThenBrokenAgain || device == Device::ClosedByAFailedReopen;
}

// Serial lines whose writes fail now and then, while `failing` is set: the
// system refuses every second one.
TAfComPort::LineFactory LinesFailingEverySecondWrite(const bool& failing) {
  return [&failing](const QString&) {
    SerialLine::Hooks hooks;
    hooks.write = [&failing, writes = 0](int fd, const void* data, std::size_t size) mutable -> ssize_t {
      if (failing && ++writes % 2 == 0) {
        errno = EIO;
        return -1;
      }
      return ::write(fd, data, size);
    };
    return std::make_unique<SerialLine>(std::move(hooks));
  };
}

std::string NameOf(const Case& c) {
  return std::string(Name(c.device)) + "Every" + std::to_string(c.periodMs) + "msTrials" +
         std::to_string(c.firstTrial) + "To" + std::to_string(c.firstTrial + kTrialsPerTest - 1);
}
void PrintTo(const Case& c, std::ostream* os) { *os << NameOf(c); }

// Runs the event loop as the program's own does, until `done` or the
// deadline. (QTest::qWaitFor sleeps between its looks, and timers of 1 ms
// would tick only every 10 ms.)
template <class Done>
bool RunUntil(Done done, int deadlineMs) {
  QEventLoop loop;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    if (done()) loop.quit();
  });
  look.start(5);
  QTimer::singleShot(deadlineMs, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

// The far side of the line, reading `bytesPerPass` every 10 ms on a thread
// of its own (none: it never reads).
class Reader {
 public:
  Reader(int fd, int bytesPerPass) {
    if (bytesPerPass == 0) return;
    m_thread = std::thread([this, fd, bytesPerPass] {
      std::vector<char> bytes(static_cast<std::size_t>(bytesPerPass));
      while (!m_stop) {
        const ssize_t got = ::read(fd, bytes.data(), bytes.size());
        if (got > 0) m_read += got;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~Reader() { Stop(); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  long long Read() const { return m_read; }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<long long> m_read{0};
  std::thread m_thread;
};

// A person at the window: answers every box with OK at once and, `reachMs`
// after the last OK, clicks `target` on the window. Works from a timer, so it
// acts inside a box's own loop as a person would.
class User {
 public:
  User(TfrmMain& window, QPushButton* target, int reachMs)
      : m_window(window), m_target(target), m_reachMs(reachMs) {
    QObject::connect(&m_look, &QTimer::timeout, [this] { Look(); });
    m_look.start(5);
  }

  // While held off, the user answers every box at once and reaches for
  // nothing: the test works the window meanwhile.
  void HoldOff(bool holdingOff) { m_holdingOff = holdingOff; }

  bool Answered() const { return m_boxes > 0; }
  bool Reached() const { return m_reached; }
  int Boxes() const { return m_boxes; }
  int BlockedClicks() const { return m_blocked; }
  qint64 MsFromLastOkToReach() const { return m_reachedAtMs; }

 private:
  static QMessageBox* OpenBox() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

  void Look() {
    if (m_reached) return;
    if (m_boxes == 0 || m_holdingOff) {
      if (QMessageBox* box = OpenBox()) Answer(box);
      return;
    }
    if (m_sinceOk.elapsed() < m_reachMs) return;
    // The click lands on the window as the window system delivers it: with a
    // box open, the window is blocked and the click is lost.
    const QPoint at = m_target->mapTo(&m_window, m_target->rect().center());
    QTest::mouseClick(m_window.windowHandle(), Qt::LeftButton, {}, at);
    if (QMessageBox* box = OpenBox()) {
      ++m_blocked;
      Answer(box);
      return;
    }
    m_reached = true;
    m_reachedAtMs = m_sinceOk.elapsed();
    m_look.stop();
  }

  void Answer(QMessageBox* box) {
    ++m_boxes;
    m_sinceOk.start();
    // After this call: the box's loop ends once the timer's slot returns.
    QTimer::singleShot(0, box->button(QMessageBox::Ok), &QAbstractButton::click);
  }

  TfrmMain& m_window;
  QPushButton* m_target;
  int m_reachMs;
  QTimer m_look;
  QElapsedTimer m_sinceOk;
  bool m_holdingOff = false;
  int m_boxes = 0;
  int m_blocked = 0;
  bool m_reached = false;
  qint64 m_reachedAtMs = 0;
};

class Lockout : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { m_previous = ui::SetErrorReporter(ShowErrorBox); }
  void TearDown() override { ui::SetErrorReporter(m_previous); }

  ui::ErrorReporter m_previous;
};

TEST_P(Lockout, TheUserReachesTimerStopOrExitWithin2sOfOkInEveryTrial) {
  const Case& c = GetParam();
  const bool hex = Hex(c.device);
  for (int trial = c.firstTrial; trial < c.firstTrial + kTrialsPerTest; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    PortLinks links;
    auto device = std::make_unique<Pty>();
    links.Link(kPort, device->SlavePath());
    bool failing = false;
    auto window = std::make_unique<TfrmMain>(LinesFailingEverySecondWrite(failing));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->Edit1->setText(QString::number(kPort));
    window->Button1Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->AfComPort1->Opening(); }, 10000));
    ASSERT_TRUE(window->AfComPort1->Active());

    // A device that never reads meets 4000 bytes a tick, and fills the line
    // and the output buffer within a few ticks; one that reads 20 KB/s meets
    // 150 KB/s.
    int tick = 0;
    if (c.device == Device::TextsThatDiffer) {
      // Two good pairs, then a bad pair of the tick's own: where the line
      // refuses the write the tick fails with the write error, elsewhere
      // with a bad pair never shown before.
      failing = true;
      window->Timer3->OnTimer = [w = window.get(), handler = window->Timer3->OnTimer, &tick] {
        w->Memo4->setPlainText(QStringLiteral("4142z") + QString::number(++tick % 36, 36));
        handler();
      };
      window->Edit3->setText(QString::number(c.periodMs));
    } else if (c.device == Device::MendedThenBrokenAgain) {
      window->Memo4->setPlainText(QStringLiteral("zz"));
      window->Edit3->setText(QString::number(c.periodMs));
    } else if (hex) {
      // Good pairs, then a bad one: with room on the line the bad pair fails
      // the tick, without room the write does; the two texts come in turn.
      const QString pairs = QStringLiteral("41").repeated(c.device == Device::TwoTextsInTurn ? 4000 : 2000);
      window->Memo4->setPlainText(c.device == Device::TwoTextsInTurn ? pairs + QStringLiteral("zz") : pairs);
      window->Edit3->setText(QString::number(c.periodMs));
    } else if (c.device == Device::ClosedByAFailedReopen) {
      window->Memo3->setPlainText(QStringLiteral("PING"));
      window->Edit2->setText(QString::number(c.periodMs));
    } else {
      window->Memo3->setPlainText(
          QString(c.device == Device::NeverReads ? 4000 : 150 * c.periodMs, QLatin1Char('A')));
      window->Edit2->setText(QString::number(c.periodMs));
    }
    const int bytesPerPass = c.device == Device::NeverReads ? 0 : c.device == Device::Vanishes ? 65536 : 200;
    auto reader = std::make_unique<Reader>(device->DeviceFd(), bytesPerPass);
    QPushButton* run = hex ? window->Button12 : window->Button11;
    QTest::mouseClick(run, Qt::LeftButton);
    ASSERT_EQ(run->text(), "Timer Stop");

    const bool byExit = trial % 5 == 4;
    User user(*window, byExit ? window->Button3 : run, kReachAfterMs[trial % 4]);
    user.HoldOff(ShownAgain(c.device));
    if (c.device == Device::Vanishes) {
      // Pulled out once sending is under way.
      ASSERT_TRUE(RunUntil([&] { return reader->Read() >= 4000; }, kFirstBoxWithinMs));
      reader->Stop();
      device->Vanish();
    } else if (c.device == Device::ClosedByAFailedReopen) {
      // A text went out; then "Open" on a number that names no device
      // closes the port, and its box is answered inside the click.
      ASSERT_TRUE(RunUntil([&] { return reader->Read() >= 4; }, kFirstBoxWithinMs));
      window->Edit1->setText(QStringLiteral("99"));
      QTest::mouseClick(window->Button1, Qt::LeftButton);
      ASSERT_FALSE(window->AfComPort1->Active());
    }
    ASSERT_TRUE(RunUntil([&] { return user.Answered(); }, kFirstBoxWithinMs)) << "no failure was shown";
    if (c.device == Device::MendedThenBrokenAgain) {
      // Mended, two ticks send; broken again, it fails again.
      window->Memo4->setPlainText(QStringLiteral("41"));
      ASSERT_TRUE(RunUntil([&] { return reader->Read() >= 2; }, kFirstBoxWithinMs));
      window->Memo4->setPlainText(QStringLiteral("zz"));
    }
    if (ShownAgain(c.device)) {
      ASSERT_TRUE(RunUntil([&] { return user.Boxes() >= MostBoxes(c.device); }, kFirstBoxWithinMs))
          << "the failure was not shown again";
      user.HoldOff(false);
    }
    ASSERT_TRUE(RunUntil([&] { return user.Reached(); }, 4 * kReachWithinMs))
        << "the user never reached the window: " << user.Boxes() << " boxes, " << user.BlockedClicks()
        << " clicks blocked";
    // After each OK the mode's failures are quiet for 2 s, so a click made
    // within that reaches the window.
    EXPECT_LE(user.Boxes(), MostBoxes(c.device));
    EXPECT_LE(user.MsFromLastOkToReach(), kReachWithinMs);

    if (byExit) {
      EXPECT_FALSE(window->isVisible()) << "EXIT closed the window";
    } else {
      EXPECT_EQ(run->text(), "Timer Run") << "Timer Stop stopped the mode";
      EXPECT_TRUE(window->Button2->isEnabled());
      // The user can close the port, and nothing is shown any more.
      QTest::mouseClick(window->Button2, Qt::LeftButton);
      EXPECT_FALSE(window->AfComPort1->Active());
    }
    reader.reset();
    window.reset();
  }
}

// Every case, each as tests of kTrialsPerTest of its kTrials trials.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (Device device : {Device::NeverReads, Device::ReadsSlowly, Device::Vanishes, Device::TwoTextsInTurn,
                        Device::TextsThatDiffer})
    for (int period : {1, 10, 100}) cases.push_back({period, device});
  cases.push_back({1000, Device::MendedThenBrokenAgain});
  cases.push_back({500, Device::ClosedByAFailedReopen});
  std::vector<Case> tests;
  for (const Case& c : cases)
    for (int first = 0; first < kTrials; first += kTrialsPerTest)
      tests.push_back({c.periodMs, c.device, first});
  return tests;
}

INSTANTIATE_TEST_SUITE_P(Devices, Lockout, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return NameOf(test.param); });

}  // namespace
