// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The window on Linux's real serial drivers, inside the rig's guest
// (run_rig.py): QEMU's 16550A on the 8250 driver as COM1 (/dev/ttyS0), a
// second 16550A whose far end drains at 9600 bit/s as COM2 (/dev/ttyS1), and
// QEMU's FT232 on ftdi_sio as COM33 (/dev/ttyUSB0). The host plays each far
// end and says what the line truly ran: the 16550's registers, the FTDI
// chip's control requests, QEMU's trace events.
#include "port/af_com_port.h"
#include "port/line_settings.h"
#include "tests/faults/device_stream.h"
#include "tests/rig/host_link.h"
#include "tests/support/window_fixture.h"
#include "ui/timer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int kDeadlineMs = 20000;
// The box ends a message with a full stop where it has none.
const QString kDcb = QStringLiteral("Error setting parameters from DCB.");
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");
// A process that spins uses about 1000 ms of CPU in a second; a quiet one
// next to nothing. The bound only tells the two apart.
constexpr std::chrono::milliseconds kQuietCpuPerSecond{300};

struct Device {
  const char* name;
  const char* host;  // its name for run_rig.py
  std::uint16_t com;
  const char* path;
};
const Device kUart{"Uart16550", "uart", 1, "/dev/ttyS0"};
const Device kSlow{"SlowUart16550", "slow", 2, "/dev/ttyS1"};
const Device kFtdi{"Ft232", "ftdi", 33, "/dev/ttyUSB0"};

void PrintTo(const Device& device, std::ostream* os) { *os << device.name; }

// Each list's entry by what it says, so that an entry added to a list moves
// no row: its index in the production table.
consteval int SpeedIndex(int bitsPerSecond) {
  for (std::size_t i = 0; i < kBaudRates.size(); ++i)
    if (BaudRateValue(kBaudRates[i].value) == bitsPerSecond) return static_cast<int>(i);
  throw "no such speed in kBaudRates";
}
consteval int DataBitsIndex(int bits) {
  for (std::size_t i = 0; i < kDataBits.size(); ++i)
    if (kDataBits[i].text.size() == 1 && kDataBits[i].text[0] - '0' == bits) return static_cast<int>(i);
  throw "no such entry in kDataBits";
}
constexpr int IndexOf(TAfStopbits stop) { return static_cast<int>(stop); }
constexpr int IndexOf(TAfParity parity) { return static_cast<int>(parity); }

// The indexes of the four lists: speed, data bits, stop bits, parity.
struct Entries {
  int baud = SpeedIndex(9600);
  int data = DataBitsIndex(8);
  int stop = IndexOf(TAfStopbits::sbOne);
  int parity = IndexOf(TAfParity::paNone);
};

consteval Entries Speed(int bitsPerSecond) {
  Entries entries;
  entries.baud = SpeedIndex(bitsPerSecond);
  return entries;
}
consteval Entries DataBits(int bits) {
  Entries entries;
  entries.data = DataBitsIndex(bits);
  return entries;
}
consteval Entries StopBits(TAfStopbits stop, int dataBits = 8) {
  Entries entries;
  entries.stop = IndexOf(stop);
  entries.data = DataBitsIndex(dataBits);
  return entries;
}
consteval Entries Parity(TAfParity parity) {
  Entries entries;
  entries.parity = IndexOf(parity);
  return entries;
}

// The frame a line ran, as the host read it.
struct Frame {
  int speed = 0;
  int data = 0;
  std::string parity;
  std::string stop;
  bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& frame) {
  return os << frame.speed << " " << frame.data << frame.parity << frame.stop;
}

Frame FrameOf(const std::map<std::string, std::string>& line) {
  Frame frame;
  frame.speed = static_cast<int>(std::lround(std::stod(line.at("speed"))));
  frame.data = std::stoi(line.at("data"));
  frame.parity = line.at("parity");
  frame.stop = line.at("stop");
  return frame;
}

class RigWindow : public WindowTest {
 protected:
  void SetUp() override {
    if (!HostLink::Get().Available())
      GTEST_SKIP() << "runs only inside the rig's guest (tests/rig/run_rig.py)";
    WindowTest::SetUp();
    window->OnLinesShown = [this](const QString&, const QString& hexLine) {
      shown += QByteArray::fromHex(hexLine.toLatin1());
    };
  }

  HostLink& Host() { return HostLink::Get(); }

  void Choose(const Device& device, const Entries& entries) {
    window->Edit1->setText(QString::number(device.com));
    window->ComboBox1->setCurrentIndex(entries.baud);
    window->ComboBox2->setCurrentIndex(entries.data);
    window->ComboBox3->setCurrentIndex(entries.stop);
    window->ComboBox4->setCurrentIndex(entries.parity);
  }

  void Open(const Device& device, const Entries& entries = {}) {
    Choose(device, entries);
    Click(window->Button1);
  }

  void OpenWell(const Device& device, const Entries& entries = {}) {
    Open(device, entries);
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(window->AfComPort1->Active());
  }

  bool WaitShown(qsizetype count, int deadlineMs = kDeadlineMs) {
    return QTest::qWaitFor([&] { return shown.size() >= count; }, deadlineMs);
  }

  // What the far end got, gathered until `count` bytes came.
  QByteArray HostGets(const Device& device, qsizetype count, int deadlineMs = kDeadlineMs) {
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
          got += Host().Got(device.host);
          return got.size() >= count;
        },
        deadlineMs);
    return got;
  }

  QByteArray shown;  // every byte the views were given, in order
};

// --- Open, send both ways, DTR and RTS ---------------------------------------------

class Exchange : public RigWindow, public ::testing::WithParamInterface<Device> {};

TEST_P(Exchange, OpensAt9600With8N1AndDtrRtsRaisedAndCarriesBytesBothWays) {
  const Device& device = GetParam();
  Host().Ask("mark");
  OpenWell(device);
  const auto line = Host().Line(device.host);
  EXPECT_EQ(FrameOf(line), (Frame{9600, 8, "N", "1"}));
  EXPECT_EQ(line.at("dtr"), "1");
  EXPECT_EQ(line.at("rts"), "1");
  // The driver's own view of the modem lines.
  const int fd = ::open(device.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int lines = 0;
  EXPECT_EQ(::ioctl(fd, TIOCMGET, &lines), 0);
  ::close(fd);
  EXPECT_EQ(lines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);

  window->Memo3->setPlainText(QStringLiteral("Hello, line\n2"));
  Click(window->Button7);
  EXPECT_EQ(HostGets(device, 14), QByteArray("Hello, line\r\n2"));
  window->Memo4->setPlainText(QStringLiteral("00FF7E0d0A"));
  Click(window->Button9);
  EXPECT_EQ(HostGets(device, 5), QByteArray::fromHex("00FF7E0D0A"));

  const QByteArray answer = QByteArray("device says hi\0\xFF\r\n", 18);
  Host().Send(device.host, answer);
  ASSERT_TRUE(WaitShown(answer.size()));
  EXPECT_EQ(shown, answer);
  EXPECT_TRUE(window->Memo1->toPlainText().contains(QStringLiteral("device says hi")));
  EXPECT_TRUE(window->Memo2->toPlainText().contains(
      QStringLiteral("64 65 76 69 63 65 20 73 61 79 73 20 68 69 00 FF 0D 0A")));
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothDevices, Exchange, ::testing::Values(kUart, kFtdi),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Every entry of every list ----------------------------------------------------

// One entry of one list, the others at 9600, 8, One, None; and the frame the
// line ran, or no frame: the DCB box, and the line as it was. These rows are
// the settings table of docs/line-settings.md.
struct SettingsRow {
  const Device* device;
  Entries entries;
  Frame ran;  // speed 0: refused
  const char* why = "";
};

std::string NameOf(const SettingsRow& row) {
  const Entries& e = row.entries;
  std::string name = std::string(row.device->name) + "_" + std::string(kBaudRates[e.baud].text) + "_" +
                     std::string(kDataBits[e.data].text) + "_" + std::string(kStopBits[e.stop].text) + "_" +
                     std::string(kParities[e.parity].text);
  return name;
}

void PrintTo(const SettingsRow& row, std::ostream* os) { *os << NameOf(row); }

const Frame kRefused{};
Frame Ran(int speed, int data = 8, const char* parity = "N", const char* stop = "1") {
  return Frame{speed, data, parity, stop};
}

using enum TAfStopbits;
using enum TAfParity;

const SettingsRow kSettings[] = {
    // The 16550A: a baud base of 115200 over a whole divisor.
    {&kUart, Speed(110), Ran(110), "divisor 1047: 110.03"},
    {&kUart, Speed(300), Ran(300)},
    {&kUart, Speed(600), Ran(600)},
    {&kUart, Speed(1200), Ran(1200)},
    {&kUart, Speed(2400), Ran(2400)},
    {&kUart, Speed(4800), Ran(4800)},
    {&kUart, Speed(9600), Ran(9600)},
    {&kUart, Speed(14400), Ran(14400)},
    {&kUart, Speed(19200), Ran(19200)},
    {&kUart, Speed(38400), Ran(38400)},
    {&kUart, Speed(56000), kRefused, "divisor 2 runs 57600, 2.9 % fast"},
    {&kUart, Speed(57600), Ran(57600)},
    {&kUart, Speed(115200), Ran(115200)},
    {&kUart, Speed(128000), kRefused, "above the baud base"},
    {&kUart, Speed(256000), kRefused, "above the baud base"},
    {&kUart, DataBits(4), kRefused, "Linux has no 4 data bits"},
    {&kUart, DataBits(5), Ran(9600, 5)},
    {&kUart, DataBits(6), Ran(9600, 6)},
    {&kUart, DataBits(7), Ran(9600, 7)},
    {&kUart, StopBits(sbOneAndHalf), kRefused, "1.5 stop bits go with 5 data bits only"},
    {&kUart, StopBits(sbTwo), Ran(9600, 8, "N", "2")},
    {&kUart, StopBits(sbOneAndHalf, 5), Ran(9600, 5, "N", "1.5")},
    {&kUart, StopBits(sbTwo, 5), kRefused, "2 stop bits go with 6 to 8 data bits only"},
    {&kUart, Parity(paOdd), Ran(9600, 8, "O")},
    {&kUart, Parity(paEven), Ran(9600, 8, "E")},
    {&kUart, Parity(paMark), Ran(9600, 8, "M")},
    {&kUart, Parity(paSpace), Ran(9600, 8, "S")},
    // The FT232B: 3 MHz over a 14-bit divisor with a fraction in eighths.
    {&kFtdi, Speed(110), kRefused, "below the chip's lowest speed, 184"},
    {&kFtdi, Speed(300), Ran(300)},
    {&kFtdi, Speed(600), Ran(600)},
    {&kFtdi, Speed(1200), Ran(1200)},
    {&kFtdi, Speed(2400), Ran(2400)},
    {&kFtdi, Speed(4800), Ran(4800)},
    {&kFtdi, Speed(9600), Ran(9600)},
    {&kFtdi, Speed(14400), Ran(14397)},
    {&kFtdi, Speed(19200), Ran(19200)},
    {&kFtdi, Speed(38400), Ran(38400)},
    {&kFtdi, Speed(56000), Ran(55944)},
    {&kFtdi, Speed(57600), Ran(57553)},
    {&kFtdi, Speed(115200), Ran(115384)},
    {&kFtdi, Speed(128000), Ran(127659)},
    {&kFtdi, Speed(256000), Ran(255319)},
    {&kFtdi, DataBits(4), kRefused, "Linux has no 4 data bits"},
    {&kFtdi, DataBits(5), kRefused, "FTDI chips do 7 or 8 data bits"},
    {&kFtdi, DataBits(6), kRefused, "FTDI chips do 7 or 8 data bits"},
    {&kFtdi, DataBits(7), Ran(9600, 7)},
    {&kFtdi, StopBits(sbOneAndHalf), kRefused, "1.5 stop bits go with 5 data bits only"},
    {&kFtdi, StopBits(sbTwo), Ran(9600, 8, "N", "2")},
    {&kFtdi, StopBits(sbOneAndHalf, 5), kRefused, "FTDI chips do 7 or 8 data bits"},
    {&kFtdi, StopBits(sbTwo, 5), kRefused, "2 stop bits go with 6 to 8 data bits only"},
    {&kFtdi, Parity(paOdd), Ran(9600, 8, "O")},
    {&kFtdi, Parity(paEven), Ran(9600, 8, "E")},
    {&kFtdi, Parity(paMark), Ran(9600, 8, "M"), "QEMU's model refuses mark"},
    {&kFtdi, Parity(paSpace), Ran(9600, 8, "S"), "QEMU's model refuses space"},
};

class Settings : public RigWindow, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P(Settings, OpenWithExactlyThatFrameOrGiveTheDcbBox) {
  const SettingsRow& row = GetParam();
  const Device& device = *row.device;
  // The line as another program left it, so that a refusal that changed
  // anything would show.
  const std::string stty = "stty -F " + std::string(device.path) + " 4800 cs7 parenb -parodd -cstopb";
  ASSERT_EQ(std::system(stty.c_str()), 0);
  const Frame before = FrameOf(Host().Line(device.host));
  ASSERT_EQ(before, (Frame{4800, 7, "E", "1"}));
  Host().Ask("mark");
  Open(device, row.entries);
  const auto line = Host().Line(device.host);
  if (row.ran == kRefused) {
    EXPECT_EQ(ErrorRecorder::Messages().join('|').toStdString(), kDcb.toStdString());
    EXPECT_FALSE(window->AfComPort1->Active());
    EXPECT_EQ(FrameOf(line), before) << "the line is as it was";
  } else {
    EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    EXPECT_TRUE(window->AfComPort1->Active());
    EXPECT_EQ(FrameOf(line), row.ran);
    if (line.count("traced")) {
      EXPECT_EQ(std::stoi(line.at("traced")), row.ran.speed) << "QEMU's trace";
    }
  }
  std::ostringstream ran;
  if (row.ran == kRefused)
    ran << "refused";
  else
    ran << FrameOf(line);
  if (line.count("model")) ran << " (QEMU's model: " << line.at("model") << ")";
  std::printf("[ line ran ] %s: %s\n", NameOf(row).c_str(), ran.str().c_str());
  Click(window->Button2);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, Settings, ::testing::ValuesIn(kSettings),
                         [](const auto& row) { return NameOf(row.param); });

// --- A speed change while open; Close puts the line back -------------------------

class WhileOpen : public RigWindow, public ::testing::WithParamInterface<Device> {};

TEST_P(WhileOpen, ANewSpeedAppliesAtOnceAndNoByteIsLost) {
  const Device& device = GetParam();
  OpenWell(device);
  const QByteArray stream = StreamPattern(3000, 7);
  Host().Ask(std::string("stream ") + device.host + " 3000 1000 7");
  ASSERT_TRUE(WaitShown(500));
  Choose(device, Speed(115200));
  Click(window->Button1);
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  EXPECT_TRUE(window->AfComPort1->Active());
  EXPECT_NEAR(FrameOf(Host().Line(device.host)).speed, 115200, 115200 * 0.002);
  window->Memo3->setPlainText(QStringLiteral("after"));
  Click(window->Button7);
  EXPECT_EQ(HostGets(device, 5), QByteArray("after"));
  Host().Ask(std::string("stream-wait ") + device.host + " 30");
  ASSERT_TRUE(WaitShown(stream.size()));
  EXPECT_EQ(shown, stream);
}

// A change the hardware would run otherwise is refused while open as at
// Open: the box, and the port stays open with the line as it was.
TEST_P(WhileOpen, ARefusedChangeKeepsThePortOpenWithItsLine) {
  const Device& device = GetParam();
  const bool uart = std::string(device.host) == "uart";
  OpenWell(device, uart ? Speed(57600) : Entries{});
  const Frame before = FrameOf(Host().Line(device.host));
  // 56000 on the 16550 (divisor 2 runs 57600); 5 data bits on the FT232.
  Choose(device, uart ? Speed(56000) : DataBits(5));
  Click(window->Button1);
  EXPECT_EQ(ErrorRecorder::Messages().join('|').toStdString(), kDcb.toStdString());
  EXPECT_TRUE(window->AfComPort1->Active());
  EXPECT_EQ(FrameOf(Host().Line(device.host)), before);
  Host().Send(device.host, "still here");
  ASSERT_TRUE(WaitShown(10));
  EXPECT_EQ(shown, QByteArray("still here"));
}

TEST_P(WhileOpen, CloseGivesTheLineBackItsSettings) {
  const Device& device = GetParam();
  // The line as another program left it: 4800 bit/s, 7 data bits, odd.
  ASSERT_EQ(std::system(("stty -F " + std::string(device.path) + " 4800 cs7 parenb parodd -cstopb").c_str()),
            0);
  const auto before = Host().Line(device.host);
  ASSERT_EQ(FrameOf(before), (Frame{4800, 7, "O", "1"}));
  Entries fast = StopBits(sbTwo);
  fast.baud = SpeedIndex(115200);
  fast.parity = IndexOf(paEven);
  OpenWell(device, fast);
  EXPECT_NEAR(FrameOf(Host().Line(device.host)).speed, 115200, 115200 * 0.002);
  Click(window->Button2);
  EXPECT_EQ(FrameOf(Host().Line(device.host)), FrameOf(before));
  ASSERT_EQ(std::system(("stty -F " + std::string(device.path) + " 9600 cs8 -parenb").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, WhileOpen, ::testing::Values(kUart, kFtdi),
                         [](const auto& row) { return std::string(row.param.name); });

// --- The USB adapter pulled out ----------------------------------------------------

enum class Activity { Idle, Receiving, Sending };

class Unplug : public RigWindow, public ::testing::WithParamInterface<Activity> {
 protected:
  const QString kLossText = QStringLiteral("Device COM33 is no longer available - AfComPort1 ");

  static bool HoldsAUsbDevice() {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
      if (fd.symLinkTarget().startsWith(QStringLiteral("/dev/ttyUSB"))) return true;
    return false;
  }
};

TEST_P(Unplug, GivesOneBoxReleasesTheDeviceLeavesTheWindowAnsweringAndOpensAfterReplug) {
  OpenWell(kFtdi);
  switch (GetParam()) {
    case Activity::Idle:
      break;
    case Activity::Receiving:
      Host().Ask("stream ftdi 200000 11520 3");
      ASSERT_TRUE(WaitShown(2000));
      break;
    case Activity::Sending:
      window->Memo3->setPlainText(QString(100, QLatin1Char('S')));
      window->Edit2->setText(QStringLiteral("10"));
      Click(window->Button11);
      ASSERT_GE(HostGets(kFtdi, 1000).size(), 1000);
      break;
  }
  Host().Ask("unplug");
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() >= 1; }, kDeadlineMs));
  QTest::qWait(1000);  // anything more would come now
  const QStringList boxes = ErrorRecorder::Messages();
  EXPECT_EQ(boxes.count(kLossText), 1) << boxes.join('|').toStdString();
  if (GetParam() == Activity::Sending) {
    // A tick may meet the loss first; each text is shown once.
    for (const QString& box : boxes)
      EXPECT_TRUE(box == kLossText || box == kWriteRefused) << box.toStdString();
    EXPECT_LE(boxes.size(), 2);
    Click(window->Button11);
    EXPECT_EQ(window->Button11->text(), "Timer Run");
  } else {
    EXPECT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
  }
  EXPECT_FALSE(window->AfComPort1->Active());
  EXPECT_FALSE(HoldsAUsbDevice()) << "the device is released";
  // The window answers, and the process is quiet.
  Click(window->Button5);
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
  const auto cpuBefore = ProcessCpuTime();
  QTest::qWait(1000);
  EXPECT_LT(ProcessCpuTime() - cpuBefore, kQuietCpuPerSecond);

  Host().Ask("replug");
  ASSERT_TRUE(QTest::qWaitFor([] { return QFile::exists(QString::fromLatin1(kFtdi.path)); }, kDeadlineMs));
  ErrorRecorder::Clear();
  // udev is not there to wait for; the node comes with the driver's port.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        ErrorRecorder::Clear();
        Open(kFtdi);
        return window->AfComPort1->Active();
      },
      kDeadlineMs))
      << ErrorRecorder::Last().toStdString();
  shown.clear();
  const QByteArray marker("back again");
  Host().Send(kFtdi.host, marker);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.endsWith(marker); }, kDeadlineMs)) << shown.toStdString();
  Host().Got(kFtdi.host);
  window->Memo3->setPlainText(QStringLiteral("ok"));
  Click(window->Button7);
  EXPECT_TRUE(HostGets(kFtdi, 2).endsWith("ok"));
}

INSTANTIATE_TEST_SUITE_P(WhileTheLine, Unplug,
                         ::testing::Values(Activity::Idle, Activity::Receiving, Activity::Sending),
                         [](const auto& row) {
                           switch (row.param) {
                             case Activity::Idle:
                               return std::string("IsIdle");
                             case Activity::Receiving:
                               return std::string("Receives");
                             case Activity::Sending:
                               return std::string("Sends");
                           }
                           return std::string();
                         });

// --- A line that drains slowly -----------------------------------------------------

class SlowLine : public RigWindow {
 protected:
  void TearDown() override {
    if (HostLink::Get().Available()) Host().Ask("drain full");
    RigWindow::TearDown();
  }

  // Whatever earlier cases left on the line reaches the far end, and is
  // dropped there.
  void EmptyTheLine() {
    Host().Ask("drain full");
    int quiet = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          quiet = Host().Got(kSlow.host).isEmpty() ? quiet + 1 : 0;
          return quiet >= 3;
        },
        kDeadlineMs));
  }

  // Bytes the driver holds for the line, not sent yet.
  static int DriverQueue() {
    const int fd = ::open(kSlow.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int queued = -1;
    if (fd >= 0) ::ioctl(fd, TIOCOUTQ, &queued);
    ::close(fd);
    return queued;
  }
};

// 20 bytes every 10 ms at 9600 bit/s is twice what the line carries: the
// transmit room runs out and the write error comes; the user, who answers
// each box after a moment as a person would, can still stop the mode, close
// the port and leave.
TEST_F(SlowLine, PeriodicSendingFasterThanTheLineDrainsLeavesTheUserInControl) {
  Host().Ask("drain 960");
  ErrorRecorder::WhileShowing([](const QString&) { QTest::qWait(300); });
  OpenWell(kSlow);
  window->Memo3->setPlainText(QStringLiteral("twenty bytes a tick."));
  window->Edit2->setText(QStringLiteral("10"));
  Click(window->Button11);
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() >= 1; }, 30000));
  EXPECT_EQ(ErrorRecorder::Messages().first(), kWriteRefused);
  QTest::qWait(1000);
  Click(window->Button11);
  EXPECT_EQ(window->Button11->text(), "Timer Run");
  EXPECT_FALSE(window->Timer2->Enabled());
  EXPECT_LE(ErrorRecorder::Count(), 3) << "boxes do not pile up";
  Click(window->Button2);
  EXPECT_FALSE(window->AfComPort1->Active());
  Click(window->Button3);
  EXPECT_FALSE(window->isVisible());
  ErrorRecorder::WhileShowing({});
}

// The driver's transmit queue counts in the 2048-byte room: on a line that
// is still sending, one press of 3000 bytes queues the first 2048 and fails
// at byte 2049, and those 2048 go out, in order.
TEST_F(SlowLine, APressLargerThanTheRoomFailsAtByte2049AfterTheFirst2048WentOut) {
  EmptyTheLine();
  OpenWell(kSlow);
  // The far end stops reading and its pipe fills: the UART can send no more
  // and holds what it has, and the driver's queue is empty.
  Host().Ask("drain 0");
  const QByteArray filler(2048, 'f');
  for (int press = 0; press < 2; ++press) {
    window->Memo3->setPlainText(QString::fromLatin1(filler));
    Click(window->Button7);
    ASSERT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return DriverQueue() == 0; }, kDeadlineMs)) << DriverQueue();
  }
  QByteArray text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('0' + i % 10 + (i / 10 % 2) * 17);
  window->Memo3->setPlainText(QString::fromLatin1(text));
  Click(window->Button7);
  EXPECT_EQ(ErrorRecorder::Messages().join('|').toStdString(), kWriteRefused.toStdString());

  Host().Ask("drain full");
  const QByteArray got = HostGets(kSlow, 4096 + 2048);
  QTest::qWait(500);
  const QByteArray all = got + Host().Got(kSlow.host);
  ASSERT_GE(all.size(), 4096);
  EXPECT_EQ(all.left(4096), filler + filler);
  EXPECT_EQ(all.size() - 4096, 2048) << "the press's bytes that went out";
  EXPECT_EQ(all.mid(4096, 2048), text.left(2048)) << "the first 2048 bytes of the press, in order";
}

// --- 60 s lossless at 115200 -------------------------------------------------------

// The 8250 driver's line for ttyS0 in /proc/tty/driver/serial, and the
// bytes it counts as received.
QByteArray DriverLine() {
  QFile table(QStringLiteral("/proc/tty/driver/serial"));
  if (!table.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : table.readAll().split('\n'))
    if (line.startsWith("0: ")) return line;
  return {};
}

long long DriverReceived() {
  const QByteArray line = DriverLine();
  const qsizetype at = line.indexOf(" rx:");
  return at < 0 ? -1 : line.mid(at + 4).split(' ').first().toLongLong();
}

// Both devices at once, each in a window of its own: 11,520 bytes a second
// for 60 s is 691,200 bytes each, every one shown, in order.
TEST_F(RigWindow, SixtySecondsAt115200AreLosslessOnBothDrivers) {
  constexpr int kBytes = 691200;
  TfrmMain second;
  second.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
  QByteArray shownOnUsb;
  second.OnLinesShown = [&](const QString&, const QString& hexLine) {
    shownOnUsb += QByteArray::fromHex(hexLine.toLatin1());
  };
  OpenWell(kUart, Speed(115200));
  second.Edit1->setText(QString::number(kFtdi.com));
  second.ComboBox1->setCurrentIndex(SpeedIndex(115200));
  QTest::mouseClick(second.Button1, Qt::LeftButton);
  ASSERT_TRUE(second.AfComPort1->Active()) << ErrorRecorder::Last().toStdString();

  const long long rxBefore = DriverReceived();
  Host().Ask("stream uart 691200 11520 11");
  Host().Ask("stream ftdi 691200 11520 12");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() >= kBytes && shownOnUsb.size() >= kBytes; }, 240000))
      << shown.size() << " and " << shownOnUsb.size() << " of " << kBytes;
  QTest::qWait(200);
  EXPECT_EQ(shown, StreamPattern(kBytes, 11));
  EXPECT_EQ(shownOnUsb, StreamPattern(kBytes, 12));
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  // The 8250 driver's own count: every byte, and no overrun.
  std::printf("[ driver   ] %s\n", DriverLine().constData());
  EXPECT_EQ(DriverReceived() - rxBefore, kBytes);
  EXPECT_FALSE(DriverLine().contains(" oe:")) << "no overrun: " << DriverLine().toStdString();
}

}  // namespace
