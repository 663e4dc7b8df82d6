// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "line/serial/line_config.h"

#include "line/line_hardware.h"

namespace {

// The bits of c_cflag the settings decide.
constexpr tcflag_t kFrameBits = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;

// LineTermios turns 4 data bits away before it calls this, so the CS8 that db4 shares with db8
// never reaches a line.
tcflag_t CharacterSize(TAfDatabits bits) {
  switch (bits) {
    case TAfDatabits::db5:
      return CS5;
    case TAfDatabits::db6:
      return CS6;
    case TAfDatabits::db7:
      return CS7;
    case TAfDatabits::db8:
    case TAfDatabits::db4:
      break;
  }
  return CS8;
}

// CMSPAR fixes the parity bit instead of computing it: with PARODD it is always 1 (mark), without
// it always 0 (space).
tcflag_t ParityFlags(TAfParity parity) {
  switch (parity) {
    case TAfParity::paNone:
      break;
    case TAfParity::paOdd:
      return PARENB | PARODD;
    case TAfParity::paEven:
      return PARENB;
    case TAfParity::paMark:
      return PARENB | CMSPAR | PARODD;
    case TAfParity::paSpace:
      return PARENB | CMSPAR;
  }
  return 0;
}

}  // namespace

std::optional<termios2> LineTermios(const termios2& current, const LineSettings& settings) {
  const std::int32_t speed = SpeedOf(settings);
  if (speed <= 0 || settings.dataBits == TAfDatabits::db4 || settings.flowControl == TAfFlowControl::fwDtrDsr)
    return std::nullopt;

  // Starting from the present configuration keeps the control flags and special characters that
  // are not set below.
  termios2 wanted = current;
  wanted.c_iflag = settings.flowControl == TAfFlowControl::fwXOnXOff ? IXON | IXOFF : 0;
  wanted.c_oflag = 0;
  wanted.c_lflag = 0;
  // Cleared before the new bits are ORed in, because the size is a field, not a flag: CS7 (0x20)
  // over a leftover CS8 (0x30) would stay CS8. The emptied input speed field is what makes input
  // follow output.
  wanted.c_cflag &= ~(kFrameBits | CBAUD | (CBAUD << IBSHIFT));
  wanted.c_cflag |= CREAD | CLOCAL | BOTHER | CharacterSize(settings.dataBits) | ParityFlags(settings.parity);
  // Linux has one flag for 1.5 and 2 stop bits; which the line runs is the
  // hardware's (line_hardware.h).
  if (settings.stopBits != TAfStopbits::sbOne) wanted.c_cflag |= CSTOPB;
  if (settings.flowControl == TAfFlowControl::fwRtsCts) wanted.c_cflag |= CRTSCTS;
  // No separate input speed: input follows output.
  wanted.c_ospeed = static_cast<speed_t>(speed);
  wanted.c_ispeed = static_cast<speed_t>(speed);
  // A read is satisfied by one byte and no timer runs.
  wanted.c_cc[VMIN] = 1;
  wanted.c_cc[VTIME] = 0;
  wanted.c_cc[VSTART] = static_cast<cc_t>(settings.xonChar);
  wanted.c_cc[VSTOP] = static_cast<cc_t>(settings.xoffChar);
  return wanted;
}

bool IsInForce(const termios2& reported, const termios2& wanted, bool pseudoTerminal) {
  // Stop bits, parity kind and RTS/CTS are still compared on a pseudo-terminal.
  const tcflag_t compared = pseudoTerminal ? kFrameBits & ~(CSIZE | PARENB) : kFrameBits;
  if ((reported.c_cflag & compared) != (wanted.c_cflag & compared)) return false;
  return SpeedServes(wanted.c_ospeed, reported.c_ospeed);
}
