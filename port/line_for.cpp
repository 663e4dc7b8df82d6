// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "port/line_for.h"

#include "line/network/network_line.h"
#include "line/network/network_target.h"
#include "line/serial/serial_line.h"

// Picks the line type from the device string alone: a NetworkLine if IsNetworkTarget accepts it,
// otherwise a SerialLine, with Open left to the caller.
std::unique_ptr<PortLine> LineFor(const QString& device) {
  if (NamesNetworkPort(device)) return std::make_unique<NetworkLine>();
  return std::make_unique<SerialLine>();
}

bool NamesNetworkPort(const QString& device) { return IsNetworkTarget(device.toStdString()); }
