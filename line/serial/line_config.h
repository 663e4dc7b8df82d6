// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_settings.h"

// The kernel's own termios2, which carries any speed in bits per second. A
// unit that includes this cannot include <termios.h> or <sys/ioctl.h>.
#include <asm/termbits.h>
#include <optional>

// The configuration that puts `settings` in force on a line whose present one
// is `current`: raw 8-bit transfer (no parity check, marking or stripping of
// received bytes, no CR/NL mapping, no output processing, no line editing or
// echo), the speed in bits per second in both directions, the data bits,
// stop bits and parity, the handshake, the XON/XOFF characters, and reads
// that return what is there. Empty when Linux has no such setting (4 data
// bits, the DTR/DSR handshake, a speed of 0 or less). Whether the hardware
// runs it is another question (line_hardware.h).
std::optional<termios2> LineTermios(const termios2& current, const LineSettings& settings);

// Whether the configuration a driver reports after a change is the one that
// was asked for. A driver that cannot do a setting puts another in its place:
// the frame bits must match, and the speed serve the one asked for
// (SpeedServes, line_hardware.h). A pseudo-terminal has no frame on
// its "line" and always reports 8 data bits and no parity bit, so those two
// are not compared there.
bool IsInForce(const termios2& reported, const termios2& wanted, bool pseudoTerminal);
