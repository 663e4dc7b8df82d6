// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/serial/pseudo_terminal.h"

#include <atomic>
#include <optional>
#include <sys/types.h>

// Whether another process holds open the device that the port is opening.
//
// A program that opened a serial device without a lock (flock) and without
// the terminal's exclusive mode would share the line with us unseen, and
// take the bytes meant for us. The system tells which process holds which
// file in /proc/<pid>/fd, for the processes whose descriptors we may read:
// those of our own user (root reads all). Others cannot be seen.

// What tells one character device from another. Its device number names it
// system-wide, but for a pseudo-terminal's: every devpts instance (a
// container's, a sandbox's) numbers its terminals from 0, so there the file
// system of the node (st_dev) is part of the key. A pseudo-terminal can be
// opened only through the node its devpts instance gives it; another device
// may be opened through a node anywhere.
struct DeviceKey {
  dev_t device = 0;      // st_rdev
  dev_t fileSystem = 0;  // st_dev, compared for a pseudo-terminal only
  int ptyIndex = -1;     // PseudoTerminalIndex(device)
};

// The key of the character device that `fd` is open on; none for anything else.
std::optional<DeviceKey> KeyOf(int fd);

// True when another process holds the device open.
//
// - Descriptors on the device are found wherever the holder's node is. Each
//   is looked at without a round trip to its file system (statx with
//   AT_STATX_DONT_SYNC), so a descriptor on a hung network mount is never
//   waited for.
// - An O_PATH descriptor can neither read nor write: it holds nothing.
// - The far end of a pseudo-terminal is the device, not a second user of it:
//   a process that holds the master side (socat, a device simulator) may
//   hold the slave side too, to keep the line up. It does not count.
// - A process that opened the device at the same moment as we did, and lost
//   the lock to us, lets it go at once: a holder is looked at again a little
//   later, and counts only if it still holds the device then.
//
// Costs a look at every descriptor of every process we may read, about 1.5 us
// each (bench/README.md): run it off the window's thread. Returns false at
// once when `stop` is set.
bool HeldByAnotherProcess(const DeviceKey& key, const std::atomic<bool>& stop);
