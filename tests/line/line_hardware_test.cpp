// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// What the hardware behind a line would run, without a device: which
// hardware the system's reports name, the speed a UART's whole divisor gives,
// and which settings a known chip cannot do. What the rig's real drivers ran
// (tests/rig) pins the same rows on QEMU's 16550 and FT232.
#include "line/line_hardware.h"

#include "line/serial/line_hardware_probe.h"
#include "tests/support/pty_link.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <linux/serial.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// Feeds hand-made facts and settings to the pure functions first, then lets the one function that
// touches the system run on a made-up tree. Facts go through IdentifyLine to become a
// LineHardware, and WhyNotExactly judges LineSettings against that hardware and answers with a
// Refusal, None meaning the line can run them as asked. DivisorRate, SpeedServes and FindUsbChip
// are the arithmetic and lookup parts, tested on their own. The two ReadLineFacts tests open a
// real pseudo-terminal for its device number and build a temporary sysfs tree around it. Tests
// share constants and builders but no changing state, so they run in any order.
LineFacts::Uart PcUart(int type = PORT_16550A, std::uint32_t flags = 0, std::uint32_t baudBase = 115200) {
  return LineFacts::Uart{type, flags, baudBase, 0};
}

// One set of reports and the hardware they must lead to. The test reads baudBase and chip just for
// the kinds noted beside them, so rows of other kinds fill these with 0 and nullptr.
struct IdentifyCase {
  // Becomes the last part of the test's name, so within a suite it must be unique and made of
  // letters, digits and underscores.
  const char* name;
  LineFacts facts;
  LineHardware::Kind kind;
  std::uint32_t baudBase;  // Uart8250
  const char* chip;        // UsbChip: the row's name
};

class Identify : public ::testing::TestWithParam<IdentifyCase> {};

// Compares the kind first and then the one detail that goes with it. A row expecting Unknown
// proves that a doubtful report is not taken for hardware whose limits are known.
TEST_P(Identify, NamesOnlyHardwareItKnows) {
  const IdentifyCase& c = GetParam();
  const LineHardware hardware = IdentifyLine(c.facts);
  EXPECT_EQ(hardware.kind, c.kind);
  if (c.kind == LineHardware::Kind::Uart8250) {
    EXPECT_EQ(hardware.baudBase, c.baudBase);
  }
  if (c.kind == LineHardware::Kind::UsbChip) {
    // Ends the row here if no chip was found, as the next line follows the pointer.
    ASSERT_NE(hardware.chip, nullptr);
    EXPECT_EQ(hardware.chip->name, c.chip);
  }
}

// Builds the facts of a line that is not a pseudo-terminal. An empty uart stands for a port that
// gave no answer to TIOCGSERIAL, an empty release for one without a USB release number. The bulk
// OUT packet size is left unset, and a test that needs it sets it afterwards.
LineFacts Facts(std::string bus, std::string driver, std::optional<LineFacts::Uart> uart,
                std::optional<std::uint16_t> release = std::nullopt) {
  LineFacts facts;
  facts.bus = std::move(bus);
  facts.driver = std::move(driver);
  facts.uart = uart;
  facts.usbRelease = release;
  return facts;
}

// Sets the flag and nothing else, so the row that uses it shows that the flag is enough without a
// bus or a driver.
LineFacts PseudoTerminal() {
  LineFacts facts;
  facts.pseudoTerminal = true;
  return facts;
}

using Kind = LineHardware::Kind;
// Shared by the rows for releases 0x0400 and 0x0600, which must both land in the same row of the
// chip table.
const char* const kBm = "FTDI FT232A, FT232B, FT2232C, FT232R";

// The UART rows that end in Unknown each change one fact of the accepted port (bus pnp, driver
// serial, PORT_16550A, no flags, baud base 115200), so a failing row points at the fact that was
// misjudged. The USB rows do the same with the release and the driver: 0x2800 lies in no range of
// the table, pl2303 is a driver without a match, and a missing release leaves ftdi_sio
// unidentified. A cdc_acm port is known by its driver and needs no chip row.
INSTANTIATE_TEST_SUITE_P(
    Reports, Identify,
    ::testing::Values(
        IdentifyCase{"PseudoTerminal", PseudoTerminal(), Kind::PseudoTerminal, 0, nullptr},
        IdentifyCase{"PcPortFoundByAcpi", Facts("pnp", "serial", PcUart()), Kind::Uart8250, 115200, nullptr},
        IdentifyCase{"PcPortAtLegacyAddress", Facts("platform", "serial8250", PcUart(PORT_16550A, 0, 921600)),
                     Kind::Uart8250, 921600, nullptr},
        IdentifyCase{"PlainOld8250", Facts("pnp", "serial", PcUart(PORT_8250)), Kind::Uart8250, 115200,
                     nullptr},
        IdentifyCase{"PciBoardMayHaveItsOwnDivider", Facts("pci", "serial", PcUart()), Kind::Unknown, 0,
                     nullptr},
        IdentifyCase{"ChipWithExtendedDivider", Facts("pnp", "serial", PcUart(PORT_16C950)), Kind::Unknown, 0,
                     nullptr},
        IdentifyCase{"MagicMultiplier", Facts("pnp", "serial", PcUart(PORT_16550A, ASYNC_MAGIC_MULTIPLIER)),
                     Kind::Unknown, 0, nullptr},
        IdentifyCase{"LegacySpeedAlias", Facts("pnp", "serial", PcUart(PORT_16550A, ASYNC_SPD_VHI)),
                     Kind::Unknown, 0, nullptr},
        IdentifyCase{"NoBaudBase", Facts("pnp", "serial", PcUart(PORT_16550A, 0, 0)), Kind::Unknown, 0,
                     nullptr},
        IdentifyCase{"PcPortThatDidNotAnswerTiocgserial", Facts("pnp", "serial", std::nullopt), Kind::Unknown,
                     0, nullptr},
        IdentifyCase{"Ft232b", Facts("usb-serial", "ftdi_sio", std::nullopt, 0x0400), Kind::UsbChip, 0, kBm},
        IdentifyCase{"Ft232r", Facts("usb-serial", "ftdi_sio", std::nullopt, 0x0600), Kind::UsbChip, 0, kBm},
        IdentifyCase{"Ft232h", Facts("usb-serial", "ftdi_sio", std::nullopt, 0x0900), Kind::UsbChip, 0,
                     "FTDI FT2232H, FT4232H, FT232H"},
        IdentifyCase{"FtX", Facts("usb-serial", "ftdi_sio", std::nullopt, 0x1000), Kind::UsbChip, 0,
                     "FTDI FT-X"},
        IdentifyCase{"FtdiReleaseNotInTheTable", Facts("usb-serial", "ftdi_sio", std::nullopt, 0x2800),
                     Kind::Unknown, 0, nullptr},
        IdentifyCase{"AnotherUsbDriver", Facts("usb-serial", "pl2303", std::nullopt, 0x0300), Kind::Unknown,
                     0, nullptr},
        IdentifyCase{"UsbPortWithoutRelease", Facts("usb-serial", "ftdi_sio", std::nullopt), Kind::Unknown, 0,
                     nullptr},
        IdentifyCase{"CdcAcmDevice", Facts("usb", "cdc_acm", std::nullopt, 0x0100), Kind::CdcAcm, 0,
                     nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

// The divisor is the baud base over the speed, rounded to a whole number and kept between 1 and
// 65535, what a 16-bit divisor can hold. The rate returned is the baud base over that divisor, so
// it can differ from the speed asked.
TEST(DivisorRate, IsTheBaudBaseOverTheNearestWholeDivisor) {
  EXPECT_DOUBLE_EQ(DivisorRate(115200, 56000), 57600);  // 2.06 rounds to 2
  // 115200 / 110 = 1047.27 rounds to 1047, which gives about 110.03.
  EXPECT_DOUBLE_EQ(DivisorRate(115200, 110), 115200.0 / 1047);
  // 115200 / 128000 = 0.9 becomes 1, the smallest divisor, so the rate is the whole baud base.
  EXPECT_DOUBLE_EQ(DivisorRate(115200, 128000), 115200) << "no divisor below 1";
  // A speed of 1 would need a divisor of 115200, which does not fit, so the largest one is used
  // and the rate is about 1.76.
  EXPECT_DOUBLE_EQ(DivisorRate(115200, 1), 115200.0 / 65535) << "none above 65535";
  EXPECT_DOUBLE_EQ(DivisorRate(921600, 256000), 230400);  // 3.6 rounds to 4
}

// The settings with one speed, and the rest as the component starts.
LineSettings AtSpeed(TAfBaudrate rate) {
  LineSettings settings;
  settings.baudRate = rate;
  return settings;
}

// The UART rule on every speed of the list: the rows the settings table of
// the README gives for the 16550 (baud base 115200).
TEST(WhyNotExactly, AUartRefusesTheListsSpeedsItsDivisorMisses) {
  const LineHardware uart{LineHardware::Kind::Uart8250, 115200, nullptr};
  for (const ListEntry<TAfBaudrate>& entry : kBaudRates) {
    SCOPED_TRACE(std::string(entry.text));
    // With baud base 115200, 56000 gets divisor 2 and runs at 57600, 2.9 % off. Both 128000 and
    // 256000 get divisor 1 and run at 115200, 10 % and 55 % off. A speed added to the list is
    // expected to fit unless it is named here.
    const bool missed = entry.value == TAfBaudrate::br56000 || entry.value == TAfBaudrate::br128000 ||
                        entry.value == TAfBaudrate::br256000;
    EXPECT_EQ(WhyNotExactly(uart, AtSpeed(entry.value)),
              missed ? Refusal::SpeedOffByTheDivisor : Refusal::None);
  }
}

TEST(WhyNotExactly, TheUartToleranceIsTwoPercentOfTheSpeedAsked) {
  const LineHardware uart{LineHardware::Kind::Uart8250, 115200, nullptr};
  LineSettings settings;
  // With brUser the speed asked is taken from userBaudRate, which the loop below sets.
  settings.baudRate = TAfBaudrate::brUser;
  // Divisor 2 gives 57600: 2 % below 58776 (57600 / 0.98 = 58775.5), 2 %
  // above 56471 (57600 / 1.02 = 56470.6).
  for (const auto& [speed, refusal] :
       {std::pair{56470, Refusal::SpeedOffByTheDivisor}, std::pair{56471, Refusal::None},
        std::pair{58775, Refusal::None}, std::pair{58776, Refusal::SpeedOffByTheDivisor}}) {
    // The four speeds all round to divisor 2 (115200 / 56470 = 2.04, 115200 / 58776 = 1.96), so
    // the rate stays 57600 and just its distance from the speed asked changes the answer.
    settings.userBaudRate = speed;
    EXPECT_EQ(WhyNotExactly(uart, settings), refusal) << speed;
  }
}

// One group of settings put to one FTDI chip, which is looked up by its release number.
// Refusal::None means the chip can do them.
struct ChipCase {
  const char* name;
  std::uint16_t release;
  TAfBaudrate rate;
  std::int32_t userRate;  // with brUser
  TAfDatabits dataBits;
  Refusal refusal;
};

class Chip : public ::testing::TestWithParam<ChipCase> {};

TEST_P(Chip, RefusesWhatItCannotDo) {
  const ChipCase& c = GetParam();
  // The baud base is 0 because a USB chip is judged by the limits in its table row, not by a
  // UART's divisor.
  const LineHardware chip{LineHardware::Kind::UsbChip, 0, FindUsbChip("ftdi_sio", c.release)};
  // A release that the table does not cover would leave a null pointer here, and the row would
  // then test nothing about the chip.
  ASSERT_NE(chip.chip, nullptr);
  LineSettings settings;
  settings.baudRate = c.rate;
  settings.userBaudRate = c.userRate;
  settings.dataBits = c.dataBits;
  EXPECT_EQ(WhyNotExactly(chip, settings), c.refusal);
}

// Short names that keep the rows below readable. A row with kUser asks for the speed in the number
// after it; the other rows put 0 there, which is not used.
constexpr auto kUser = TAfBaudrate::brUser;
constexpr auto k8 = TAfDatabits::db8;

// The pair 183 and 184 pins the lower limit of the 0x400 chip, and 3000001 lies one above its
// upper limit. At 256000 the same chip is accepted although the 16550 misses that speed, since the
// UART rule does not apply to it. Five and six data bits are refused, seven and eight are not. No
// row breaks two rules at once, so the order in which speed and data bits are checked is not
// tested here.
INSTANTIATE_TEST_SUITE_P(
    Ftdi, Chip,
    ::testing::Values(
        ChipCase{"Ft232bAt110", 0x400, TAfBaudrate::br110, 0, k8, Refusal::SpeedOutOfRange},
        ChipCase{"Ft232bAt183", 0x400, kUser, 183, k8, Refusal::SpeedOutOfRange},
        ChipCase{"Ft232bAt184", 0x400, kUser, 184, k8, Refusal::None},
        ChipCase{"Ft232bAt300", 0x400, TAfBaudrate::br300, 0, k8, Refusal::None},
        ChipCase{"Ft232bAt256000", 0x400, TAfBaudrate::br256000, 0, k8, Refusal::None},
        ChipCase{"Ft232bAbove3M", 0x400, kUser, 3000001, k8, Refusal::SpeedOutOfRange},
        ChipCase{"Ft232hAt12M", 0x900, kUser, 12000000, k8, Refusal::None},
        ChipCase{"Ft232hAt110", 0x900, TAfBaudrate::br110, 0, k8, Refusal::SpeedOutOfRange},
        ChipCase{"Ft232bFiveDataBits", 0x400, TAfBaudrate::br9600, 0, TAfDatabits::db5, Refusal::DataBits},
        ChipCase{"Ft232bSixDataBits", 0x400, TAfBaudrate::br9600, 0, TAfDatabits::db6, Refusal::DataBits},
        ChipCase{"Ft232bSevenDataBits", 0x400, TAfBaudrate::br9600, 0, TAfDatabits::db7, Refusal::None},
        ChipCase{"FtXSixDataBits", 0x1000, TAfBaudrate::br9600, 0, TAfDatabits::db6, Refusal::DataBits},
        ChipCase{"SioAt110", 0x100, TAfBaudrate::br110, 0, k8, Refusal::SpeedOutOfRange}),
    [](const auto& row) { return std::string(row.param.name); });

// The frame rules that hold wherever a UART may be behind the line: on a
// UART, on a pseudo-terminal and on a line whose hardware is not known (a
// network port's is not).
struct FrameRule {
  const char* name;
  TAfDatabits dataBits;
  TAfStopbits stopBits;
  Refusal refusal;
};

// Each rule is checked against three kinds of hardware within one test, so a rule that came to
// hold for just one kind would fail.
class UartFrame : public ::testing::TestWithParam<FrameRule> {};

TEST_P(UartFrame, HoldsOnEveryLineThatMayBeAUart) {
  const FrameRule& rule = GetParam();
  LineSettings settings;
  // 9600 is exact on the 16550 (115200 / 12), so a refusal can come from the frame alone.
  settings.baudRate = TAfBaudrate::br9600;
  settings.dataBits = rule.dataBits;
  settings.stopBits = rule.stopBits;
  for (const LineHardware& hardware :
       {LineHardware{Kind::Unknown, 0, nullptr}, LineHardware{Kind::PseudoTerminal, 0, nullptr},
        LineHardware{Kind::Uart8250, 115200, nullptr}}) {
    // The kind is printed as a number to tell which of the three lines failed.
    EXPECT_EQ(WhyNotExactly(hardware, settings), rule.refusal) << static_cast<int>(hardware.kind);
  }
}

// A 16550 has one bit for a longer stop: with 5 data bits it means 1.5 stop bits, with 6 to 8 it
// means 2. Hence 5 with 2 is refused, and so are 6 and 8 with 1.5, while the opposite pairings
// pass. Four data bits are below what a UART can frame and are refused for the data bits, even
// with one stop bit.
INSTANTIATE_TEST_SUITE_P(
    StopAndDataBits, UartFrame,
    ::testing::Values(
        FrameRule{"FiveOne", TAfDatabits::db5, TAfStopbits::sbOne, Refusal::None},
        FrameRule{"FiveOneAndAHalf", TAfDatabits::db5, TAfStopbits::sbOneAndHalf, Refusal::None},
        FrameRule{"FiveTwoWouldRunOneAndAHalf", TAfDatabits::db5, TAfStopbits::sbTwo, Refusal::StopBits},
        FrameRule{"SixTwo", TAfDatabits::db6, TAfStopbits::sbTwo, Refusal::None},
        FrameRule{"EightTwo", TAfDatabits::db8, TAfStopbits::sbTwo, Refusal::None},
        FrameRule{"SixOneAndAHalfWouldRunTwo", TAfDatabits::db6, TAfStopbits::sbOneAndHalf,
                  Refusal::StopBits},
        FrameRule{"EightOneAndAHalfWouldRunTwo", TAfDatabits::db8, TAfStopbits::sbOneAndHalf,
                  Refusal::StopBits},
        FrameRule{"FourDataBitsOnNoLine", TAfDatabits::db4, TAfStopbits::sbOne, Refusal::DataBits}),
    [](const auto& row) { return std::string(row.param.name); });

// cdc_acm tells its device the frame as asked, in SET_LINE_CODING: 2 stop
// bits with any data bits, and never 1.5, which it cannot say.
TEST(WhyNotExactly, ACdcAcmDeviceTakesTwoStopBitsWithAnyDataBitsAndNeverOneAndAHalf) {
  const LineHardware acm{Kind::CdcAcm, 0, nullptr};
  LineSettings settings;
  for (const ListEntry<TAfDatabits>& bits : kDataBits) {
    settings.dataBits = bits.value;
    // Four data bits are refused whatever the stop bits are. With 1.5 stop bits both parts of the
    // frame are wrong and DataBits is the answer expected, so the data bits must be judged before
    // the stop bits.
    const bool four = bits.value == TAfDatabits::db4;
    settings.stopBits = TAfStopbits::sbTwo;
    EXPECT_EQ(WhyNotExactly(acm, settings), four ? Refusal::DataBits : Refusal::None) << bits.text;
    settings.stopBits = TAfStopbits::sbOneAndHalf;
    EXPECT_EQ(WhyNotExactly(acm, settings), four ? Refusal::DataBits : Refusal::StopBits) << bits.text;
  }
  // The loop above ends with 1.5 stop bits set, which would be refused at each speed. Going back
  // to 8 data bits and one stop bit leaves the speed as the one thing that varies.
  settings.dataBits = TAfDatabits::db8;
  settings.stopBits = TAfStopbits::sbOne;
  for (const ListEntry<TAfBaudrate>& entry : kBaudRates) {
    settings.baudRate = entry.value;
    EXPECT_EQ(WhyNotExactly(acm, settings), Refusal::None) << entry.text;
  }
}

// TIOCOUTQ on cdc_acm counts 20 packets for every write buffer in use.
TEST(IdentifyLine, ACdcAcmDeviceCountsWhatItHoldsInBuffersOfTwentyPackets) {
  LineFacts facts = Facts("usb", "cdc_acm", std::nullopt);
  // A unit of 0 means the size of a buffer is not known, so the count cannot be converted.
  EXPECT_EQ(IdentifyLine(facts).unsentUnit, 0u) << "unknown without the endpoint: counted as bytes";
  facts.usbBulkOutPacket = 0x0200;
  // 0x0200 is 512 bytes a packet, and 20 x 512 = 10240. The full-speed case below is 20 x 64 =
  // 1280.
  EXPECT_EQ(IdentifyLine(facts).unsentUnit, 10240u) << "high speed";
  facts.usbBulkOutPacket = 0x0040;
  EXPECT_EQ(IdentifyLine(facts).unsentUnit, 1280u) << "full speed";
  // The unit belongs to cdc_acm; a line on another driver keeps 0.
  EXPECT_EQ(IdentifyLine(Facts("usb-serial", "ftdi_sio", std::nullopt, 0x0400)).unsentUnit, 0u);
}

// A default LineHardware has no limits of its own, so this refusal comes from the speed itself. It
// is Refusal::Speed, not the SpeedOutOfRange that a chip's limits give.
TEST(WhyNotExactly, NoLineRunsASpeedOfZeroOrLess) {
  LineSettings settings;
  settings.baudRate = TAfBaudrate::brUser;
  for (const std::int32_t speed : {0, -1}) {
    settings.userBaudRate = speed;
    EXPECT_EQ(WhyNotExactly(LineHardware{}, settings), Refusal::Speed) << speed;
  }
}

TEST(WhyNotExactly, APseudoTerminalAndAnUnknownLineTakeEverySpeed) {
  for (const Kind kind : {Kind::PseudoTerminal, Kind::Unknown}) {
    const LineHardware hardware{kind, 0, nullptr};
    LineSettings settings;
    // Five data bits with the default single stop bit is a frame that passes on these lines (the
    // FiveOne row), so a refusal here would be about the speed. Even 128000 passes, because no
    // divisor is known that would miss it.
    settings.dataBits = TAfDatabits::db5;
    for (const ListEntry<TAfBaudrate>& entry : kBaudRates) {
      settings.baudRate = entry.value;
      EXPECT_EQ(WhyNotExactly(hardware, settings), Refusal::None) << entry.text;
    }
  }
}

// The tolerance is taken from the first argument, the speed asked, and includes its edge: 2 % of
// 115200 is 2304, so a difference of 2304 serves and 2305 does not. For 56000 the margin is 1120,
// and 57600 is 1600 away. Zero needs a rule of its own, since 0 differs from 0 by nothing and
// would otherwise pass.
TEST(SpeedServes, WithinTwoPercentOfTheSpeedAsked) {
  EXPECT_TRUE(SpeedServes(115200, 115200 + 2304));
  EXPECT_TRUE(SpeedServes(115200, 115200 - 2304));
  EXPECT_FALSE(SpeedServes(115200, 115200 + 2305));
  EXPECT_FALSE(SpeedServes(56000, 57600)) << "2.9 %";
  EXPECT_FALSE(SpeedServes(0, 0)) << "no speed serves none";
}

TEST(UsbChips, EachFamilyHasOneRowAndSaneLimits) {
  for (const UsbChip& chip : kUsbChips) {
    SCOPED_TRACE(std::string(chip.name));
    // A family may consist of a single release, so both ends of the range may be equal.
    EXPECT_LE(chip.releaseFrom, chip.releaseTo);
    EXPECT_LT(0, chip.lowestSpeed);
    EXPECT_LT(chip.lowestSpeed, chip.highestSpeed);
    // Both ends belong to the range, and each must lead back to this very row. If the ranges of
    // one driver overlapped there, the lookup could find a different row. Addresses are compared,
    // so FindUsbChip must point into kUsbChips and not at a copy.
    EXPECT_EQ(FindUsbChip(chip.driver, chip.releaseFrom), &chip);
    EXPECT_EQ(FindUsbChip(chip.driver, chip.releaseTo), &chip);
    EXPECT_EQ(FindUsbChip("another_driver", chip.releaseFrom), nullptr);
  }
}

// A sysfs tree as Linux lays it out for a USB serial port, around the major
// and minor number of a real pseudo-terminal: the class device under
// dev/char, its port device with its driver, the interface and the USB
// device with its release.
TEST(ReadLineFacts, FollowsSysfsFromTheDeviceNumberToTheDriverAndTheUsbRelease) {
  Pty pty;
  struct stat status {};
  // The tree needs st_rdev, the number of the device itself, which is why the open descriptor is
  // asked.
  ASSERT_EQ(::fstat(pty.SlaveFd(), &status), 0);
  QTemporaryDir sysfs;
  ASSERT_TRUE(sysfs.isValid());
  const QString root = sysfs.path();
  const QString usbDevice = root + "/devices/pci0000:00/usb1/1-1";
  const QString port = usbDevice + "/1-1:1.0/ttyUSB0";
  const QString classDevice = port + "/tty/ttyUSB0";
  const QString driver = root + "/bus/usb-serial/drivers/ftdi_sio";
  // The directories of the USB device and of the port come into being as parents of the class
  // device.
  ASSERT_TRUE(QDir().mkpath(classDevice) && QDir().mkpath(driver) && QDir().mkpath(root + "/dev/char"));
  QFile release(usbDevice + "/bcdDevice");
  ASSERT_TRUE(release.open(QIODevice::WriteOnly));
  // sysfs writes bcdDevice as four hexadecimal digits and a line end, so this must be read as
  // 0x0600, not as decimal 600.
  release.write("0600\n");
  // QFile buffers what it is given. Without the close the text might not be in the file yet when
  // ReadLineFacts reads it.
  release.close();
  // QFile::link takes the target first and the name of the link second.
  ASSERT_TRUE(QFile::link(port, classDevice + "/device"));
  ASSERT_TRUE(QFile::link(driver, port + "/driver"));
  // Entries in dev/char are named major:minor. The number must be that of the open descriptor, or
  // the lookup finds nothing.
  const QString number = QStringLiteral("%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
  ASSERT_TRUE(QFile::link(classDevice, root + "/dev/char/" + number));

  const LineFacts facts = ReadLineFacts(pty.SlaveFd(), root.toStdString());
  // The made-up tree calls this a USB port, yet the flag is set: it is found from the descriptor
  // and not from sysfs.
  EXPECT_TRUE(facts.pseudoTerminal);
  EXPECT_EQ(facts.bus, "usb-serial");
  EXPECT_EQ(facts.driver, "ftdi_sio");
  // Stops before the empty optional would be read on the next line.
  ASSERT_TRUE(facts.usbRelease);
  EXPECT_EQ(*facts.usbRelease, 0x0600);
  EXPECT_FALSE(facts.uart) << "a pseudo-terminal answers no TIOCGSERIAL";

  // The same number with nothing behind it in sysfs: no bus, no driver.
  const LineFacts bare = ReadLineFacts(pty.SlaveFd(), (root + "/nowhere").toStdString());
  EXPECT_TRUE(bare.pseudoTerminal);
  EXPECT_TRUE(bare.bus.empty());
  EXPECT_TRUE(bare.driver.empty());
  EXPECT_FALSE(bare.usbRelease);
}

// A CDC ACM port's class device leads to its control interface; the bulk
// OUT endpoint is on the data interface beside it, which the interface
// association names.
TEST(ReadLineFacts, FindsACdcAcmPortsBulkOutEndpointOnItsDataInterface) {
  Pty pty;
  struct stat status {};
  ASSERT_EQ(::fstat(pty.SlaveFd(), &status), 0);
  QTemporaryDir sysfs;
  ASSERT_TRUE(sysfs.isValid());
  const QString root = sysfs.path();
  const QString usbDevice = root + "/devices/platform/dummy_hcd.0/usb3/3-1";
  const QString control = usbDevice + "/3-1:2.0";
  const QString data = usbDevice + "/3-1:2.1";
  const QString classDevice = control + "/tty/ttyACM0";
  const QString driver = root + "/bus/usb/drivers/cdc_acm";
  // Returns false when the file cannot be opened or nothing is written, so the assertions below
  // catch a broken tree. The file closes on return, which puts its text in place before the facts
  // are read.
  const auto write = [](const QString& path, const char* text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) > 0;
  };
  ASSERT_TRUE(QDir().mkpath(classDevice) && QDir().mkpath(driver) && QDir().mkpath(root + "/dev/char"));
  // Two of the three endpoints are decoys: an interrupt endpoint on the control interface and a
  // bulk IN endpoint next to the bulk OUT one that is wanted.
  ASSERT_TRUE(QDir().mkpath(control + "/ep_85") && QDir().mkpath(data + "/ep_81") &&
              QDir().mkpath(data + "/ep_02"));
  // The association starts at interface 00 and spans 02 interfaces, so it covers 00 and 01, and 01
  // is the data interface. These numbers come from the files; the directory names end in 2.0 and
  // 2.1, where the 2 is the configuration.
  ASSERT_TRUE(write(control + "/bInterfaceNumber", "00\n") &&
              write(control + "/iad_bFirstInterface", "00\n") &&
              write(control + "/iad_bInterfaceCount", "02\n") && write(data + "/bInterfaceNumber", "01\n"));
  ASSERT_TRUE(write(control + "/ep_85/type", "Interrupt\n") && write(control + "/ep_85/direction", "in\n") &&
              write(control + "/ep_85/wMaxPacketSize", "000a\n"));
  // The IN endpoint has 512 bytes a packet and the OUT endpoint 64, so taking the wrong direction
  // shows in the result.
  ASSERT_TRUE(write(data + "/ep_81/type", "Bulk\n") && write(data + "/ep_81/direction", "in\n") &&
              write(data + "/ep_81/wMaxPacketSize", "0200\n"));
  ASSERT_TRUE(write(data + "/ep_02/type", "Bulk\n") && write(data + "/ep_02/direction", "out\n") &&
              write(data + "/ep_02/wMaxPacketSize", "0040\n"));
  // Here the device link leads straight to the USB interface, with no port directory between as
  // for ttyUSB0 above, and the driver link therefore sits on the interface.
  ASSERT_TRUE(QFile::link(control, classDevice + "/device"));
  ASSERT_TRUE(QFile::link(driver, control + "/driver"));
  const QString number = QStringLiteral("%1:%2").arg(major(status.st_rdev)).arg(minor(status.st_rdev));
  ASSERT_TRUE(QFile::link(classDevice, root + "/dev/char/" + number));

  const LineFacts facts = ReadLineFacts(pty.SlaveFd(), root.toStdString());
  EXPECT_EQ(facts.bus, "usb");
  EXPECT_EQ(facts.driver, "cdc_acm");
  ASSERT_TRUE(facts.usbBulkOutPacket);
  EXPECT_EQ(*facts.usbBulkOutPacket, 0x0040) << "the bulk OUT endpoint, not the IN one";
}

}  // namespace
