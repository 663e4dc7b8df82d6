#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Builds the threaded tests (the worker, the hand-over, the serial component)
# with ThreadSanitizer and runs them; any report fails the run.
set -euo pipefail
build=$1
shift
tests=("$@")
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="suppressions=$(pwd)/scripts/tsan.supp halt_on_error=1 exitcode=66 second_deadlock_stack=1"
cmake --build "$build" -j "$(nproc)" --target "${tests[@]}"
status=0
for t in "${tests[@]}"; do
  binary=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -1)
  echo "== $t (ThreadSanitizer)"
  if ! "$binary" --gtest_brief=1; then status=1; fi
done
exit $status
