// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/line_hardware.h"

#include <string>

// What the system reports of an open line, for IdentifyLine: whether it is a
// pseudo-terminal; from sysfs (`sysfs`, normally /sys) the bus and driver of
// the port's device and, for a USB port, the USB device's release
// (bcdDevice); and from TIOCGSERIAL the UART's type, flags and baud base.
// What cannot be read stays empty.
LineFacts ReadLineFacts(int fd, const std::string& sysfs = "/sys");
