// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

class QLineEdit;

// Gives the port-number field its tooltip: the port numbers that name a
// device present now (port/port_tooltip.h). The list is looked for each time
// the tooltip is asked for, so a device plugged in while the program runs is
// listed; the looking is done off the UI thread, and the tooltip appears when
// the list is ready, if the pointer is still over the field.
void InstallPortNumberToolTip(QLineEdit* edit);
