// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

// The line configuration built from the settings, field by field: what a
// pseudo-terminal cannot show (data bits, whether a parity bit is sent) is
// checked here.
#include "line/serial/line_config.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// A line as the system may hand it over: canonical, echoing, at 9600 baud,
// with processing on both sides.
termios2 CookedLine() {
  // Zeroed first, so the c_cc entries start at 0 and the VMIN, VSTART and VSTOP values expected
  // further down can only come from LineTermios.
  termios2 line{};
  line.c_iflag = ICRNL | IXON | INPCK | ISTRIP;
  line.c_oflag = OPOST | ONLCR;
  line.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  // CREAD and CLOCAL are absent here, so finding them in a result shows that LineTermios added
  // them; HUPCL is present, so finding it shows that the old flags were kept.
  line.c_cflag = B9600 | CS7 | PARENB | CSTOPB | HUPCL;
  line.c_ispeed = line.c_ospeed = 9600;
  return line;
}

struct FrameCase {
  // Becomes the last part of the test's name, so it must be unique among the rows and hold only
  // letters, digits and underscores.
  const char* name;
  TAfDatabits dataBits;
  TAfStopbits stopBits;
  TAfParity parity;
  tcflag_t size;        // CSIZE
  tcflag_t frameFlags;  // of CSTOPB, PARENB, PARODD, CMSPAR
};

class Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frame, SetsTheCharacterSizeStopBitsAndParityBits) {
  const FrameCase& c = GetParam();
  LineSettings settings;
  settings.dataBits = c.dataBits;
  settings.stopBits = c.stopBits;
  settings.parity = c.parity;
  const std::optional<termios2> line = LineTermios(CookedLine(), settings);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->c_cflag & CSIZE, c.size);
  // The mask covers all four flags, so one left over from the cooked line fails too: EightNoneOne
  // expects 0 although CookedLine sets PARENB and CSTOPB.
  EXPECT_EQ(line->c_cflag & (CSTOPB | PARENB | PARODD | CMSPAR), c.frameFlags);
  EXPECT_EQ(line->c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
  EXPECT_EQ(line->c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(line->c_cflag & HUPCL, tcflag_t(HUPCL)) << "what the settings do not decide stays";
  // Raw: every received byte passes unchanged, none sent is altered.
  EXPECT_EQ(line->c_iflag, 0u);
  EXPECT_EQ(line->c_oflag, 0u);
  EXPECT_EQ(line->c_lflag, 0u);
  // These two count only while ICANON is off: a blocking read then returns as soon as one byte is
  // there, with no timer running.
  EXPECT_EQ(line->c_cc[VMIN], 1);
  EXPECT_EQ(line->c_cc[VTIME], 0);
}

// Each size, stop-bit setting and parity listed is in at least one row, but not in every
// combination. CMSPAR makes the parity bit constant, and PARODD then picks its value: set for mark
// (1), clear for space (0).
INSTANTIATE_TEST_SUITE_P(
    EveryDataBitsStopBitsAndParity, Frame,
    ::testing::Values(
        FrameCase{"FiveNoneOne", TAfDatabits::db5, TAfStopbits::sbOne, TAfParity::paNone, CS5, 0},
        FrameCase{"SixNoneOne", TAfDatabits::db6, TAfStopbits::sbOne, TAfParity::paNone, CS6, 0},
        FrameCase{"SevenNoneOne", TAfDatabits::db7, TAfStopbits::sbOne, TAfParity::paNone, CS7, 0},
        FrameCase{"EightNoneOne", TAfDatabits::db8, TAfStopbits::sbOne, TAfParity::paNone, CS8, 0},
        FrameCase{"EightNoneTwo", TAfDatabits::db8, TAfStopbits::sbTwo, TAfParity::paNone, CS8, CSTOPB},
        FrameCase{"SevenOddOne", TAfDatabits::db7, TAfStopbits::sbOne, TAfParity::paOdd, CS7,
                  PARENB | PARODD},
        FrameCase{"SevenEvenOne", TAfDatabits::db7, TAfStopbits::sbOne, TAfParity::paEven, CS7, PARENB},
        FrameCase{"EightMarkOne", TAfDatabits::db8, TAfStopbits::sbOne, TAfParity::paMark, CS8,
                  PARENB | PARODD | CMSPAR},
        FrameCase{"EightSpaceTwo", TAfDatabits::db8, TAfStopbits::sbTwo, TAfParity::paSpace, CS8,
                  PARENB | CMSPAR | CSTOPB},
        // With 5 data bits the one stop-bit flag means 1.5.
        FrameCase{"FiveEvenOneAndAHalf", TAfDatabits::db5, TAfStopbits::sbOneAndHalf, TAfParity::paEven, CS5,
                  PARENB | CSTOPB}),
    [](const auto& row) { return std::string(row.param.name); });

class Speed : public ::testing::TestWithParam<ListEntry<TAfBaudrate>> {};

TEST_P(Speed, IsTheNumberOfItsListEntryInBothDirections) {
  LineSettings settings;
  settings.baudRate = GetParam().value;
  const std::optional<termios2> line = LineTermios(CookedLine(), settings);
  ASSERT_TRUE(line);
  // The expected speed is parsed from the entry's own text, so a list entry whose text and value
  // disagree fails here. The text has to start with digits, or stoul throws.
  const auto speed = static_cast<speed_t>(std::stoul(std::string(GetParam().text)));
  EXPECT_EQ(line->c_ospeed, speed);
  EXPECT_EQ(line->c_ispeed, speed);
  // BOTHER must replace the B9600 of the cooked line; otherwise the kernel would go by that code
  // and not by c_ospeed.
  EXPECT_EQ(line->c_cflag & CBAUD, tcflag_t(BOTHER)) << "the speed is given in bits per second";
  EXPECT_EQ(line->c_cflag & (CBAUD << IBSHIFT), 0u) << "input follows output";
}

INSTANTIATE_TEST_SUITE_P(TheFifteenSpeeds, Speed, ::testing::ValuesIn(kBaudRates),
                         [](const auto& row) { return "Baud" + std::string(row.param.text); });

TEST(LineTermios, UsesTheCustomSpeedAndTheHandshakes) {
  LineSettings settings;
  settings.baudRate = TAfBaudrate::brUser;
  // userBaudRate counts only together with brUser. 31250 has no B constant of its own, so it can
  // be asked for only as a plain number.
  settings.userBaudRate = 31250;
  settings.flowControl = TAfFlowControl::fwRtsCts;
  std::optional<termios2> line = LineTermios(CookedLine(), settings);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->c_ospeed, 31250u);
  EXPECT_NE(line->c_cflag & CRTSCTS, 0u);

  settings.flowControl = TAfFlowControl::fwXOnXOff;
  settings.xonChar = 0x11;
  settings.xoffChar = 0x13;
  line = LineTermios(CookedLine(), settings);
  ASSERT_TRUE(line);
  // An exact match: IXOFF is added to the IXON already there, while ICRNL, INPCK and ISTRIP must
  // go.
  EXPECT_EQ(line->c_iflag, tcflag_t(IXON | IXOFF));
  EXPECT_EQ(line->c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(line->c_cc[VSTART], 0x11);
  EXPECT_EQ(line->c_cc[VSTOP], 0x13);
}

// Whether the hardware runs a frame is the hardware table's question
// (line_hardware.h); here only what Linux has no setting for is refused.
TEST(LineTermios, RefusesWhatLinuxHasNoSettingFor) {
  // Each call changes fresh default settings, so a refusal, seen as an empty optional, comes from
  // that one change.
  const auto refused = [](auto change) {
    LineSettings settings;
    change(settings);
    return !LineTermios(CookedLine(), settings).has_value();
  };
  EXPECT_TRUE(refused([](LineSettings& s) { s.dataBits = TAfDatabits::db4; }));
  EXPECT_TRUE(refused([](LineSettings& s) { s.flowControl = TAfFlowControl::fwDtrDsr; }));
  EXPECT_TRUE(refused([](LineSettings& s) {
    s.baudRate = TAfBaudrate::brUser;
    s.userBaudRate = 0;
  }));
  // Converted to the unsigned speed_t, -1 would turn into 4294967295, so the sign has to be
  // checked before that.
  EXPECT_TRUE(refused([](LineSettings& s) {
    s.baudRate = TAfBaudrate::brUser;
    s.userBaudRate = -1;
  }));
  // The unchanged defaults must pass, or the refusals above would prove nothing.
  EXPECT_FALSE(refused([](LineSettings&) {}));
  EXPECT_FALSE(refused([](LineSettings& s) {
    s.dataBits = TAfDatabits::db5;
    s.stopBits = TAfStopbits::sbTwo;
  })) << "CSTOPB, which the hardware runs as it runs it";
}

TEST(IsInForce, ComparesTheFrameAndASpeedThatServesTheOneAsked) {
  LineSettings settings;
  settings.dataBits = TAfDatabits::db7;
  settings.parity = TAfParity::paEven;
  const termios2 wanted = *LineTermios(CookedLine(), settings);

  termios2 reported = wanted;
  EXPECT_TRUE(IsInForce(reported, wanted, false));
  // The default speed is 115200, and 2 % of it is exactly 2304: the limit itself still passes, one
  // more does not.
  reported.c_ospeed = 115200 + 2304;  // 2 %, the tolerance of line_hardware.h
  EXPECT_TRUE(IsInForce(reported, wanted, false));
  reported.c_ospeed = 115200 + 2305;
  EXPECT_FALSE(IsInForce(reported, wanted, false));
  reported.c_ospeed = 115200 - 2305;
  EXPECT_FALSE(IsInForce(reported, wanted, false));

  // A driver that put 8 bits and no parity in place of 7 and even.
  reported = wanted;
  // Starts again from the wanted line, so the speed matches and only size and parity can cause the
  // refusal.
  reported.c_cflag = (reported.c_cflag & ~(CSIZE | PARENB)) | CS8;
  EXPECT_FALSE(IsInForce(reported, wanted, false));
  EXPECT_TRUE(IsInForce(reported, wanted, true)) << "a pseudo-terminal always reports that";
  reported.c_cflag &= ~CMSPAR;
  // The last argument excuses a different size and parity only; an extra stop bit is still a
  // mismatch.
  reported.c_cflag |= CSTOPB;
  EXPECT_FALSE(IsInForce(reported, wanted, true)) << "stop bits it does keep";
}

}  // namespace
