#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Start-up benchmark: time from process start to the main window shown, and
the program's resident memory once it is up. Not a test: it prints figures.

  measure_startup.py --program build/release/app/quillon \\
                     --x11-window build/release/tests/e2e/x11_window [--runs 11] \\
                     [--floor build/release/bench/startup/bench_minimal_window]

Each run starts the program on one private Xvfb, waits for the window titled
"Quillon Ver1.0" to be mapped (seen by the x11_window helper, which watches
the server's events and stamps the moment with CLOCK_MONOTONIC, the clock of
Python's time.monotonic), reads VmRSS from /proc/PID/status at that moment
and again after it has settled, then closes the window with WM_DELETE_WINDOW.
The first run warms the disk cache and is not counted.

With --floor, each run also starts the floor program (a minimal Qt Widgets
window showing one label, titled "Minimal Qt window", built with the same
flags), the two taking turns on the same server, and the program's median is
also given as a ratio to the floor's.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from run_quillon import TITLE, Failure, XServer, program_environment, x11_window  # noqa: E402

SETTLE_S = 1.0
FLOOR_TITLE = "Minimal Qt window"


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise Failure("no VmRSS in /proc status")


def one_run(program, tool, display, scratch, title=TITLE):
    env = dict(os.environ, DISPLAY=display)
    watcher = subprocess.Popen([tool, "wait-shown", title, "30000"], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if watcher.stdout.readline().strip() != "listening":
        raise Failure("x11_window did not start watching")
    start = time.monotonic()
    process = subprocess.Popen([program], env=program_environment(display, scratch),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        line = watcher.stdout.readline().split()
        if watcher.wait(timeout=40) != 0 or len(line) != 2:
            raise Failure("window not shown: " + watcher.stderr.read().strip())
        rss_shown = resident_kib(process.pid)
        shown_after = float(line[1]) - start
        time.sleep(SETTLE_S)
        rss_settled = resident_kib(process.pid)
        x11_window(tool, display, "close", line[0], timeout=10)
        if process.wait(timeout=20) != 0:
            raise Failure(f"program ended with code {process.returncode}")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
    return shown_after, rss_shown, rss_settled


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--x11-window", required=True)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--floor", help="the minimal Qt window to compare with, run in turn with the program")
    args = parser.parse_args()

    server = XServer()
    scratch = tempfile.mkdtemp(prefix="quillon-bench-")
    os.chmod(scratch, 0o700)
    runs, floors = [], []
    try:
        one_run(args.program, args.x11_window, server.display, scratch)  # warm-up
        if args.floor:
            one_run(args.floor, args.x11_window, server.display, scratch, FLOOR_TITLE)
        for _ in range(args.runs):
            runs.append(one_run(args.program, args.x11_window, server.display, scratch))
            if args.floor:
                floors.append(one_run(args.floor, args.x11_window, server.display, scratch, FLOOR_TITLE))
    finally:
        server.stop()
    print(f"runs: {args.runs} (after one warm-up), load {os.getloadavg()[0]:.1f}")
    report("program", runs)
    if floors:
        report("floor", floors)
        ratio = statistics.median(r[0] for r in runs) / statistics.median(r[0] for r in floors)
        print(f"start to window shown, program / floor: {ratio:.2f}")
    return 0


def report(name, runs):
    times = sorted(r[0] * 1000.0 for r in runs)
    shown = sorted(r[1] / 1024.0 for r in runs)
    settled = sorted(r[2] / 1024.0 for r in runs)
    print(f"{name}: start to window shown: median {statistics.median(times):.1f} ms "
          f"(min {times[0]:.1f}, max {times[-1]:.1f})")
    print(f"{name}: VmRSS when shown:      median {statistics.median(shown):.1f} MiB "
          f"(min {shown[0]:.1f}, max {shown[-1]:.1f})")
    print(f"{name}: VmRSS {SETTLE_S:.0f} s after shown: median {statistics.median(settled):.1f} MiB "
          f"(min {settled[0]:.1f}, max {settled[-1]:.1f})")


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (Failure, subprocess.TimeoutExpired) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        sys.exit(1)
