// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

#include <QStringList>

#include <optional>

// Answers the command line before anything needs a display, so that --help
// and --version work in a shell without one (a remote login, a packaging
// script, a console). Quillon takes no arguments of its own: --help and
// --version are answered on standard output with status 0; an unknown
// option, or any argument at all, is reported on standard error with status
// 2. Qt's own options (-platform, -display, -style, ...) are left for
// QApplication, which takes them when the window is made.
// Returns the status the program must end with now, or nothing when the
// window is to open.
std::optional<int> AnswerCommandLine(int& argc, char** argv);
