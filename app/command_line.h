// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QStringList>

#include <optional>

// Reads the command line as QApplication leaves it, Qt's own options such as
// -platform already taken out. Quillon takes no arguments of its own: --help
// and --version are answered on standard output with status 0; an unknown
// option, or any argument at all, is reported on standard error with status
// 2. Returns the status the program must end with now, or nothing when the
// window is to open.
std::optional<int> AnswerCommandLine(const QStringList& arguments);
