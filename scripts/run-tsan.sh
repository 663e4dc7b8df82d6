#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Builds the tests of everything that runs on more than one thread with
# ThreadSanitizer and runs them; any report fails the run. The Makefile names
# them: the hand-over and the timers (ui_test), the receive queue and chunk
# lines (receive_lines_test), the worker on the whole receive road
# (receive_pipeline_test), the serial component
# (af_com_port_test), the window's Open and Close with the port-number
# tooltip's scan thread (open_close_test), the network port with its
# name look-up's thread (network_port_test), and the check for other holders
# of a device on its own thread (device_holders_test, open_race_test), and an
# Open whose verdict a thread of the test holds back (open_contract_test).
set -euo pipefail
build=$1
shift
tests=("$@")
export QT_QPA_PLATFORM=offscreen
# die_after_fork=0: tests start other programs (QProcess), whose child of the
# fork runs nothing of ours and executes the program at once.
export TSAN_OPTIONS="suppressions=$(pwd)/scripts/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1 die_after_fork=0"
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
status=0
for t in "${tests[@]}"; do
  binary=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -1)
  echo "== $t (ThreadSanitizer)"
  if ! "$binary" --gtest_brief=1; then status=1; fi
done
exit $status
