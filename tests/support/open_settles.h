// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include "port/af_com_port.h"

#include <QTest>

// Waits, the event loop running, for an Open that OpenPort left under way
// (the look for other holders of the device outlasting the call on a busy
// machine, a server's answers) to end; true when it has.
inline bool OpenSettles(TAfComPort& port, int deadlineMs = 10000) {
  return QTest::qWaitFor([&] { return !port.Opening(); }, deadlineMs);
}
