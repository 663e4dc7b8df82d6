// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A serial port served over the network, as a COM<n> link in the ports
// folder names it: rfc2217://HOST:PORT, where HOST is a host name, an IPv4
// address or an IPv6 address in brackets, and PORT a TCP port from 1 to
// 65535 (rfc2217://bench-pi:7001, rfc2217://127.0.0.1:7001,
// rfc2217://[::1]:7001). Only the link folder names one; nothing the user
// types in the window becomes part of it.
struct NetworkTarget {
  std::string host;  // without the brackets of an IPv6 address
  std::uint16_t port = 0;

  bool operator==(const NetworkTarget&) const = default;
};

// Whether the text names a network port at all: it begins with "rfc2217:"
// (in any case). Such a text that is not a whole target names no port.
bool IsNetworkTarget(std::string_view text);

// The target, or nothing when the text is not exactly one: no user, path,
// query or blank, no port 0 or above 65535, no host name with characters
// outside letters, digits, dots and hyphens.
std::optional<NetworkTarget> ParseNetworkTarget(std::string_view text);
