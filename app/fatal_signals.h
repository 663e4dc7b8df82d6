// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#pragma once

// Every way out that a process can catch puts the serial line back.
//
// - SIGPIPE is ignored: a write to a pipe whose reader has gone (stderr into
//   `quillon 2>&1 | tool` after the tool has ended, an `ssh -X` session cut)
//   fails with EPIPE, and the toolkit's warning as the display goes costs
//   the warning, not the line. The toolkit then ends the program with exit(),
//   which puts the lines back (SerialLine::PutBackEveryLine, run by atexit).
// - Every other signal whose default action ends the process (SIGQUIT,
//   SIGABRT from a fatal toolkit message, SIGSEGV, SIGBUS, SIGFPE, SIGILL,
//   SIGUSR1, SIGUSR2, SIGALRM, the real-time signals and the like) first puts
//   every open line back, with system calls only, then takes its default
//   action again and is raised anew: the process ends with the status, and
//   the core dump, that the system gives for that signal.
// - SIGTERM, SIGINT and SIGHUP end the program as EXIT does (CloseOnSignals).
// - A signal that is ignored from the start (nohup's SIGHUP, a shell's
//   SIGQUIT for a background job) or already handled (a sanitizer's, a
//   debugger's) is left as it is.
//
// What no process can catch still leaves the line as the program set it:
// SIGKILL, and the toolkit ending the program with _exit (README, "If Quillon
// is killed").
//
// Call once, on the main thread, before any thread is started.
void PutLinesBackOnFatalSignals();
