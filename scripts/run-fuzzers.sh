#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

# Bounded fuzzing of the integer conversion, the hex-pair parser and the
# reader of what a network port's server sends (Telnet and RFC 2217).
#
#   scripts/run-fuzzers.sh BUILD [SECONDS]
#
# The fuzzers need clang's libFuzzer while the program builds with g++, so
# they are their own CMake project (fuzz/), configured and built with clang++
# into the folder next to BUILD named fuzz (build/release -> build/fuzz;
# FUZZ_BUILD overrides it). Each fuzzer first replays its kept regression
# inputs, then fuzzes for SECONDS (default 30) from a scratch copy of them.
# Any crash, sanitizer report or disagreement with a fuzzer's model fails the
# script; the input that caused it is left in $FUZZ_BUILD/artifacts/<fuzzer>/
# to be added to tests/fuzz/regressions/<fuzzer>/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: scripts/run-fuzzers.sh BUILD [SECONDS]}
seconds=${2:-30}
fuzz_build=${FUZZ_BUILD:-$(dirname "$build")/fuzz}
cxx=${FUZZ_CXX:-clang++}

if ! command -v "$cxx" >/dev/null; then
  echo "run-fuzzers: $cxx not found; install clang" >&2
  exit 1
fi

cmake -S fuzz -B "$fuzz_build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$fuzz_build"

# Leaks are findings too; stop at the first report of any kind.
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

dict_of() {
  case $1 in
    fuzz_strtoint) echo fuzz/strtoint.dict ;;
    fuzz_hex_pairs) echo fuzz/hex_pairs.dict ;;
    fuzz_rfc2217) echo fuzz/rfc2217.dict ;;
  esac
}

for name in fuzz_strtoint fuzz_hex_pairs fuzz_rfc2217; do
  fuzzer=$fuzz_build/$name
  regressions=tests/fuzz/regressions/$name
  artifacts=$fuzz_build/artifacts/$name/
  mkdir -p "$artifacts"

  echo "== $name: replaying $(find "$regressions" -type f | wc -l) kept inputs"
  find "$regressions" -type f -print0 | xargs -0 -r "$fuzzer" -runs=1 >/dev/null 2>"$fuzz_build/$name.replay.log" || {
    cat "$fuzz_build/$name.replay.log" >&2
    echo "run-fuzzers: $name fails on a kept regression input" >&2
    exit 1
  }

  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
  cp "$regressions"/* "$corpus"/
  log=$fuzz_build/$name.log
  echo "== $name for ${seconds}s"
  status=0
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -max_len=256 \
    -dict="$(dict_of "$name")" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$corpus"
  trap - EXIT
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "run-fuzzers: $name failed (exit $status); the input is in $artifacts, the log in $log" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$log" || true
done
echo "run-fuzzers: no crash in ${seconds}s per fuzzer"
