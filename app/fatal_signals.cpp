// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The Quillon developers

#include "app/fatal_signals.h"

#include "line/serial/serial_line.h"

#include <csignal>

namespace {

// The signals whose default action ends the process, but for SIGTERM,
// SIGINT and SIGHUP (EXIT's road), SIGPIPE (ignored), SIGKILL and SIGSTOP
// (not to be caught) and the real-time signals (added below).
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                 SIGSEGV, SIGUSR1,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                                 SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};

// Room for the handler on the main thread when its stack has overflowed.
alignas(16) char g_handlerStack[64 * 1024];

void OnFatalSignal(int number) {
  SerialLine::PutBackEveryLine();
  // The action is the default again (SA_RESETHAND). The signal stays blocked
  // until this returns, and then does what it would have done.
  ::raise(number);
}

void PutBackFirst(int number, const struct sigaction& action) {
  struct sigaction present {};
  if (::sigaction(number, nullptr, &present) != 0 || present.sa_handler != SIG_DFL) return;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

void PutLinesBackOnFatalSignals() {
  ::signal(SIGPIPE, SIG_IGN);

  stack_t stack{};
  stack.ss_sp = g_handlerStack;
  stack.ss_size = sizeof g_handlerStack;
  ::sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigfillset(&action.sa_mask);  // nothing else runs on the way out
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (const int number : kFatalSignals) PutBackFirst(number, action);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) PutBackFirst(number, action);
}
