#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""What receiving costs, measured from outside the running program, beside
the floor a plain reader of the same line sets.

  measure_outside.py PROGRAM X11_WINDOW [--seconds S] [--runs N] [--payload binary|text]
                     [--focus open|view] [--threads] [--also OTHER_PROGRAM]
                     [--floor PLAIN_READER] [--ping WINDOW_PING]
                     [--phases idle,streaming,burst,usb,vanish] [--usb-seconds S] [--accessibility] [--trace]

Starts the built program on a private Xvfb, links COM7 to the program's end
of a pseudo-terminal pair whose other end (the master) the script holds as
the device, and opens the port through the window (typed and clicked with
xdotool), as a user would, and checks that a byte from the device shows.
The focus is then left on Open, or with --focus view in Receive Hex, whose
text cursor blinks until the program stops it. Then, for each run:

  idle       S seconds with the port open and the device silent
  streaming  S seconds of the device writing 256 bytes every 10 ms
             (25,600 B/s); five screenshots 1 s apart tell whether the window
             shows the data moving (the payload "binary" repeats the same 256
             bytes, so chunks of one size look alike; "text" counts lines)
  burst      the device writes 1 MiB at once (one blocking write); from its
             start: when the device's write returned, when the program had
             read the last byte (its read count in /proc/PID/io reaches
             1 MiB), and when it last used the processor (its threads'
             run time, sampled every 0.5 ms, stops growing), and its CPU time;
             then the same burst again while the window is pinged every 5 ms
             (with --ping): the longest answer is the longest stall
  usb        the device writes 100 KB every 10 ms (10 MB/s, as a USB device
             can) for --usb-seconds (10): whether the program read every
             byte, how long the device took to write them, the window's
             answers to a ping every 20 ms (with --ping), resident memory
             before and at most during the stream, CPU time
  vanish     the device goes (its end is closed) and the 5 s after it

and prints, per phase, the process's CPU seconds (its threads' run time,
from /proc/PID/task/*/schedstat), its voluntary context switches per second
per thread and in all, and the X server's CPU seconds. With --also, another
build of the program (the one before a change, say) is measured in turn in
each run.

With --floor (bench_plain_reader), each run also measures a plain loop that
reads the same kind of line as fast as it can and only counts the bytes,
through the phases streaming, burst and usb, and the program's medians are
given as ratios to the floor's. Prints the median over the runs at the end.
Not a test: it measures.
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import user_session  # noqa: E402
from user_session import Desk, Stack, Failure  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
BURST = 1 << 20
BURST_WATCH_S = 2.0
USB_BLOCK = 100_000
USB_TICK_S = 0.01
PHASES = ("idle", "streaming", "burst", "usb", "vanish")
FLOOR_PHASES = ("streaming", "burst", "usb")


class DirectLine:
    """A pseudo-terminal pair with nothing between the two ends: the
    program's end (the slave, behind the COM link) and the device's (the
    master, which the script holds). Closing the master is the device going
    away."""

    def __init__(self, scratch=None):
        self.master, slave = os.openpty()
        tty.setraw(slave)
        self.program_end = os.ttyname(slave)
        os.close(slave)
        self.device_end = self
        self.fd = self.master
        self._lock = threading.Lock()

    def write(self, data, timeout=10):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def stop(self):
        with self._lock:
            if self.fd >= 0:
                os.close(self.fd)
                self.fd = -1

    close = stop


def direct_device(line):
    return line


def cpu_seconds(pid):
    """Clock-tick CPU time of a process (the X server's)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def run_time(pid):
    """Seconds its threads have run, to the nanosecond."""
    total = 0
    for path in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def proc_number(path, key):
    """The number after `key` on its line of a /proc file ("rchar:" in io,
    "VmRSS:" in status); 0 when there is no such line."""
    with open(path) as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def bytes_read(pid):
    return proc_number(f"/proc/{pid}/io", "rchar:")


def resident_kib(pid):
    return proc_number(f"/proc/{pid}/status", "VmRSS:")


def thread_switches(pid):
    """{thread name with id: voluntary context switches so far}"""
    result = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            result[f"{name}[{tid}]"] = proc_number(f"/proc/{pid}/task/{tid}/status", "voluntary_ctxt_switches:")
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
    cpu0, x0, sw0 = run_time(pid), cpu_seconds(xpid) if xpid else 0, thread_switches(pid)
    start = time.monotonic()
    if during:
        during()
    time.sleep(max(0.0, seconds - (time.monotonic() - start)))
    span = time.monotonic() - start
    cpu1, x1, sw1 = run_time(pid), cpu_seconds(xpid) if xpid else 0, thread_switches(pid)
    per_thread = {name: (sw1[name] - sw0.get(name, 0)) / span for name in sw1}
    return {
        "cpu": cpu1 - cpu0,
        "x_cpu": x1 - x0,
        "switches": sum(per_thread.values()),
        "threads": per_thread,
    }


def pinger(tool, window, display, period_ms, seconds):
    """Starts window_ping; returns a function that waits for it and gives
    (median, p99, max) in ms."""
    process = subprocess.Popen([tool, window, str(period_ms), str(seconds)],
                               env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE, text=True)

    def result():
        out = process.communicate(timeout=seconds + 30)[0].split()
        # pings N answered A median M p99 P max X
        return float(out[5]), float(out[7]), float(out[9])

    return result


def burst(pid, fd, ping=None, trace=False):
    """The device writes 1 MiB at once; times taken from the burst's start."""
    data = bytes(i & 0xFF for i in range(BURST))
    read0, run0 = bytes_read(pid), run_time(pid)
    written = {}

    def write():
        view = memoryview(data)
        while view:
            view = view[os.write(fd, view):]
        written["at"] = time.monotonic()

    samples = []
    waited = ping() if ping else None
    start = time.monotonic()
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    while time.monotonic() - start < BURST_WATCH_S:
        samples.append((time.monotonic() - start, bytes_read(pid) - read0, run_time(pid) - run0))
        time.sleep(0.0005)
    writer.join(timeout=30)
    if trace:  # when the process ran: "ms since the burst began:µs run"
        print(" ".join(f"{t * 1000:.0f}:{(after - before) * 1e6:.0f}"
                       for (_, _, before), (t, _, after) in zip(samples, samples[1:]) if after > before))
    consumed = next((t for t, got, _ in samples if got >= BURST), None)
    busy = 0.0
    for (_, _, before), (t, _, after) in zip(samples, samples[1:]):
        if after > before:
            busy = t
    result = {
        "written": written.get("at", float("nan")) - start,
        "consumed": consumed if consumed is not None else float("nan"),
        "busy": busy,
        "cpu": samples[-1][2],
    }
    if waited:
        result["stall"] = waited()[2]
    return result


def usb(pid, fd, seconds, ping=None):
    """100 KB every 10 ms for `seconds`, each write blocking until taken."""
    block = bytes(i & 0xFF for i in range(USB_BLOCK))
    ticks = int(round(seconds / USB_TICK_S))
    read0, run0, rss0 = bytes_read(pid), run_time(pid), resident_kib(pid)
    state = {"written": 0, "done": None}

    def write():
        next_time = time.monotonic()
        for _ in range(ticks):
            view = memoryview(block)
            while view:
                n = os.write(fd, view)
                view = view[n:]
                state["written"] += n
            next_time += USB_TICK_S
            time.sleep(max(0.0, next_time - time.monotonic()))
        state["done"] = time.monotonic()

    answers = ping() if ping else None
    start = time.monotonic()
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    rss_max = rss0
    while writer.is_alive() or bytes_read(pid) - read0 < state["written"]:
        rss_max = max(rss_max, resident_kib(pid))
        if time.monotonic() - start > seconds + 60:
            break
        time.sleep(0.05)
    consumed_at = time.monotonic() - start
    result = {
        "written": state["written"],
        "read": bytes_read(pid) - read0,
        "write_span": (state["done"] or float("nan")) - start,
        "consumed": consumed_at,
        "rss_before": rss0 / 1024,
        "rss_max": rss_max / 1024,
        "cpu": run_time(pid) - run0,
    }
    if answers:
        result["ping"] = answers()
    return result


def program_run(program, tool, args):
    stack = Stack()
    try:
        desk = Desk(stack, program, tool, accessibility=args.accessibility)
        app = desk.start()
        app.open_port()
        # The port is open once a byte from the device shows.
        desk.device.write(b"ready")
        app.view_text("Memo2", "72 65 61 64 79 \n", "the port did not open")
        if args.focus == "open":
            app.click("Button1")  # the focus where opening the port leaves it
        desk.xdotool("mousemove", "0", "0")
        time.sleep(1.0)
        pid, xpid = app.process.pid, desk.server.process.pid
        fd = desk.line.fd

        def ping(period_ms, seconds):
            return (lambda: pinger(args.ping, app.window, desk.display, period_ms, seconds)) if args.ping else None

        result = {}
        if "idle" in args.phases:
            result["idle"] = phase(pid, xpid, args.seconds)
        if "streaming" in args.phases:
            stream = Stream(fd, args.payload)
            moved = []
            streaming = phase(pid, xpid, args.seconds,
                              during=lambda: (time.sleep(2), moved.append(
                                  screenshots_differ(desk, app.window, desk.scratch))))
            stream.stop()
            streaming["moved"] = moved[0]
            streaming["written"] = stream.written
            result["streaming"] = streaming
            time.sleep(1.0)
        if "burst" in args.phases:
            result["burst"] = burst(pid, fd, trace=args.trace)
            time.sleep(0.5)
            if args.ping:
                result["burst"]["stall"] = burst(pid, fd, ping(5, BURST_WATCH_S))["stall"]
                time.sleep(0.5)
        if "usb" in args.phases:
            result["usb"] = usb(pid, fd, args.usb_seconds, ping(20, args.usb_seconds))
            time.sleep(1.0)
        if "vanish" in args.phases:
            desk.line.stop()  # the device vanishes
            # The first second holds the error box coming up; the other four
            # show whether anything goes on running after it.
            first, rest = phase(pid, xpid, 1), phase(pid, xpid, 4)
            vanish = {
                "cpu": first["cpu"] + rest["cpu"],
                "x_cpu": first["x_cpu"] + rest["x_cpu"],
                "switches": (first["switches"] + 4 * rest["switches"]) / 5,
                "threads": {name: (first["threads"].get(name, 0) + 4 * rest["threads"].get(name, 0)) / 5
                            for name in first["threads"].keys() | rest["threads"].keys()},
                "cpu_after_first_second": rest["cpu"],
            }
            vanish["boxes"] = len(app.boxes())
            result["vanish"] = vanish
        return result
    finally:
        stack.close()


def floor_run(reader, args):
    """The plain reader on a line of its own, through the same phases."""
    line = DirectLine()
    process = subprocess.Popen([reader, line.program_end], stdout=subprocess.PIPE, text=True)
    try:
        time.sleep(0.5)
        pid, result = process.pid, {}
        if "streaming" in args.phases:
            stream = Stream(line.fd, args.payload)
            result["streaming"] = phase(pid, None, args.seconds)
            stream.stop()
            time.sleep(0.5)
        if "burst" in args.phases:
            result["burst"] = burst(pid, line.fd)
            time.sleep(0.5)
        if "usb" in args.phases:
            result["usb"] = usb(pid, line.fd, args.usb_seconds)
        return result
    finally:
        line.stop()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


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


def describe(name, r, threads):
    if name == "burst":
        stall = f", longest stall {r['stall']:.1f} ms" if "stall" in r else ""
        return (f"writes complete {r['written']:.3f} s, last byte read {r['consumed']:.3f} s, "
                f"busy until {r['busy']:.3f} s, CPU {r['cpu']:.3f} s{stall}")
    if name == "usb":
        ping = ""
        if "ping" in r:
            ping = ", window answers median {:.1f} / p99 {:.1f} / max {:.1f} ms".format(*r["ping"])
        lost = "every byte read" if r["read"] >= r["written"] else f"{r['written'] - r['read']} bytes NOT read"
        return (f"{r['written']} B written in {r['write_span']:.2f} s, {lost} after {r['consumed']:.2f} s, "
                f"RSS {r['rss_before']:.1f} -> max {r['rss_max']:.1f} MiB, CPU {r['cpu']:.2f} s{ping}")
    extra = ""
    if name == "streaming" and "moved" in r:
        extra = (f", window changed in {r['moved'][0]} of {r['moved'][1]} pairs of shots 1 s apart, "
                 f"{r['written']} B written")
    if name == "vanish":
        extra = f", error boxes: {r['boxes']}, CPU after the first second {r['cpu_after_first_second']:.4f} s"
    text = f"CPU {r['cpu']:.3f} s, X server CPU {r['x_cpu']:.2f} s, {r['switches']:.1f} switches/s{extra}"
    if threads:
        for thread, rate in sorted(r["threads"].items()):
            if rate >= 0.05:
                text += f"\n      {thread:32} {rate:8.1f}/s"
    return text


def medians(results, name, key):
    values = [r[name][key] for r in results if name in r]
    return statistics.median(values) if values else float("nan")


def summary(label, results, args, phases):
    print(f"{label}:")
    for name in phases:
        if not any(name in r for r in results):
            continue
        if name == "burst":
            stall = ""
            if any("stall" in r["burst"] for r in results):
                stall = f", longest stall {medians(results, 'burst', 'stall'):.1f} ms"
            print(f"  burst    : writes complete {medians(results, 'burst', 'written'):.3f} s, "
                  f"last byte read {medians(results, 'burst', 'consumed'):.3f} s, "
                  f"busy until {medians(results, 'burst', 'busy'):.3f} s, "
                  f"CPU {medians(results, 'burst', 'cpu'):.3f} s{stall}")
        elif name == "usb":
            lossless = all(r["usb"]["read"] >= r["usb"]["written"] for r in results)
            ping = ""
            if any("ping" in r["usb"] for r in results):
                worst = max(r["usb"]["ping"][2] for r in results)
                ping = f", window answers max {worst:.1f} ms (worst run)"
            growth = max(r["usb"]["rss_max"] - r["usb"]["rss_before"] for r in results)
            print(f"  usb      : {'every byte read in every run' if lossless else 'BYTES NOT READ'}, "
                  f"write span {medians(results, 'usb', 'write_span'):.2f} s, "
                  f"RSS growth at most {growth:.1f} MiB, CPU {medians(results, 'usb', 'cpu'):.2f} s{ping}")
        else:
            span = 5 if name == "vanish" else args.seconds
            cpu = medians(results, name, "cpu")
            after = ""
            if name == "vanish":
                rest = medians(results, name, "cpu_after_first_second")
                after = f", after its first second {rest:.4f} s ({100 * rest / 4:.3f} %)"
            print(f"  {name:9}: CPU {cpu:.3f} s ({100 * cpu / span:.2f} %){after}, "
                  f"X server CPU {medians(results, name, 'x_cpu'):.2f} s, "
                  f"{medians(results, name, 'switches'):.1f} voluntary switches/s")


def ratios(label, results, floors):
    print(f"{label} / floor:")
    pairs = [("burst", "consumed", "last byte of the burst read"), ("burst", "busy", "burst: busy until idle"),
             ("streaming", "cpu", "receiving: CPU"), ("streaming", "switches", "receiving: wake-ups"),
             ("usb", "cpu", "10 MB/s: CPU")]
    for name, key, what in pairs:
        ours, floor = medians(results, name, key), medians(floors, name, key)
        if floor == floor and ours == ours and floor > 0:
            print(f"  {what:30} {ours / floor:6.2f}")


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
    parser.add_argument("--also", action="append", default=[], help="another build, measured in turn")
    parser.add_argument("--floor", help="bench_plain_reader, measured in turn as the floor")
    parser.add_argument("--ping", help="bench_window_ping, to time the window's answers")
    parser.add_argument("--phases", default="idle,streaming,vanish")
    parser.add_argument("--usb-seconds", type=float, default=10)
    parser.add_argument("--trace", action="store_true", help="print when the program ran during each burst")
    parser.add_argument("--accessibility", action="store_true",
                        help="give the program an accessibility bus, as a desktop with a screen reader does")
    args = parser.parse_args()
    args.phases = args.phases.split(",")
    for name in args.phases:
        if name not in PHASES:
            parser.error(f"no phase {name}")

    # The line is a pseudo-terminal pair the script holds the master of.
    user_session.LinePair = DirectLine
    user_session.Device = direct_device

    programs = [args.program] + args.also
    results = {program: [] for program in programs}
    floors = []
    for run in range(args.runs):
        for program in programs:
            try:
                result = program_run(program, args.tool, args)
            except Failure as failure:
                print(f"run {run + 1} of {program} failed: {failure}", file=sys.stderr)
                return 1
            results[program].append(result)
            for name in PHASES:
                if name in result:
                    print(f"run {run + 1} {program} {name:9}: {describe(name, result[name], args.threads)}")
            sys.stdout.flush()
        if args.floor:
            result = floor_run(args.floor, args)
            floors.append(result)
            for name in FLOOR_PHASES:
                if name in result:
                    print(f"run {run + 1} floor {name:9}: {describe(name, result[name], args.threads)}")
            sys.stdout.flush()

    print(f"median of {args.runs} runs, {args.seconds:g} s phases, load {os.getloadavg()[0]:.1f}:")
    for program in programs:
        summary(program, results[program], args, PHASES)
    if floors:
        summary("floor (plain reader)", floors, args, FLOOR_PHASES)
        for program in programs:
            ratios(program, results[program], floors)
    return 0


if __name__ == "__main__":
    sys.exit(main())
