// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "line/port_line.h"

#include <QString>

#include <memory>

// The line for what a port number names (DevicePathForPort): a network line
// for a network target (line/network/network_target.h), a serial line for
// anything else.
std::unique_ptr<PortLine> LineFor(const QString& device);

// Whether what a port number names is a network port.
bool NamesNetworkPort(const QString& device);
