#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""The built Quillon ended from outside with the port open: the display goes
away, the window is destroyed by another program, or the user leaves while
the port-number tooltip is looking at a folder on a hung file system; and
an error box destroyed by another program, which must not take the window
from the user.

  ended_from_outside.py CASE PROGRAM X11_WINDOW SLOW_FOLDER_LIBRARY

Each case starts a private Xvfb, a socat pair of pseudo-terminals and a link
COM7 to one end (as user_session.py does), gives that end settings of its
own, starts the program and opens COM7 from the window, then:

  server-killed      the X server is killed (a session that ends, a crash)
  server-killed-dead-stderr
                     the same, with the program's stderr a pipe whose reader
                     has gone (`quillon 2>&1 | tool` after the tool ended,
                     an `ssh -X` session cut): the toolkit's warning as the
                     display goes must cost the warning, not the line
  client-killed      the program's connection to the server is closed from
                     outside (XKillClient, as xkill does)
  window-destroyed   another program destroys the main window (XDestroyWindow)
  exit-while-hung    the pointer rests on "Port No." while listing the ports
                     folder hangs (LD_PRELOAD of SLOW_FOLDER_LIBRARY makes it
                     take 60 s, as a dead network mount would); then EXIT
  term-while-hung    the same, then SIGTERM

In every case the process ends within 1 s (1.5 s allowed, for a loaded
machine and a sanitizer build); where it was asked to end (EXIT, SIGTERM) or
its window went, with code 0; where the display went, the toolkit ends it
with a code of its own (1), not a signal. Then nothing holds the device (no
flock, not left in exclusive mode) and the line's settings are again what
they were before the program opened it.

  box-destroyed      another program destroys an open error box (a bad hex
                     pair sent): the box counts as answered, the user has
                     the window back (text sent with "Ascii" reaches the
                     device), and EXIT ends the program with code 0 and the
                     line put back

Exit code 0 means passed.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_quillon import Failure  # noqa: E402
from signals import PROCESS_GONE_S, exit_puts_line_back, left_behind, start_with_port_open  # noqa: E402
from controls import PLACES  # noqa: E402
from user_session import STEP_TIMEOUT_S, run_case, wait_until  # noqa: E402

CASES = ("server-killed", "server-killed-dead-stderr", "client-killed", "window-destroyed", "exit-while-hung",
         "term-while-hung", "box-destroyed")
HUNG_LISTING_MS = 60000


def hang_the_ports_folder(desk, library):
    """Every listing of the ports folder takes a minute from now on; returns
    the file that appears when one has begun."""
    mark = os.path.join(desk.scratch, "listing-begun")
    desk.env.update({
        "LD_PRELOAD": library,
        "SLOW_FOLDER": os.path.join(desk.config, "quillon", "ports"),
        "SLOW_FOLDER_DELAY_MS": str(HUNG_LISTING_MS),
        "SLOW_FOLDER_MARK": mark,
        # A sanitizer build's runtime wants to be loaded first; the preloaded
        # library only stands in for one call of the C library.
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
    })
    return mark


def dead_pipe():
    """The write end of a pipe whose reader has gone."""
    reader, writer = os.pipe()
    os.close(reader)
    return writer


def ended(desk, case, library):
    mark = hang_the_ports_folder(desk, library) if case.endswith("-while-hung") else None
    popen = {}
    if case == "server-killed-dead-stderr":
        popen["stderr"] = dead_pipe()
    app, device, before = start_with_port_open(desk, **popen)
    if "stderr" in popen:
        os.close(popen["stderr"])
    print(f"port COM7 ({device}) open: the device read b'ping'")

    if mark:
        left, top, width, height = PLACES["Edit1"]
        desk.xdotool("mousemove", "--window", app.window, str(left + width // 2), str(top + height // 2))
        wait_until(lambda: os.path.exists(mark), STEP_TIMEOUT_S,
                   "resting on Port No. did not start a listing of the ports folder")
        print(f"the tooltip's listing of the ports folder hangs ({HUNG_LISTING_MS // 1000} s)")

    asked_to_end = case in ("exit-while-hung", "term-while-hung", "window-destroyed")
    start = time.monotonic()
    if case.startswith("server-killed"):
        desk.server.process.kill()
    elif case == "exit-while-hung":
        app.click("Button3")
    elif case == "term-while-hung":
        os.kill(app.process.pid, signal.SIGTERM)
    else:
        desk.tool_run("kill-client" if case == "client-killed" else "destroy", app.window)
    try:
        code = app.process.wait(timeout=PROCESS_GONE_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"{case}: the process did not end within {PROCESS_GONE_S} s")
    took = time.monotonic() - start
    print(f"{case}: the process ended after {took * 1000:.0f} ms with code {code}")

    problems = []
    if asked_to_end and code != 0:
        problems.append(f"the program ended with code {code}, expected 0")
    if code < 0:
        problems.append(f"the program was ended by signal {-code}")
    problems += left_behind(device, before)
    if problems:
        raise Failure(f"{case}: " + "; ".join(problems))
    print("nothing holds the device and the line's settings are as before the program opened it")


def box_destroyed(desk):
    app, device, before = start_with_port_open(desk)
    app.type_into("Memo4", "zz")
    app.click("Button9")
    box = desk.watcher.wait_event(lambda e: e[0] == "shown" and e[2] == app.process.pid and e[1] != app.window,
                                  STEP_TIMEOUT_S, "the bad pair showed no box")[1]
    desk.tool_run("destroy", box)
    print(f"the error box {box} was destroyed from outside")
    # The user has the window back: the next send goes out.
    app.type_into("Memo3", "back")
    app.click("Button7")
    if (got := desk.device.wait_bytes(4, STEP_TIMEOUT_S, "a send after the box was destroyed")) != b"back":
        raise Failure(f"after the box was destroyed the device read {got!r}")
    desk.watcher.sync()
    if len(app.boxes()) != 1:
        raise Failure(f"{len(app.boxes())} error boxes were shown, expected the one destroyed")
    print("the window works again: text sent with Ascii reached the device")
    exit_puts_line_back(app, device, before)


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, program, tool, library = sys.argv[1:]
    if case == "box-destroyed":
        return run_case(program, tool, box_destroyed, accessibility=False)
    return run_case(program, tool, lambda desk: ended(desk, case, library))


if __name__ == "__main__":
    sys.exit(main())
