// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The window on Linux's real serial drivers, inside the rig's guest
// (run_rig.py): QEMU's 16550A on the 8250 driver as COM1 (/dev/ttyS0), a
// second 16550A whose far end drains at 9600 bit/s as COM2 (/dev/ttyS1),
// QEMU's FT232 on ftdi_sio as COM33 (/dev/ttyUSB0), and a CDC ACM device on
// cdc-acm as COM65 (/dev/ttyACM0): the gadget serial driver's ACM port on
// the kernel's virtual USB controller pair. The host plays the first three
// far ends and says what the line truly ran: the 16550's registers, the FTDI
// chip's control requests, QEMU's trace events; the guest plays the ACM
// device's far end itself (/dev/ttyGS0) and reads what the device was told
// from usbmon.
#include "line/line_settings.h"
#include "port/af_com_port.h"
#include "tests/rig/far_end.h"
#include "tests/rig/gadget_end.h"
#include "tests/rig/host_link.h"
#include "tests/support/device_stream.h"
#include "tests/support/held_back_look.h"
#include "tests/support/open_settles.h"
#include "tests/support/window_fixture.h"
#include "ui/timer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kDeadlineMs = 20000;
// The box ends a message with a full stop where it has none.
const QString kDcb = QStringLiteral("Error setting parameters from DCB.");
const QString kWriteRefused = QStringLiteral("Write data error [requested: 1, free: 0] - AfComPort1 ");
// Under TCG the guest runs several times slower than on hardware.
bool Emulated() {
  const char* accel = std::getenv("QUILLON_RIG_ACCEL");
  return accel == nullptr || std::string(accel) != "kvm";
}
// The window answers a click within 0.2 s; under TCG within three times
// that, still far from the 30 s a close can wait for a device.
long long AnswerBoundMs() { return Emulated() ? 600 : 200; }
// A process that spins uses about 1000 ms of CPU in a second; a quiet one
// next to nothing. The bound only tells the two apart.
constexpr std::chrono::milliseconds kQuietCpuPerSecond{300};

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

struct Device {
  const char* name;
  const char* host;  // its name for run_rig.py; nullptr: its far end is played in the guest
  std::uint16_t com;
  const char* path;
  Entries refused;  // one change from the usual 9600 8N1 that this hardware would run otherwise
};
const Device kUart{"Uart16550", "uart", 1, "/dev/ttyS0", Speed(56000)};  // divisor 2 runs 57600
const Device kSlow{"SlowUart16550", "slow", 2, "/dev/ttyS1", Speed(56000)};
const Device kFtdi{"Ft232", "ftdi", 33, "/dev/ttyUSB0", DataBits(5)};                           // runs 8
const Device kAcm{"CdcAcm", nullptr, 65, "/dev/ttyACM0", StopBits(TAfStopbits::sbOneAndHalf)};  // runs 2

void PrintTo(const Device& device, std::ostream* os) { *os << device.name; }

// The device's far end, as FarEnd tells.
FarEnd& EndOf(const Device& device) {
  if (device.host == nullptr) {
    GadgetEnd* gadget = GadgetEnd::Get();
    if (gadget == nullptr) throw std::runtime_error("no /dev/ttyGS0 in the guest: the gadget did not load");
    return *gadget;
  }
  static std::map<std::string, std::unique_ptr<HostEnd>> ends;
  std::unique_ptr<HostEnd>& end = ends[device.host];
  if (!end) end = std::make_unique<HostEnd>(device.host);
  return *end;
}

// Bytes the driver holds for the line, not taken by the device yet.
int DriverQueue(const Device& device) {
  const int fd = ::open(device.path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  int queued = -1;
  if (fd >= 0) ::ioctl(fd, TIOCOUTQ, &queued);
  ::close(fd);
  return queued;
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
    // The gadget's far end and usbmon read from their first use on: before
    // any case opens the ACM device.
    (void)GadgetEnd::Get();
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
    ClickOpen();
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
  static QByteArray Gets(const Device& device, qsizetype count, int deadlineMs = kDeadlineMs) {
    QByteArray got;
    (void)QTest::qWaitFor(
        [&] {
          got += EndOf(device).Got();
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
  FarEnd& end = EndOf(device);
  end.Mark();
  OpenWell(device);
  const Frame usual{9600, 8, "N", "1"};
  const auto line = end.Line();
  EXPECT_EQ(FrameOf(line), usual);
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
  EXPECT_EQ(Gets(device, 14), QByteArray("Hello, line\r\n2"));
  window->Memo4->setPlainText(QStringLiteral("00FF7E0d0A"));
  Click(window->Button9);
  EXPECT_EQ(Gets(device, 5), QByteArray::fromHex("00FF7E0D0A"));

  const QByteArray answer = QByteArray("device says hi\0\xFF\r\n", 18);
  end.Send(answer);
  ASSERT_TRUE(WaitShown(answer.size()));
  EXPECT_EQ(shown, answer);
  EXPECT_TRUE(window->Memo1->toPlainText().contains(QStringLiteral("device says hi")));
  EXPECT_TRUE(window->Memo2->toPlainText().contains(
      QStringLiteral("64 65 76 69 63 65 20 73 61 79 73 20 68 69 00 FF 0D 0A")));
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, Exchange, ::testing::Values(kUart, kFtdi, kAcm),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Every entry of every list ----------------------------------------------------

// One entry of one list, the others at 9600, 8, One, None; and the frame the
// line ran, or no frame: the DCB box, and the line as it was. The 16550's
// and the FT232's rows are the settings table of docs/line-settings.md; the
// CDC ACM device's are what cdc-acm tells it (acm_tty_set_termios).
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
    // The CDC ACM device: told the speed as a number (dwDTERate), any data
    // bits of 5 to 8, every parity, and one or two stop bits: cdc-acm sends
    // bCharFormat 2 for CSTOPB whatever the data bits, and never 1 (1.5).
    {&kAcm, Speed(110), Ran(110)},
    {&kAcm, Speed(300), Ran(300)},
    {&kAcm, Speed(600), Ran(600)},
    {&kAcm, Speed(1200), Ran(1200)},
    {&kAcm, Speed(2400), Ran(2400)},
    {&kAcm, Speed(4800), Ran(4800)},
    {&kAcm, Speed(9600), Ran(9600)},
    {&kAcm, Speed(14400), Ran(14400)},
    {&kAcm, Speed(19200), Ran(19200)},
    {&kAcm, Speed(38400), Ran(38400)},
    {&kAcm, Speed(56000), Ran(56000)},
    {&kAcm, Speed(57600), Ran(57600)},
    {&kAcm, Speed(115200), Ran(115200)},
    {&kAcm, Speed(128000), Ran(128000)},
    {&kAcm, Speed(256000), Ran(256000)},
    {&kAcm, DataBits(4), kRefused, "Linux has no 4 data bits"},
    {&kAcm, DataBits(5), Ran(9600, 5)},
    {&kAcm, DataBits(6), Ran(9600, 6)},
    {&kAcm, DataBits(7), Ran(9600, 7)},
    {&kAcm, StopBits(sbOneAndHalf), kRefused, "cdc-acm never tells the device 1.5 stop bits"},
    {&kAcm, StopBits(sbOneAndHalf, 5), kRefused, "cdc-acm never tells the device 1.5 stop bits"},
    {&kAcm, StopBits(sbTwo, 5), Ran(9600, 5, "N", "2"), "the device is told 2 stop bits"},
    {&kAcm, StopBits(sbTwo, 6), Ran(9600, 6, "N", "2")},
    {&kAcm, StopBits(sbTwo, 7), Ran(9600, 7, "N", "2")},
    {&kAcm, StopBits(sbTwo), Ran(9600, 8, "N", "2")},
    {&kAcm, Parity(paOdd), Ran(9600, 8, "O")},
    {&kAcm, Parity(paEven), Ran(9600, 8, "E")},
    {&kAcm, Parity(paMark), Ran(9600, 8, "M")},
    {&kAcm, Parity(paSpace), Ran(9600, 8, "S")},
};

class Settings : public RigWindow, public ::testing::WithParamInterface<SettingsRow> {};

TEST_P(Settings, OpenWithExactlyThatFrameOrGiveTheDcbBox) {
  const SettingsRow& row = GetParam();
  const Device& device = *row.device;
  // The line as another program left it, so that a refusal that changed
  // anything would show.
  const std::string stty = "stty -F " + std::string(device.path) + " 4800 cs7 parenb -parodd -cstopb";
  ASSERT_EQ(std::system(stty.c_str()), 0);
  FarEnd& end = EndOf(device);
  const Frame before = FrameOf(end.Line());
  ASSERT_EQ(before, (Frame{4800, 7, "E", "1"}));
  end.Mark();
  Open(device, row.entries);
  const auto line = end.Line();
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
  if (window->AfComPort1->Active())
    ran << FrameOf(line);
  else
    ran << "refused";
  if (line.count("model")) ran << " (QEMU's model: " << line.at("model") << ")";
  std::printf("[ line ran ] %s: %s\n", NameOf(row).c_str(), ran.str().c_str());
  Click(window->Button2);
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, Settings, ::testing::ValuesIn(kSettings),
                         [](const auto& row) { return NameOf(row.param); });

// --- An Open whose verdict is held back --------------------------------------------

// The look for other holders of the device is one that gives its verdict
// when the case says so: an Open that waits seconds for it, as on a machine
// with a million descriptors. Meanwhile the port reads as closed, and the
// line, cooked as a device's line comes up, runs raw at the speed chosen
// from the click on.
class HeldBack : public RigWindow, public ::testing::WithParamInterface<Device> {
 protected:
  void SetUp() override {
    RigWindow::SetUp();
    if (IsSkipped()) return;
    window = std::make_unique<TfrmMain>(look.Lines());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->OnLinesShown = [this](const QString&, const QString& hexLine) {
      shown += QByteArray::fromHex(hexLine.toLatin1());
    };
    // The line as a device's comes up: cooked, echoing, CR read as LF.
    const std::string cooked = "stty -F " + std::string(GetParam().path) + " 4800 cs7 parenb sane";
    ASSERT_EQ(std::system(cooked.c_str()), 0);
  }
  void TearDown() override {
    look.Give(false);
    RigWindow::TearDown();
  }

  // Clicks "Open", which leaves the Open under way.
  void ClickOpenHeldBack() {
    Choose(GetParam(), Entries{});
    Click(window->Button1);
    ASSERT_TRUE(window->AfComPort1->Opening());
    ASSERT_FALSE(window->AfComPort1->Active());
  }

  HeldBackLook look;
};

TEST_P(HeldBack, TheLineRunsRawAtTheChosenSpeedThePortReadsClosedAndOpensWithWhatCameMeanwhile) {
  const Device& device = GetParam();
  FarEnd& end = EndOf(device);
  end.Got();
  ClickOpenHeldBack();
  EXPECT_EQ(FrameOf(end.Line()), (Frame{9600, 8, "N", "1"})) << "the chosen settings, from the click on";
  end.Send("ab\r");
  window->Memo4->setPlainText(QStringLiteral("41"));
  Click(window->Button9);
  EXPECT_EQ(ErrorRecorder::Messages(), QStringList{kWriteRefused}) << "a press meets a closed port";
  QTest::qWait(500);
  EXPECT_TRUE(end.Got().isEmpty()) << "no echo, and no byte of the press";
  EXPECT_TRUE(shown.isEmpty());

  ErrorRecorder::Clear();
  look.Give(false);
  ASSERT_TRUE(OpenSettles(*window->AfComPort1));
  EXPECT_TRUE(window->AfComPort1->Active());
  ASSERT_TRUE(WaitShown(3));
  EXPECT_EQ(shown.toHex(' '), "61 62 0d") << "the device's bytes as it sent them";
  EXPECT_TRUE(end.Got().isEmpty()) << "the press before the verdict never went";
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
}

TEST_P(HeldBack, AHeldDeviceGivesTheOpenBoxAndTheLineAsItWas) {
  const Device& device = GetParam();
  FarEnd& end = EndOf(device);
  const std::string before = "stty -F " + std::string(device.path) + " 4800 cs7 parenb -parodd -cstopb";
  ASSERT_EQ(std::system(before.c_str()), 0);
  const Frame was = FrameOf(end.Line());
  ClickOpenHeldBack();
  look.Give(true);
  ASSERT_TRUE(OpenSettles(*window->AfComPort1));
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(),
            QStringList{QStringLiteral("Can't open device COM%1.").arg(device.com)});
  EXPECT_FALSE(window->AfComPort1->Active());
  EXPECT_EQ(FrameOf(end.Line()), was) << "the line as it was before the click";
}

TEST_P(HeldBack, ExitWhileTheVerdictIsHeldBackEndsTheWindowAtOnce) {
  ClickOpenHeldBack();
  const auto start = std::chrono::steady_clock::now();
  Click(window->Button3);
  window.reset();  // the teardown that follows EXIT
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  std::printf("[ answer   ] EXIT while the verdict on %s is held back: %lld ms\n", GetParam().name,
              static_cast<long long>(took.count()));
  EXPECT_LE(took.count(), AnswerBoundMs());
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, HeldBack, ::testing::Values(kUart, kFtdi, kAcm),
                         [](const auto& row) { return std::string(row.param.name); });

// A USB device pulled out before the verdict: the Open's box, never the
// settings' one.
class HeldBackUsb : public HeldBack {};

TEST_P(HeldBackUsb, ADeviceGoneBeforeTheVerdictGivesTheOpenBox) {
  const Device& device = GetParam();
  FarEnd& end = EndOf(device);
  ClickOpenHeldBack();
  end.Unplug();
  look.Give(false);
  ASSERT_TRUE(OpenSettles(*window->AfComPort1));
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() > 0; }, kDeadlineMs));
  EXPECT_EQ(ErrorRecorder::Messages(),
            QStringList{QStringLiteral("Can't open device COM%1.").arg(device.com)});
  EXPECT_FALSE(window->AfComPort1->Active());
  end.Replug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QString::fromLatin1(device.path)); }, kDeadlineMs));
}

INSTANTIATE_TEST_SUITE_P(UsbDevices, HeldBackUsb, ::testing::Values(kFtdi, kAcm),
                         [](const auto& row) { return std::string(row.param.name); });

// --- A speed change while open; Close puts the line back -------------------------

class WhileOpen : public RigWindow, public ::testing::WithParamInterface<Device> {};

TEST_P(WhileOpen, ANewSpeedAppliesAtOnceAndNoByteIsLost) {
  const Device& device = GetParam();
  OpenWell(device);
  FarEnd& end = EndOf(device);
  const QByteArray stream = StreamPattern(3000, 7);
  end.Stream(3000, 1000, 7);
  ASSERT_TRUE(WaitShown(500));
  Choose(device, Speed(115200));
  ClickOpen();
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  EXPECT_TRUE(window->AfComPort1->Active());
  EXPECT_NEAR(FrameOf(end.Line()).speed, 115200, 115200 * 0.002);
  window->Memo3->setPlainText(QStringLiteral("after"));
  Click(window->Button7);
  EXPECT_EQ(Gets(device, 5), QByteArray("after"));
  EXPECT_TRUE(end.StreamWait(30));
  ASSERT_TRUE(WaitShown(stream.size()));
  EXPECT_EQ(shown, stream);
}

// A change the hardware would run otherwise is refused while open as at
// Open: the box, and the port stays open with the line as it was.
TEST_P(WhileOpen, ARefusedChangeKeepsThePortOpenWithItsLine) {
  const Device& device = GetParam();
  FarEnd& end = EndOf(device);
  OpenWell(device);
  const Frame before = FrameOf(end.Line());
  Choose(device, device.refused);
  ClickOpen();
  EXPECT_EQ(ErrorRecorder::Messages().join('|').toStdString(), kDcb.toStdString());
  EXPECT_TRUE(window->AfComPort1->Active());
  EXPECT_EQ(FrameOf(end.Line()), before);
  end.Send("still here");
  ASSERT_TRUE(WaitShown(10));
  EXPECT_EQ(shown, QByteArray("still here"));
}

TEST_P(WhileOpen, CloseGivesTheLineBackItsSettings) {
  const Device& device = GetParam();
  // The line as another program left it: 4800 bit/s, 7 data bits, odd.
  ASSERT_EQ(std::system(("stty -F " + std::string(device.path) + " 4800 cs7 parenb parodd -cstopb").c_str()),
            0);
  FarEnd& end = EndOf(device);
  const auto before = end.Line();
  ASSERT_EQ(FrameOf(before), (Frame{4800, 7, "O", "1"}));
  Entries fast = StopBits(TAfStopbits::sbTwo);
  fast.baud = SpeedIndex(115200);
  fast.parity = IndexOf(TAfParity::paEven);
  OpenWell(device, fast);
  EXPECT_NEAR(FrameOf(end.Line()).speed, 115200, 115200 * 0.002);
  Click(window->Button2);
  EXPECT_EQ(FrameOf(end.Line()), FrameOf(before));
  ASSERT_EQ(std::system(("stty -F " + std::string(device.path) + " 9600 cs8 -parenb").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, WhileOpen, ::testing::Values(kUart, kFtdi, kAcm),
                         [](const auto& row) { return std::string(row.param.name); });

// --- The USB devices pulled out ---------------------------------------------------

enum class Activity { Idle, Receiving, Sending };

struct UnplugRow {
  const Device* device;
  Activity activity;
};

std::string NameOf(const UnplugRow& row) {
  const char* const activities[] = {"IsIdle", "Receives", "Sends"};
  return std::string(row.device->name) + "_" + activities[static_cast<int>(row.activity)];
}

void PrintTo(const UnplugRow& row, std::ostream* os) { *os << NameOf(row); }

class Unplug : public RigWindow, public ::testing::WithParamInterface<UnplugRow> {
 protected:
  static bool Holds(const Device& device) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
      if (fd.symLinkTarget() == QString::fromLatin1(device.path)) return true;
    return false;
  }
};

TEST_P(Unplug, GivesOneBoxReleasesTheDeviceLeavesTheWindowAnsweringAndOpensAfterReplug) {
  const Device& device = *GetParam().device;
  FarEnd& end = EndOf(device);
  const QString lossText =
      QStringLiteral("Device COM%1 is no longer available - AfComPort1 ").arg(device.com);
  OpenWell(device);
  switch (GetParam().activity) {
    case Activity::Idle:
      break;
    case Activity::Receiving:
      end.Stream(200000, 11520, 3);
      ASSERT_TRUE(WaitShown(2000));
      break;
    case Activity::Sending:
      window->Memo3->setPlainText(QString(100, QLatin1Char('S')));
      window->Edit2->setText(QStringLiteral("10"));
      Click(window->Button11);
      ASSERT_GE(Gets(device, 1000).size(), 1000);
      break;
  }
  end.Unplug();
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() >= 1; }, kDeadlineMs));
  QTest::qWait(1000);  // anything more would come now
  const QStringList boxes = ErrorRecorder::Messages();
  EXPECT_EQ(boxes.count(lossText), 1) << boxes.join('|').toStdString();
  if (GetParam().activity == Activity::Sending) {
    // A tick may meet the loss first; each text is shown once.
    for (const QString& box : boxes)
      EXPECT_TRUE(box == lossText || box == kWriteRefused) << box.toStdString();
    EXPECT_LE(boxes.size(), 2);
    Click(window->Button11);
    EXPECT_EQ(window->Button11->text(), "Timer Run");
  } else {
    EXPECT_EQ(boxes.size(), 1) << boxes.join('|').toStdString();
  }
  EXPECT_FALSE(window->AfComPort1->Active());
  EXPECT_FALSE(Holds(device)) << "the device is released";
  // The window answers, and the process is quiet.
  Click(window->Button5);
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
  const auto cpuBefore = ProcessCpuTime();
  QTest::qWait(1000);
  EXPECT_LT(ProcessCpuTime() - cpuBefore, kQuietCpuPerSecond);

  end.Replug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(QString::fromLatin1(device.path)); }, kDeadlineMs));
  ErrorRecorder::Clear();
  // udev is not there to wait for; the node comes with the driver's port.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        ErrorRecorder::Clear();
        Open(device);
        return window->AfComPort1->Active();
      },
      kDeadlineMs))
      << ErrorRecorder::Last().toStdString();
  shown.clear();
  const QByteArray marker("back again");
  end.Send(marker);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.endsWith(marker); }, kDeadlineMs)) << shown.toStdString();
  end.Got();
  window->Memo3->setPlainText(QStringLiteral("ok"));
  Click(window->Button7);
  EXPECT_TRUE(Gets(device, 2).endsWith("ok"));
}

const UnplugRow kUnplugs[] = {
    {&kFtdi, Activity::Idle}, {&kFtdi, Activity::Receiving}, {&kFtdi, Activity::Sending},
    {&kAcm, Activity::Idle},  {&kAcm, Activity::Receiving},  {&kAcm, Activity::Sending},
};

INSTANTIATE_TEST_SUITE_P(UsbDevices, Unplug, ::testing::ValuesIn(kUnplugs),
                         [](const auto& row) { return NameOf(row.param); });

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
    ASSERT_TRUE(QTest::qWaitFor([] { return DriverQueue(kSlow) == 0; }, kDeadlineMs)) << DriverQueue(kSlow);
  }
  QByteArray text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('0' + i % 10 + (i / 10 % 2) * 17);
  window->Memo3->setPlainText(QString::fromLatin1(text));
  Click(window->Button7);
  EXPECT_EQ(ErrorRecorder::Messages().join('|').toStdString(), kWriteRefused.toStdString());

  Host().Ask("drain full");
  const QByteArray got = Gets(kSlow, 4096 + 2048);
  QTest::qWait(500);
  const QByteArray all = got + Host().Got(kSlow.host);
  ASSERT_GE(all.size(), 4096);
  EXPECT_EQ(all.left(4096), filler + filler);
  EXPECT_EQ(all.size() - 4096, 2048) << "the press's bytes that went out";
  EXPECT_EQ(all.mid(4096, 2048), text.left(2048)) << "the first 2048 bytes of the press, in order";
}

// --- A press larger than the room, to a device that reads --------------------------

// A press waits for the line the same way on every line: while the line
// sends all it holds within 20 ms (100 KB/s). A USB device that reads as
// fast as bytes come takes a press of 10,000 bytes whole (QEMU's FT232
// sends as fast as its host end reads, whatever the speed); a UART at 9600
// bit/s does not, and its press fails at byte 2049 (SlowLine above).
class PressToAReader : public RigWindow, public ::testing::WithParamInterface<Device> {};

TEST_P(PressToAReader, TakesAPressLargerThanTheRoomWhole) {
  const Device& device = GetParam();
  FarEnd& end = EndOf(device);
  QTest::qWait(300);
  end.Got();  // what earlier cases left on the line
  OpenWell(device);
  QByteArray press;
  for (int i = 0; i < 10000; ++i) press += static_cast<char>('A' + i % 26 + (i / 26 % 2) * 32);
  window->Memo3->setPlainText(QString::fromLatin1(press));
  Click(window->Button7);
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Last().toStdString();
  EXPECT_EQ(Gets(device, press.size()), press);
}

INSTANTIATE_TEST_SUITE_P(UsbDevices, PressToAReader, ::testing::Values(kFtdi, kAcm),
                         [](const auto& row) { return std::string(row.param.name); });

// --- Periodic sending to a device that reads -------------------------------------

class Periodic : public RigWindow, public ::testing::WithParamInterface<Device> {};

// "PING" every 10 ms, 300 sends ("Period Try"), to a device that reads all
// of it: every send arrives whole and in order, and no box comes.
TEST_P(Periodic, PingEvery10MsForThreeSecondsArrivesWholeWithNoBox) {
  const Device& device = GetParam();
  constexpr int kSends = 300;
  EndOf(device).Got();
  OpenWell(device);
  window->Memo4->setPlainText(QStringLiteral("50494E47"));
  window->Edit3->setText(QStringLiteral("10"));
  window->Edit4->setText(QString::number(kSends));
  Click(window->Button12);
  const QByteArray expected = QByteArray("PING").repeated(kSends);
  QByteArray got = Gets(device, expected.size(), 60000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return TfrmMainProbe::HexTimerOn(*window) == 0; }, kDeadlineMs));
  QTest::qWait(300);  // a send too many would come now
  got += EndOf(device).Got();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << got.left(64).toStdString();
  EXPECT_EQ(ErrorRecorder::Count(), 0) << ErrorRecorder::Messages().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, Periodic, ::testing::Values(kUart, kFtdi, kAcm),
                         [](const auto& row) { return std::string(row.param.name); });

// --- A device that stops reading -------------------------------------------------

// How the user leaves the window while the device reads nothing.
enum class Leave { Close, Exit };

struct StallRow {
  const Device* device;
  Leave leave;
  // Bytes already inside the hardware when the window lets go, which it
  // delivers once the device reads again: a 16550's transmit FIFO (16) and
  // shift register (1). Nothing the driver still held may follow them.
  int inHardware;
};

std::string NameOf(const StallRow& row) {
  return std::string(row.device->name) + (row.leave == Leave::Close ? "_Close" : "_Exit");
}

void PrintTo(const StallRow& row, std::ostream* os) { *os << NameOf(row); }

class Stalled : public RigWindow, public ::testing::WithParamInterface<StallRow> {
 protected:
  void TearDown() override {
    if (HostLink::Get().Available()) {
      EndOf(*GetParam().device).Release();
      ErrorRecorder::WhileShowing({});
    }
    RigWindow::TearDown();
  }

  // The far end reads until nothing more comes: what earlier cases left on
  // the line is gone.
  static void WaitQuiet(FarEnd& end) {
    long long last = -1;
    int quiet = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          end.Got();
          const long long now = end.Delivered();
          quiet = now == last ? quiet + 1 : 0;
          last = now;
          return quiet >= 5;
        },
        30000));
  }

  // Milliseconds until a click returns.
  long long Answer(QWidget* button) {
    const auto start = std::chrono::steady_clock::now();
    Click(button);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
  }
};

// The device stops reading while periodic sending runs: the write error's
// box comes at most once per quiet spell (2 s after the user's OK), and
// "Timer Stop", then Close or EXIT, answer within 0.2 s; the bytes the
// driver still held never reach the device.
TEST_P(Stalled, TheBoxComesOncePerQuietSpellAndTheWindowLetsGoAtOnce) {
  const StallRow& row = GetParam();
  const Device& device = *row.device;
  FarEnd& end = EndOf(device);
  WaitQuiet(end);
  end.Hold();
  std::vector<std::chrono::steady_clock::time_point> shownAt;
  ErrorRecorder::WhileShowing([&](const QString&) {
    shownAt.push_back(std::chrono::steady_clock::now());
    QTest::qWait(300);  // the user reads the box, then answers
  });
  OpenWell(device);
  window->Memo3->setPlainText(QString(500, QLatin1Char('s')));
  window->Edit2->setText(QStringLiteral("10"));
  Click(window->Button11);
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorRecorder::Count() >= 1; }, 30000)) << "the line fills";
  QTest::qWait(6000);  // the boxes this much periodic sending brings
  for (const QString& box : ErrorRecorder::Messages()) EXPECT_EQ(box, kWriteRefused) << box.toStdString();
  EXPECT_EQ(static_cast<int>(shownAt.size()), ErrorRecorder::Count()) << "every box was shown to the user";
  for (std::size_t i = 1; i < shownAt.size(); ++i)
    EXPECT_GE(shownAt[i] - shownAt[i - 1], std::chrono::milliseconds(2000))
        << "box " << i + 1 << " came early";
  const long long stop = Answer(window->Button11);
  std::printf("[ answer   ] Timer Stop on stalled %s: %lld ms\n", device.name, stop);
  EXPECT_EQ(window->Button11->text(), "Timer Run");
  EXPECT_LE(stop, AnswerBoundMs());
  const int queued = DriverQueue(device);
  ASSERT_GT(queued, 0) << "the driver holds bytes the device has not taken";

  const bool close = row.leave == Leave::Close;
  long long answer = 0;
  if (close) {
    answer = Answer(window->Button2);
    EXPECT_FALSE(window->AfComPort1->Active());
  } else {
    // EXIT closes the window, and the program's teardown follows it.
    const auto start = std::chrono::steady_clock::now();
    Click(window->Button3);
    window.reset();
    answer = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                 .count();
  }
  const long long delivered = end.Delivered();
  std::printf("[ answer   ] %s on stalled %s: %lld ms (driver queue %d)\n", close ? "Close" : "EXIT",
              device.name, answer, queued);
  EXPECT_LE(answer, AnswerBoundMs());

  end.Release();
  WaitQuiet(end);
  EXPECT_LE(end.Delivered() - delivered, row.inHardware)
      << "bytes the driver held reached the device after " << (close ? "Close" : "EXIT");
}

// QEMU's FT232 cannot stop reading: its model writes to its host end with
// qemu_chr_fe_write_all, and a host end that reads nothing stops the whole
// machine rather than the line (tests/rig/driver_facts.py shows it).
const StallRow kStalls[] = {
    {&kSlow, Leave::Close, 17},
    {&kSlow, Leave::Exit, 17},
    {&kAcm, Leave::Close, 0},
    {&kAcm, Leave::Exit, 0},
};

INSTANTIATE_TEST_SUITE_P(DeviceReadsNothing, Stalled, ::testing::ValuesIn(kStalls),
                         [](const auto& row) { return NameOf(row.param); });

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
  ASSERT_TRUE(OpenSettles(*second.AfComPort1));
  ASSERT_TRUE(second.AfComPort1->Active()) << ErrorRecorder::Last().toStdString();

  const long long rxBefore = DriverReceived();
  EndOf(kUart).Stream(kBytes, 11520, 11);
  EndOf(kFtdi).Stream(kBytes, 11520, 12);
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

// --- A USB device at full speed -----------------------------------------------------

// A USB device sends far faster than a UART: 1,000,000 bytes a second for
// 10 s, every one taken by the program in order, as the window takes it (a
// 30 ms gather after each event, then everything waiting). The device waits
// while nobody reads (USB holds it back). Under TCG the emulated machine
// reads a terminal some 300 KB a second, and its own kernel then loses what
// a device sending much faster leaves in cdc_acm's buffers, whoever reads (a
// plain reader of 4 KB every 15 ms loses half of a 1 MB/s stream:
// tests/rig/driver_facts.py): there the device sends 400 KB a second. The
// window's views show a chunk in some milliseconds on hardware
// (bench/README.md) but some hundreds under TCG: here the program's reads
// are checked, not the views.
TEST_F(RigWindow, TenSecondsFromAFastCdcAcmDeviceAreLossless) {
  const int rate = Emulated() ? 400'000 : 1'000'000;
  const int total = rate * 10;
  FarEnd& end = EndOf(kAcm);
  end.Got();
  TAfComPort port(QStringLiteral("AfComPort1"));
  port.SetComNumber(kAcm.com);
  port.SetInBufSize(102400);
  QByteArray taken;
  qsizetype chunks = 0;
  qsizetype largest = 0;
  QTimer gather;
  gather.setSingleShot(true);
  gather.setInterval(30);
  QObject::connect(&gather, &QTimer::timeout, [&] {
    const QByteArray chunk = port.ReadAvailable();
    taken += chunk;
    ++chunks;
    largest = std::max(largest, chunk.size());
  });
  port.OnDataRecived = [&](TAfComPort*, std::int32_t count) {
    if (count > 0 && !gather.isActive()) gather.start();
  };
  port.OpenPort();
  ASSERT_TRUE(OpenSettles(port));
  ASSERT_TRUE(port.Active());
  GadgetEnd::Get()->Monitor().Pause();
  const auto start = std::chrono::steady_clock::now();
  end.Stream(total, rate, 31);
  const bool all = QTest::qWaitFor([&] { return taken.size() >= total; }, 60000);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf(
      "[ stream   ] %lld of %d bytes sent at %d bytes a second taken in %.1f s, %lld chunks, the largest "
      "%lld "
      "bytes (%s)\n",
      static_cast<long long>(taken.size()), total, rate, took.count(), static_cast<long long>(chunks),
      static_cast<long long>(largest), Emulated() ? "TCG" : "KVM");
  end.StreamStop();
  GadgetEnd::Get()->Monitor().Resume();
  ASSERT_TRUE(all);
  QTest::qWait(200);
  taken += port.ReadAvailable();
  const QByteArray expected = StreamPattern(total, 31);
  EXPECT_EQ(taken.size(), expected.size());
  qsizetype first = 0;
  while (first < std::min(taken.size(), expected.size()) && taken[first] == expected[first]) ++first;
  EXPECT_EQ(first, expected.size()) << "the first byte that differs";
}

}  // namespace
