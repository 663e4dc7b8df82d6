// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What a user can throw at the window: a megabyte pasted into a send field,
// port numbers at the limits of 32 bits and beyond, and lists left with no
// entry selected.
#include "port/af_com_port.h"
#include "tests/support/pty_link.h"
#include "tests/support/window_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <limits>

namespace {

constexpr std::uint16_t kPort = 46;
constexpr qsizetype kPasteSize = 1 << 20;
// A generous bound that only tells a responsive window from a stuck one.
constexpr qint64 kStuckMs = 5000;

const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");

class BadInput : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    links.Link(kPort, device.SlavePath());
  }

  void OpenPort() {
    window->Edit1->setText(QString::number(kPort));
    ClickOpen();
    ASSERT_TRUE(window->AfComPort1->Active()) << ErrorRecorder::Last().toStdString();
  }

  // Everything the device receives until the line has been quiet for a while.
  QByteArray DrainDevice() {
    QByteArray got;
    for (;;) {
      QTest::qWait(300);
      const QByteArray more = device.Take();
      if (more.isEmpty()) return got;
      got += more;
    }
  }

  PortLinks links;
  Pty device;
};

// --- A megabyte pasted into a send field --------------------------------------

// Printable lines of 63 characters, each ended by a line break.
QString PastedText() {
  QString text;
  text.reserve(kPasteSize);
  for (int i = 0; text.size() < kPasteSize; ++i) {
    text += QChar(u'!' + i % 94);
    if (text.size() % 64 == 63) text += QLatin1Char('\n');
  }
  text.truncate(kPasteSize);
  return text;
}
QByteArray TextBytes(const QString& text) { return text.toLatin1().replace("\n", "\r\n"); }

// Pairs 00 to FF over and over, on one line.
QString PastedHex() {
  QString text;
  text.reserve(kPasteSize);
  for (int i = 0; text.size() < kPasteSize; ++i) text += QString::asprintf("%02X", i % 256);
  text.truncate(kPasteSize);
  return text;
}
QByteArray HexBytes(const QString& text) { return QByteArray::fromHex(text.toLatin1()); }

struct PasteCase {
  const char* name;
  QPlainTextEdit* TfrmMain::*memo;
  QPushButton* TfrmMain::*button;
  QString (*content)();
  QByteArray (*bytes)(const QString&);
  bool portOpen;
};

void PrintTo(const PasteCase& c, std::ostream* os) { *os << c.name; }

class MegabytePaste : public BadInput, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(MegabytePaste, SendsWhatFitsFailsOnceAndLeavesTheWindowResponsive) {
  const PasteCase& c = GetParam();
  if (c.portOpen) OpenPort();
  QPlainTextEdit* memo = window.get()->*c.memo;
  const QString pasted = c.content();
  QApplication::clipboard()->setText(pasted);
  memo->setFocus();
  QElapsedTimer timer;
  timer.start();
  QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
  const qint64 pasteMs = timer.elapsed();
  ASSERT_EQ(memo->toPlainText().size(), kPasteSize) << "the paste arrived whole";
  EXPECT_LT(pasteMs, kStuckMs) << "the paste returns";

  timer.restart();
  Click(window.get()->*c.button);
  const qint64 clickMs = timer.elapsed();
  EXPECT_LT(clickMs, kStuckMs) << "the click returns";
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kWriteRefused});

  // The window goes on serving events at once.
  bool served = false;
  QTimer::singleShot(0, [&] { served = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return served; }, 1000));

  const QByteArray received = DrainDevice();
  const QByteArray expected = c.bytes(pasted);
  if (c.portOpen) {
    // What was queued before the buffer was full still goes out, in order.
    EXPECT_GE(received.size(), 2048);
    EXPECT_LT(received.size(), expected.size());
    EXPECT_TRUE(received == expected.left(received.size())) << "the device got the start of the field";
  } else {
    EXPECT_TRUE(received.isEmpty()) << "with the port closed it fails at the first byte";
  }
  EXPECT_EQ(ErrorRecorder::Count(), 1);
  std::printf("[ figures  ] paste %lld ms, send click %lld ms, %lld bytes reached the device\n",
              static_cast<long long>(pasteMs), static_cast<long long>(clickMs),
              static_cast<long long>(received.size()));
}

const PasteCase kPastes[] = {
    {"TextIntoTheAsciiFieldPortOpen", &TfrmMain::Memo3, &TfrmMain::Button7, PastedText, TextBytes, true},
    {"UnbrokenTextIntoTheAsciiFieldPortOpen", &TfrmMain::Memo3, &TfrmMain::Button7, PastedHex, TextBytes,
     true},
    {"HexIntoTheHexFieldPortOpen", &TfrmMain::Memo4, &TfrmMain::Button9, PastedHex, HexBytes, true},
    {"TextIntoTheAsciiFieldPortClosed", &TfrmMain::Memo3, &TfrmMain::Button7, PastedText, TextBytes, false},
    {"HexIntoTheHexFieldPortClosed", &TfrmMain::Memo4, &TfrmMain::Button9, PastedHex, HexBytes, false},
};

INSTANTIATE_TEST_SUITE_P(Pastes, MegabytePaste, ::testing::ValuesIn(kPastes),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Port numbers at the 32-bit limits and beyond ---------------------------

constexpr std::uint16_t kHighest = 65535;

struct NumberCase {
  const char* name;
  const char* typed;
  const char* box;  // empty: the port opens
  std::int32_t portNo;
  std::uint16_t comNumber;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class PortNumberLimits : public BadInput, public ::testing::WithParamInterface<NumberCase> {
 protected:
  void SetUp() override {
    BadInput::SetUp();
    links.Link(kHighest, highest.SlavePath());
  }
  Pty highest;  // the device behind COM65535
};

TEST_P(PortNumberLimits, OpenTakesTheLowSixteenBitsOrFailsWithTheExactText) {
  const NumberCase& c = GetParam();
  QTest::keyClicks(window->Edit1, QString::fromLatin1(c.typed));
  ASSERT_EQ(window->Edit1->text(), QString::fromLatin1(c.typed));
  ClickOpen();
  EXPECT_EQ(ErrorRecorder::Messages().join('|'), QString::fromLatin1(c.box));
  EXPECT_EQ(window->AfComPort1->Active(), c.box[0] == '\0');
  EXPECT_EQ(TfrmMainProbe::PortNo(*window), c.portNo);
  EXPECT_EQ(window->AfComPort1->ComNumber(), c.comNumber);
  if (window->AfComPort1->Active()) {
    highest.Send("top");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Memo1->toPlainText() == "top\n"; }, 5000))
        << "the device behind COM65535 is the one opened";
  }
}

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A fresh window holds PortNo 0 and ComNumber 12; a text that does not
// convert leaves both.
const NumberCase kNumbers[] = {
    {"Int32MaxOpensTheHighestPort", "2147483647", "", kMax, kHighest},
    {"Int32MaxInHexOpensTheHighestPort", "$7FFFFFFF", "", kMax, kHighest},
    {"AllBitsInHexIsMinusOne", "$FFFFFFFF", "", -1, kHighest},
    {"LeadingZerosBeforeEightHexDigitsAreFree", "0x000000000FFFFFFFF", "", -1, kHighest},
    {"Int32MinHasLowBitsZero", "-2147483648", "Invalid port number (COM0)", kMin, 0},
    {"SignBitInHexHasLowBitsZero", "$80000000", "Invalid port number (COM0)", kMin, 0},
    {"OnePastSixteenBitsWrapsToZero", "65536", "Invalid port number (COM0)", 65536, 0},
    {"OneAboveInt32Max", "2147483648", "'2147483648' is not a valid integer value.", 0, 12},
    {"OneBelowInt32Min", "-2147483649", "'-2147483649' is not a valid integer value.", 0, 12},
    {"ElevenDigits", "99999999999", "'99999999999' is not a valid integer value.", 0, 12},
    {"AllBitsInDecimal", "4294967295", "'4294967295' is not a valid integer value.", 0, 12},
    {"NineSignificantHexDigits", "$100000000", "'$100000000' is not a valid integer value.", 0, 12},
    {"SignedHex", "-$1", "'-$1' is not a valid integer value.", 0, 12},
};

INSTANTIATE_TEST_SUITE_P(Limits, PortNumberLimits, ::testing::ValuesIn(kNumbers),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Lists with no entry selected -------------------------------------------

// How a list is left without a selected entry.
enum class Unselected { Cleared, TypedTextNamingNoEntry };

struct ListCase {
  int mask;  // bit i: list i+1 (speed, data bits, stop bits, parity) has no entry
  Unselected how;
};

std::string ListCaseName(const ListCase& c) {
  static const char* kNames[] = {"Speed", "DataBits", "StopBits", "Parity"};
  std::string name = c.how == Unselected::Cleared ? "Cleared" : "Typed";
  if (c.mask == 0) name += "None";
  for (int list = 0; list < 4; ++list)
    if (c.mask & (1 << list)) name += kNames[list];
  return name;
}

void PrintTo(const ListCase& c, std::ostream* os) { *os << ListCaseName(c); }

class ListsWithNoEntry : public BadInput, public ::testing::WithParamInterface<ListCase> {
 protected:
  QComboBox* List(int list) const {
    QComboBox* const lists[] = {window->ComboBox1, window->ComboBox2, window->ComboBox3, window->ComboBox4};
    return lists[list];
  }
};

TEST_P(ListsWithNoEntry, KeepTheirSettingsAndTheOthersTakeTheChosenEntries) {
  const ListCase& c = GetParam();
  // A first Open with other entries than the start values, so that "kept"
  // and "taken" differ from each other and from the start.
  const int first[] = {6, 3, 2, 2};    // 9600, 7, Two, Even
  const int second[] = {14, 2, 0, 4};  // 256000, 6, One, Space
  for (int list = 0; list < 4; ++list) List(list)->setCurrentIndex(first[list]);
  OpenPort();
  Click(window->Button2);

  for (int list = 0; list < 4; ++list) {
    QComboBox* combo = List(list);
    if (!(c.mask & (1 << list))) {
      combo->setCurrentIndex(second[list]);
    } else if (c.how == Unselected::Cleared) {
      combo->setCurrentIndex(-1);
    } else {
      combo->setFocus();
      combo->clearEditText();
      QTest::keyClicks(combo, "bogus");
      ASSERT_EQ(combo->currentText(), "bogus");
    }
  }
  OpenPort();
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();

  const TAfComPort& port = *window->AfComPort1;
  const auto chosen = [&](int list) { return (c.mask & (1 << list)) ? first[list] : second[list]; };
  EXPECT_EQ(port.BaudRate(), static_cast<TAfBaudrate>(chosen(0)));
  EXPECT_EQ(port.Databits(), static_cast<TAfDatabits>(chosen(1)));
  EXPECT_EQ(port.Stopbits(), static_cast<TAfStopbits>(chosen(2)));
  EXPECT_EQ(port.Parity(), static_cast<TAfParity>(chosen(3)));
  EXPECT_EQ(port.UserBaudRate(), 0);
}

std::vector<ListCase> AllListCases() {
  std::vector<ListCase> cases;
  for (const Unselected how : {Unselected::Cleared, Unselected::TypedTextNamingNoEntry})
    for (int mask = 0; mask < 16; ++mask) cases.push_back({mask, how});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, ListsWithNoEntry, ::testing::ValuesIn(AllListCases()),
                         [](const auto& row) { return ListCaseName(row.param); });

}  // namespace
