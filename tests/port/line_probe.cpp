// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "tests/port/line_probe.h"

// The kernel's termios2 shows any speed in bits per second; it cannot share a
// unit with <termios.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>

extern "C" int ioctl(int fd, unsigned long request, ...);

LineInForce ReadLineInForce(int fd) {
  termios2 t{};
  LineInForce line;
  if (ioctl(fd, TCGETS2, &t) != 0) return line;
  line.speed = t.c_ospeed;
  line.twoStopBits = (t.c_cflag & CSTOPB) != 0;
  line.oddParity = (t.c_cflag & PARODD) != 0;
  line.stickParity = (t.c_cflag & CMSPAR) != 0;
  line.rtsCts = (t.c_cflag & CRTSCTS) != 0;
  line.inputProcessing = t.c_iflag != 0;
  line.outputProcessing = (t.c_oflag & OPOST) != 0;
  line.lineEditing = (t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) != 0;
  return line;
}

void MakeCooked(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return;
  t.c_iflag |= ICRNL;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  ioctl(fd, TCSETS2, &t);
}
