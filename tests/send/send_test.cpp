// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The one-shot sends through the real window: what a press on "Ascii" or
// "Hex" puts on the line, read on the far side of a pseudo-terminal, and what
// the error box shows when a send fails.
#include "port/af_com_port.h"
#include "tests/send/bytes_print.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint16_t kPort = 42;
constexpr int kQuietMs = 100;  // long enough for stray bytes to show up
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");

// What the error boxes showed, readable in a failure.
std::vector<std::string> Reports() {
  std::vector<std::string> reports;
  for (const QString& text : ErrorRecorder::Messages()) reports.push_back(text.toStdString());
  return reports;
}

std::vector<std::string> Report(const QString& text) { return {text.toStdString()}; }

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

// The window, port 42 linked to a pseudo-terminal; the port is opened by the
// tests that want it open.
class Sending : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device.SlavePath());
    window->Edit1->setText(QString::number(kPort));
  }

  void OpenPort() {
    ClickOpen();
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
  }

  // Everything the device receives, waiting for `count` bytes and then a
  // little longer for any that should not have come.
  QByteArray Received(qsizetype count) {
    QByteArray got = device.TakeAtLeast(count);
    QTest::qWait(kQuietMs);
    return got + device.Take();
  }

  PortLinks links;
  Pty device;
};

// --- What a press puts on the line -----------------------------------------

enum class Field { Ascii, Hex };

struct SendCase {
  const char* name;
  Field field;
  QString text;
  QByteArray sent;
  QString error;  // as the box shows it; empty when the send completes
};

void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class OnePress : public Sending, public ::testing::WithParamInterface<SendCase> {};

TEST_P(OnePress, SendsTheBytesTheFieldStandsForAndStopsAtTheFirstBadPair) {
  const SendCase& c = GetParam();
  OpenPort();
  QPlainTextEdit* memo = c.field == Field::Ascii ? window->Memo3 : window->Memo4;
  memo->setPlainText(c.text);
  const QString shown = memo->toPlainText();

  Click(c.field == Field::Ascii ? window->Button7 : window->Button9);

  EXPECT_EQ(Received(c.sent.size()), c.sent);
  if (c.error.isEmpty()) {
    EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  } else {
    EXPECT_EQ(Reports(), Report(c.error));
  }
  EXPECT_EQ(memo->toPlainText(), shown) << "a send changes no field";
  EXPECT_TRUE(window->AfComPort1->Active());
}

const SendCase kOnePressCases[] = {
    {"TextWithALineBreakSendsCrLfBetweenTheLines",
     Field::Ascii,
     "AB\nC",
     Bytes({0x41, 0x42, 0x0D, 0x0A, 0x43}),
     {}},
    {"TextKeepsBlanksAndTabsAtBothEnds", Field::Ascii, " a\tb ", Bytes({0x20, 0x61, 0x09, 0x62, 0x20}), {}},
    {"TextEndingInALineBreakSendsItToo", Field::Ascii, "x\n", Bytes({0x78, 0x0D, 0x0A}), {}},
    {"EmptyLinesAreJustTheirLineBreaks", Field::Ascii, "\n\n", Bytes({0x0D, 0x0A, 0x0D, 0x0A}), {}},
    {"ALineWrappedOnScreenAddsNoBytes", Field::Ascii, QString(400, 'w'), QByteArray(400, 'w'), {}},
    {"TextGoesOutInTheCodePage", Field::Ascii, QStringLiteral("\u00e9!"), QByteArray("\xC3\xA9!"), {}},
    {"ANonBreakingSpaceIsSentAsItsOwnBytesNotAsABlank",
     Field::Ascii,
     QStringLiteral("a\u00a0b"),
     QByteArray("a\xC2\xA0"
                "b"),
     {}},
    {"EmptyTextSendsNothing", Field::Ascii, "", {}, {}},

    {"HexHelloSendsFiveBytes", Field::Hex, "48656C6C6F", Bytes({0x48, 0x65, 0x6C, 0x6C, 0x6F}), {}},
    {"HexDigitsInEitherCase", Field::Hex, "0a0B", Bytes({0x0A, 0x0B}), {}},
    {"UpperCaseFFIsOneByte255", Field::Hex, "FF", Bytes({0xFF}), {}},
    {"LowerCaseFfIsOneByte255", Field::Hex, "ff", Bytes({0xFF}), {}},
    {"AnOddLastCharacterIsDroppedInSilence", Field::Hex, "ABC", Bytes({0xAB}), {}},
    {"OneCharacterSendsNothingAndRaisesNothing", Field::Hex, "7", {}, {}},
    {"EmptyHexSendsNothing", Field::Hex, "", {}, {}},
    {"ABlankInsideAPairFailsAfterThePairsBeforeIt", Field::Hex, "01 02", Bytes({0x01}),
     "'$ 0' is not a valid integer value."},
    {"AHexPrefixFailsAsItsFirstPair", Field::Hex, "0x41", {}, "'$0x' is not a valid integer value."},
    {"ALineBreakBetweenPairsFailsWithTheLineBreakInTheMessage", Field::Hex, "0102\n0304", Bytes({0x01, 0x02}),
     "'$\r\n' is not a valid integer value."},
    {"ATrailingLineBreakFailsAfterTheBytesBeforeIt", Field::Hex, "0A0B\n", Bytes({0x0A, 0x0B}),
     "'$\r\n' is not a valid integer value."},
    {"ALeadingBlankFailsTheFirstPair", Field::Hex, " 1", {}, "'$ 1' is not a valid integer value."},
    {"ASignIsNoHexDigit", Field::Hex, "41-1", Bytes({0x41}), "'$-1' is not a valid integer value."},
    {"ANonBreakingSpaceIsNoBlankToTheParser",
     Field::Hex,
     QStringLiteral("\u00a041"),
     {},
     QStringLiteral("'$\u00a0' is not a valid integer value.")},
};

INSTANTIATE_TEST_SUITE_P(Field, OnePress, ::testing::ValuesIn(kOnePressCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --- Typing, as the user does ----------------------------------------------

TEST_F(Sending, TextTypedWithEnterOrShiftEnterSendsCrLfBetweenTheLines) {
  OpenPort();
  for (const Qt::KeyboardModifiers modifiers :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    window->Memo3->clear();
    QTest::keyClicks(window->Memo3, "AB");
    QTest::keyClick(window->Memo3, Qt::Key_Return, modifiers);
    QTest::keyClicks(window->Memo3, "C");
    Click(window->Button7);
    EXPECT_EQ(Received(5), Bytes({0x41, 0x42, 0x0D, 0x0A, 0x43})) << "modifiers " << modifiers.toInt();
  }
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

TEST_F(Sending, EachPressSendsTheWholeFieldAnewWithNoHalfPairCarriedOver) {
  OpenPort();
  window->Memo3->setPlainText("ok");
  window->Memo4->setPlainText("ABC");
  Click(window->Button7);
  Click(window->Button9);
  Click(window->Button9);
  Click(window->Button7);
  EXPECT_EQ(Received(8), QByteArray("ok\xAB\xAB"
                                    "ok"));
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

// --- A closed port ------------------------------------------------------------

struct ClosedCase {
  const char* name;
  Field field;
  QString text;
  QString error;  // empty: nothing is reported
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedPort : public Sending, public ::testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedPort, RefusesAtTheFirstByteOrConvertsFirst) {
  const ClosedCase& c = GetParam();
  // Opened and closed again, so that a byte that slipped through would be seen.
  OpenPort();
  Click(window->Button2);
  ASSERT_FALSE(window->AfComPort1->Active());
  (c.field == Field::Ascii ? window->Memo3 : window->Memo4)->setPlainText(c.text);

  Click(c.field == Field::Ascii ? window->Button7 : window->Button9);

  if (c.error.isEmpty()) {
    EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  } else {
    EXPECT_EQ(Reports(), Report(c.error)) << "one box, at the first byte";
  }
  QTest::qWait(kQuietMs);
  EXPECT_EQ(device.Take(), QByteArray());
}

const ClosedCase kClosedCases[] = {
    {"TextFailsWithTheWriteErrorShownUnchanged", Field::Ascii, "AB\nC", kWriteRefused},
    {"AGoodFirstPairFailsWithTheWriteError", Field::Hex, "4142", kWriteRefused},
    {"GoodPairsBeforeABadOneFailWithTheWriteError", Field::Hex, "4142zz", kWriteRefused},
    {"ABadFirstPairFailsWithTheConversionError", Field::Hex, "zz41", "'$zz' is not a valid integer value."},
    {"EmptyTextRaisesNothing", Field::Ascii, "", {}},
    {"EmptyHexRaisesNothing", Field::Hex, "", {}},
    {"ALoneHexCharacterRaisesNothing", Field::Hex, "4", {}},
};

INSTANTIATE_TEST_SUITE_P(Field, ClosedPort, ::testing::ValuesIn(kClosedCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(Sending, APortNeverOpenedRefusesTheFirstByteWithNoRoom) {
  window->Memo3->setPlainText("x");
  Click(window->Button7);
  EXPECT_EQ(Reports(), Report(kWriteRefused));
}

// --- A line slower than the send -----------------------------------------------

// The device stops taking bytes (its line held off), or takes them slower
// than the 100 KB/s for which a send waits: the send fails with the
// buffer-full error once the output buffer has no room, and the bytes queued
// before it still go out, in order, and no more after them.
enum class Device { Stalled, Reads50KBps };

struct SlowLine {
  const char* name;
  Field field;
  Device device;
  int bytes;  // of text to send
};

void PrintTo(const SlowLine& c, std::ostream* os) { *os << c.name; }

// Reads the device side in passes of `perPass` bytes every 10 ms, on a thread
// of its own, until Drain(): then as fast as bytes come.
class PacedReader {
 public:
  PacedReader(int fd, int perPass) {
    m_thread = std::thread([this, fd, perPass] {
      std::vector<char> bytes(65536);
      while (!m_stop) {
        const std::size_t wanted = m_drain ? bytes.size() : static_cast<std::size_t>(perPass);
        const ssize_t got = ::read(fd, bytes.data(), wanted);
        if (got > 0) {
          const std::lock_guard<std::mutex> held(m_lock);
          m_read.append(bytes.data(), got);
        }
        if (!m_drain || got <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  ~PacedReader() {
    m_stop = true;
    m_thread.join();
  }
  void Drain() { m_drain = true; }
  QByteArray Read() {
    const std::lock_guard<std::mutex> held(m_lock);
    return m_read;
  }

 private:
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_drain{false};
  std::mutex m_lock;
  QByteArray m_read;  // guarded by m_lock
  std::thread m_thread;
};

class SlowerLine : public Sending, public ::testing::WithParamInterface<SlowLine> {};

TEST_P(SlowerLine, FailsTheSendOnceTheBufferIsFullAndTheQueuedBytesStillGoOut) {
  const SlowLine& c = GetParam();
  OpenPort();
  QByteArray text;
  for (int i = 0; i < c.bytes; ++i) text.append(static_cast<char>('A' + i % 26));
  if (c.field == Field::Ascii) {
    window->Memo3->setPlainText(QString::fromLatin1(text));
  } else {
    window->Memo4->setPlainText(QString::fromLatin1(text.toHex()));
  }

  std::optional<PacedReader> reader;
  if (c.device == Device::Stalled)
    device.StopOutput();
  else
    reader.emplace(device.DeviceFd(), 512);
  Click(c.field == Field::Ascii ? window->Button7 : window->Button9);
  EXPECT_EQ(Reports(), Report(kWriteRefused));
  EXPECT_TRUE(window->AfComPort1->Active());

  QByteArray got;
  if (c.device == Device::Stalled) {
    device.ResumeOutput();
    got = Received(window->AfComPort1->OutBufSize());
    EXPECT_EQ(got.size(), window->AfComPort1->OutBufSize()) << "the bytes that fitted, and no more";
  } else {
    // Everything queued drains, then the line goes quiet.
    reader->Drain();
    qsizetype seen = -1;
    while (seen != reader->Read().size()) {
      seen = reader->Read().size();
      QTest::qWait(kQuietMs);
    }
    got = reader->Read();
    EXPECT_GT(got.size(), window->AfComPort1->OutBufSize()) << "the system's own buffer took bytes too";
    EXPECT_LT(got.size(), text.size()) << "the send failed part-way";
  }
  EXPECT_TRUE(got == text.left(got.size())) << "the bytes before the failure, in order";
}

const SlowLine kSlowLines[] = {
    {"StalledAscii", Field::Ascii, Device::Stalled, 3000},
    {"StalledHex", Field::Hex, Device::Stalled, 3000},
    {"ReadingAt50KBpsAscii", Field::Ascii, Device::Reads50KBps, 200000},
    {"ReadingAt50KBpsHex", Field::Hex, Device::Reads50KBps, 200000},
};

INSTANTIATE_TEST_SUITE_P(Devices, SlowerLine, ::testing::ValuesIn(kSlowLines),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
