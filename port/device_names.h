// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <vector>

// Which device a port number names. Nothing the user types becomes part of a
// path: the number only selects a link or a fixed device name.
//
// A link named COM<n> in $XDG_CONFIG_HOME/quillon/ports/ (default
// ~/.config/quillon/ports/) names the device it points to, or, when its
// text is rfc2217://HOST:PORT, a port served over the network
// (network_target.h; the result is then that text). Where there is no
// such entry, COM1-32 are /dev/ttyS0-31, COM33-64 /dev/ttyUSB0-31 and
// COM65-96 /dev/ttyACM0-31. Where the entry cannot be looked up (the folder
// exists but cannot be searched) or is not a link that can be read, the
// number names no device: opening it must fail rather than fall back to a
// fixed device the user did not mean. Any other number names no device
// either (empty result).
QString DevicePathForPort(std::uint16_t number);

// The same, with the ports folder given rather than read from the
// environment (for a thread of its own).
QString DevicePathForPort(const QString& linkFolder, std::uint16_t number);

// The folder of COM<n> links: $XDG_CONFIG_HOME/quillon/ports.
QString PortLinkFolder();

// What the system reported when the COM<n> entry of the ports folder was
// looked up.
struct PortLinkLookup {
  int error = 0;        // errno of the look-up (lstat, readlink); 0 when found
  bool isLink = false;  // the entry found is a symbolic link
  QString target;       // where the link leads, followed to the end; its own
                        // text where that leads nowhere or names a network port
};

PortLinkLookup LookUpPortLink(const QString& linkFolder, std::uint16_t number);

// The rule, from what the look-up found to the device the number names.
QString DeviceForPort(std::uint16_t number, const PortLinkLookup& lookup);

// True when the entries of the ports folder cannot be looked up (it, or a
// folder above it, exists but cannot be searched): no number names a device.
bool PortLinksUnreadable(const QString& linkFolder);

struct PresentPort {
  std::uint16_t number;
  QString path;
  QString description;  // what the system says of the device, may be empty
};

// Every port number that names a device present now, lowest first. Safe to
// run off the UI thread; once `stop` is true it ends early, with nothing.
std::vector<PresentPort> PresentPorts(const QString& linkFolder, const std::atomic<bool>& stop);
