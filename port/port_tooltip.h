// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "port/device_names.h"

#include <QString>

#include <atomic>
#include <vector>

// The tooltip of the port-number field lists at most this many port numbers:
// a screenful. The rest are counted on one more line.
inline constexpr int kToolTipPorts = 32;

// The tooltip's text: one line per port number that names a device present
// now, "COM33  /dev/ttyUSB0  FT232R USB UART", lowest first, so the user can
// find their number without reading anything else; after kToolTipPorts of
// them, "and N more". `ports` is what PresentPorts found in `linkFolder`;
// `linksUnreadable` says that folder cannot be searched.
QString PortNumberToolTipText(const std::vector<PresentPort>& ports, const QString& linkFolder,
                              bool linksUnreadable);

// Looks for the present ports and builds the text above. It reads the folder
// and the system's device list, which can take long with many links: the
// program runs it off the UI thread (PortToolTipScan). Ends early, with an
// empty text, once `stop` is true.
QString PortNumberToolTipText(const QString& linkFolder, const std::atomic<bool>& stop);
