// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <linux/major.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

// The number of the Unix 98 pseudo-terminal slave (/dev/pts/<n>) whose
// device number this is, or -1 for any other device. Their majors are
// UNIX98_PTY_SLAVE_MAJOR and the UNIX98_PTY_MAJOR_COUNT - 1 after it, 256
// terminals each (Linux now numbers them all under the first).
inline int PseudoTerminalIndex(dev_t device) {
  const unsigned int majorNumber = major(device);
  if (majorNumber < UNIX98_PTY_SLAVE_MAJOR || majorNumber >= UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT)
    return -1;
  return static_cast<int>((majorNumber - UNIX98_PTY_SLAVE_MAJOR) * 256 + minor(device));
}
