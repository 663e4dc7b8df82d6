#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Runs one build's CTest suite headless. Widget tests use Qt's offscreen
# platform; the end-to-end tests start their own Xvfb. Arguments after the
# build folder go to ctest (e.g. -LE repeated); CTEST_JOBS sets how many
# run at once (default: one per core).
set -euo pipefail
build=$1
shift
export QT_QPA_PLATFORM=offscreen
# Sanitizer builds stop at the first report; leaks inside system libraries
# that we do not build are listed in the suppression file with reasons.
# intercept_tls_get_addr=0: the runtime of GCC 12 guesses a thread's dynamic
# TLS blocks from an old glibc's layout, and a block that lands at one offset
# in its page by chance makes the leak check's tracer read a wrong range and
# crash at exit ("Tracer caught signal 11"), with no leak found; glibc's own
# bookkeeping of those blocks keeps them reachable without it.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0}
ctest --test-dir "$build" --output-on-failure -j "${CTEST_JOBS:-$(nproc)}" --timeout 300 "$@"
