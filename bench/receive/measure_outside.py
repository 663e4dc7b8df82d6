#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""What receiving costs, measured from outside the running program.

  measure_outside.py PROGRAM X11_WINDOW [--seconds S] [--runs N] [--payload binary|text]
                     [--focus open|view] [--threads]

Starts the built program on a private Xvfb, links COM7 to one end of a socat
pseudo-terminal pair and opens the port through the window (typed and clicked
with xdotool), as a user would, and checks that a byte from the device shows.
The focus is then left on Open, or with --focus view in Receive Hex, whose
text cursor blinks until the program stops it. Then, for each run:

  idle       S seconds with the port open and the device silent
  streaming  S seconds of the device writing 256 bytes every 10 ms
             (25,600 B/s); five screenshots 1 s apart tell whether the window
             shows the data moving (the payload "binary" repeats the same 256
             bytes, so chunks of one size look alike; "text" counts lines)
  vanish     the device goes (socat ends) and the 5 s after it

and prints, per phase, the process's CPU seconds, its voluntary context
switches per second per thread and in all, and the X server's CPU seconds.
The figures come from /proc (utime+stime, voluntary_ctxt_switches). Prints
the median over the runs at the end. Not a test: it measures.
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from user_session import Desk, Stack, Failure, wait_until  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def thread_switches(pid):
    """{thread name with id: voluntary context switches so far}"""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        result[f"{name}[{tid}]"] = int(line.split()[1])
        except FileNotFoundError:
            pass
    return result


class Stream:
    """256 bytes every 10 ms on a fixed schedule from the device's end."""

    def __init__(self, fd, payload):
        self.fd = fd
        self.payload = payload
        self.written = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _block(self, n):
        if self.payload == "binary":
            return bytes(range(256))
        text = "".join(f"line {n * 8 + i:08d} ok\r\n" for i in range(16))
        return text.encode()[:256]

    def _run(self):
        next_time = time.monotonic()
        n = 0
        while not self._stop.is_set():
            try:
                self.written += os.write(self.fd, self._block(n))
            except BlockingIOError:
                pass
            except OSError:
                return
            n += 1
            next_time += 0.01
            self._stop.wait(max(0.0, next_time - time.monotonic()))

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)


def phase(pid, xpid, seconds, during=None):
    cpu0, x0, sw0 = cpu_seconds(pid), cpu_seconds(xpid), thread_switches(pid)
    start = time.monotonic()
    if during:
        during()
    time.sleep(max(0.0, seconds - (time.monotonic() - start)))
    span = time.monotonic() - start
    cpu1, x1, sw1 = cpu_seconds(pid), cpu_seconds(xpid), thread_switches(pid)
    per_thread = {name: (sw1[name] - sw0.get(name, 0)) / span for name in sw1}
    return {
        "cpu": cpu1 - cpu0,
        "x_cpu": x1 - x0,
        "switches": sum(per_thread.values()),
        "threads": per_thread,
    }


def screenshots_differ(desk, window, scratch, count=5):
    """How many of `count` - 1 pairs of screenshots 1 s apart differ."""
    shots = []
    for i in range(count):
        path = os.path.join(scratch, f"shot{i}.ppm")
        desk.tool_run("shot", window, path)
        with open(path, "rb") as f:
            shots.append(f.read())
        if i + 1 < count:
            time.sleep(1.0)
    return sum(1 for a, b in zip(shots, shots[1:]) if a != b), count - 1


def one_run(program, tool, seconds, payload, focus):
    stack = Stack()
    try:
        desk = Desk(stack, program, tool, accessibility=False)
        app = desk.start()
        app.open_port()
        # The port is open once a byte from the device shows.
        desk.device.write(b"ready")
        app.view_text("Memo2", "72 65 61 64 79 \n", "the port did not open")
        if focus == "open":
            app.click("Button1")  # the focus where opening the port leaves it
        desk.xdotool("mousemove", "0", "0")
        time.sleep(1.0)
        pid, xpid = app.process.pid, desk.server.process.pid

        idle = phase(pid, xpid, seconds)

        stream = Stream(desk.device.fd, payload)
        moved = []
        streaming = phase(pid, xpid, seconds,
                          during=lambda: (time.sleep(2), moved.append(
                              screenshots_differ(desk, app.window, desk.scratch))))
        stream.stop()
        streaming["moved"] = moved[0]
        streaming["written"] = stream.written
        time.sleep(1.0)

        desk.line.stop()  # the device vanishes
        vanish = phase(pid, xpid, 5)
        boxes = len(app.boxes())
        vanish["boxes"] = boxes
        return {"idle": idle, "streaming": streaming, "vanish": vanish}
    finally:
        stack.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("tool")
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--payload", choices=["binary", "text"], default="binary")
    parser.add_argument("--threads", action="store_true", help="print each thread's switches per second")
    parser.add_argument("--focus", choices=["open", "view"], default="open",
                        help="leave the focus on Open (as opening the port does) or in Receive Hex")
    args = parser.parse_args()

    results = []
    for run in range(args.runs):
        try:
            result = one_run(args.program, args.tool, args.seconds, args.payload, args.focus)
        except Failure as failure:
            print(f"run {run + 1} failed: {failure}", file=sys.stderr)
            return 1
        results.append(result)
        for name in ("idle", "streaming", "vanish"):
            r = result[name]
            extra = ""
            if name == "streaming":
                extra = f" window changed in {r['moved'][0]} of {r['moved'][1]} pairs of shots 1 s apart, {r['written']} B written"
            if name == "vanish":
                extra = f" error boxes: {r['boxes']}"
            print(f"run {run + 1} {name:9}: CPU {r['cpu']:.2f} s, X server CPU {r['x_cpu']:.2f} s, "
                  f"{r['switches']:.1f} switches/s{extra}")
            if args.threads:
                for thread, rate in sorted(r["threads"].items()):
                    if rate >= 0.05:
                        print(f"      {thread:32} {rate:8.1f}/s")

    print(f"median of {args.runs} runs, {args.seconds:g} s phases, load {os.getloadavg()[0]:.1f}:")
    for name in ("idle", "streaming", "vanish"):
        cpu = statistics.median(r[name]["cpu"] for r in results)
        x_cpu = statistics.median(r[name]["x_cpu"] for r in results)
        switches = statistics.median(r[name]["switches"] for r in results)
        span = 5 if name == "vanish" else args.seconds
        print(f"  {name:9}: CPU {cpu:.3f} s ({100 * cpu / span:.2f} %), X server CPU {x_cpu:.2f} s, "
              f"{switches:.1f} voluntary switches/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
