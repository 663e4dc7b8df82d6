// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <cstdint>

// The line configuration in force on a terminal, as the kernel holds it. (A
// pseudo-terminal always shows 8 data bits and no parity bit, so those are
// not read.)
struct LineInForce {
  std::uint32_t speed = 0;  // output speed in bits per second
  bool twoStopBits = false;
  bool oddParity = false;  // with stickParity: mark
  bool stickParity = false;
  bool rtsCts = false;
  // Processing that would alter or drop received or sent bytes.
  bool inputProcessing = false;   // any of c_iflag
  bool outputProcessing = false;  // OPOST
  bool lineEditing = false;       // ICANON, ECHO, ISIG, IEXTEN

  bool operator==(const LineInForce&) const = default;
};

LineInForce ReadLineInForce(int fd);

// Puts a terminal's line into the kernel's cooked mode, as a device's line
// comes up: line editing, echo, CR read as LF, output processing.
void MakeCooked(int fd);
