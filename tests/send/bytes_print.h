// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QByteArray>

#include <ostream>

// Bytes read from the line print as hex pairs in a failure.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << '"' << bytes.toHex(' ').toStdString() << '"';
}
QT_END_NAMESPACE
