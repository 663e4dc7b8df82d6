// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// Whether another process holds the device open that `fd` was opened on.
//
// A program that opened a serial device without a lock (flock) and without
// the terminal's exclusive mode would share the line with us unseen, and
// take the bytes meant for us. The system tells which process holds which
// device in /proc/<pid>/fd, for the processes whose descriptors we may read:
// those of our own user (root reads all). Others cannot be seen.
//
// The far end of a pseudo-terminal is the device, not a second user of it:
// a process that holds the pseudo-terminal's master side (socat, a device
// simulator) may hold its slave side too, to keep the line up. It does not
// count.
//
// Costs a look at every descriptor of every process we may read (a few
// thousand on a desktop, some milliseconds); looks only at names in /dev, so
// a descriptor on a hung file system elsewhere is never waited for.
bool HeldByAnotherProcess(int fd);
