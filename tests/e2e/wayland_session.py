#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""A bench session with the built Quillon as a native Wayland client.

  wayland_session.py PROGRAM SHOTS

Starts weston, a real Wayland compositor, with its headless back end and its
pixman (software) renderer in a private runtime folder, a socat pair of
pseudo-terminals behind the link COM7 and a private accessibility bus with no
X display. The program runs with QT_QPA_PLATFORM=wayland and no DISPLAY, so
it cannot fall back to X11. There is no xdotool on Wayland: the session is
worked through the accessibility bus, as a screen reader or voice control
works it:

  - the window is shown with its title, and its client area holds the form
    with no scroll bar;
  - the port number is typed and the port opened; text typed into the send
    field and sent with "Ascii" reaches the device;
  - what the device writes shows in both receive views, as text and as hex;
  - hex pairs that are not hexadecimal bring an error box with the title,
    the text and one OK button, and pressing OK closes it;
  - EXIT ends the program with exit code 0.

The compositor's picture of the session, once both views show the device's
bytes and again with the error box, is kept as SHOTS/wayland-session.png and
SHOTS/wayland-error-box.png (weston's screenshooter, which weston allows only
with --debug). Exit code 0 means passed.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controls import CONTROLS  # noqa: E402
from atspi_reader import AccessibilityBus, Reader  # noqa: E402
from run_quillon import TITLE, Failure  # noqa: E402
from user_session import (PORT_NUMBER, SHOW_TIMEOUT_S, STEP_TIMEOUT_S, Device, LinePair, Stack,  # noqa: E402
                          hex_line, stop_process, view_of, wait_until)

SOCKET = "wayland-quillon"
FORM = (670, 553)


class Weston:
    """weston on its headless back end, drawing in software, its socket in
    the runtime folder; ready once the socket is there."""

    def __init__(self, runtime_dir):
        if shutil.which("weston") is None:
            raise Failure("weston is not installed (scripts/bootstrap.sh installs it)")
        self.runtime_dir = runtime_dir
        self.log = os.path.join(runtime_dir, "weston.log")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", f"--socket={SOCKET}",
             "--width=1280", "--height=1024", "--idle-time=0", "--no-config", "--debug", f"--log={self.log}"],
            env=dict(os.environ, XDG_RUNTIME_DIR=runtime_dir), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        wait_until(lambda: self.process.poll() is not None or os.path.exists(os.path.join(runtime_dir, SOCKET)),
                   STEP_TIMEOUT_S, "weston made no socket")
        if self.process.poll() is not None:
            raise Failure(f"weston ended with code {self.process.returncode}: {self.log_tail()}")

    def log_tail(self):
        try:
            with open(self.log) as f:
                return "".join(f.readlines()[-5:]).strip()
        except OSError:
            return "(no log)"

    def environment(self):
        return {"XDG_RUNTIME_DIR": self.runtime_dir, "WAYLAND_DISPLAY": SOCKET}

    def screenshot(self, path):
        """The compositor's whole output, as its screenshooter writes it."""
        folder = tempfile.mkdtemp(prefix="shot-", dir=self.runtime_dir)
        result = subprocess.run(["weston-screenshooter"], cwd=folder, env=dict(os.environ, **self.environment()),
                                capture_output=True, text=True, timeout=STEP_TIMEOUT_S)
        written = glob.glob(os.path.join(folder, "*.png"))
        if result.returncode != 0 or len(written) != 1:
            raise Failure(f"weston-screenshooter wrote no picture: {result.stderr.strip()}")
        shutil.move(written[0], path)
        shutil.rmtree(folder, ignore_errors=True)

    def stop(self):
        stop_process(self.process)


def find(reader, control):
    place, role = CONTROLS[control][0], CONTROLS[control][1]
    found = reader.control_at(place, (role,))
    if found is None:
        raise Failure(f"{control}: no {role} at {place}; the window holds {reader.controls()}")
    return found.accessible


def type_text(reader, control, text):
    find(reader, control).queryEditableText().setTextContents(text)
    reader.wait(lambda: find(reader, control).queryText().getText(0, -1) == text, f"{control} does not take {text!r}")


def expect_view(reader, control, expected, what):
    last = [None]

    def shows():
        last[0] = find(reader, control).queryText().getText(0, -1)
        return last[0] == expected

    try:
        reader.wait(shows, what)
    except Failure:
        raise Failure(f"{what}: the view holds {last[0]!r}, expected {expected!r}")


def session(stack, program, shots):
    scratch = tempfile.mkdtemp(prefix="quillon-wayland-")
    os.chmod(scratch, 0o700)
    stack.push(lambda: shutil.rmtree(scratch, ignore_errors=True))
    weston = Weston(scratch)
    stack.push(weston.stop)
    line = LinePair(scratch)
    stack.push(line.stop)
    config = os.path.join(scratch, "config")
    os.makedirs(os.path.join(config, "quillon", "ports"))
    os.symlink(line.program_end, os.path.join(config, "quillon", "ports", f"COM{PORT_NUMBER}"))
    bus = AccessibilityBus(None, scratch)
    stack.push(bus.stop)
    device = Device(line.device_end)
    stack.push(device.close)

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR")}
    env.update(weston.environment())
    env.update(bus.environment())
    env.update(QT_QPA_PLATFORM="wayland", XDG_CONFIG_HOME=config)
    process = subprocess.Popen([program], env=env)
    stack.push(lambda: stop_process(process, grace=2))
    reader = Reader(bus, process.pid, TITLE)
    frame = reader.wait(lambda: next((w for r, n, w in reader.top_levels() if r == "frame" and n == TITLE), None),
                        f"no window titled {TITLE!r} is shown", timeout=SHOW_TIMEOUT_S)
    box = frame.queryComponent().getExtents(reader.at.WINDOW_COORDS)
    if box.width < FORM[0] or box.height < FORM[1] or reader.window_scroll_bars():
        raise Failure(f"the window's client area is {box.width} x {box.height} with "
                      f"{len(reader.window_scroll_bars())} scroll bars; the form needs {FORM[0]} x {FORM[1]}")
    print(f"the window {TITLE!r} is shown on Wayland: client area {box.width} x {box.height}, no scroll bar")

    type_text(reader, "Edit1", str(PORT_NUMBER))
    reader.press(find(reader, "Button1"))
    text = "Hello, Wayland"
    type_text(reader, "Memo3", text)
    reader.press(find(reader, "Button7"))
    if (got := device.wait_bytes(len(text), STEP_TIMEOUT_S, "Ascii sent")) != text.encode():
        raise Failure(f"Ascii sent {got!r}, expected {text!r}")
    print(f"COM{PORT_NUMBER} opened; Ascii: the device read {got!r}")

    reply = b"Hi from the device"
    device.write(reply)
    expect_view(reader, "Memo1", view_of(reply.decode()), "Receive Ascii does not show the device's text")
    expect_view(reader, "Memo2", view_of(hex_line(reply)), "Receive Hex does not show the device's bytes")
    print(f"receive: both views show the device's {len(reply)} bytes")
    weston.screenshot(os.path.join(shots, "wayland-session.png"))

    type_text(reader, "Memo4", "4G")
    reader.press(find(reader, "Button9"))
    shown = reader.wait_box("Hex with the pair 4G")
    expected = (TITLE, "'$4G' is not a valid integer value.", ["OK"])
    if (shown.title, shown.text, shown.button_names) != expected:
        raise Failure(f"the box reads {shown}, expected {expected}")
    weston.screenshot(os.path.join(shots, "wayland-error-box.png"))
    if device.take():
        raise Failure("the device received bytes from a send that failed")
    reader.press(shown.buttons[0])
    reader.wait(lambda: not reader.boxes(), "OK did not close the box")
    print(f"Hex with the pair 4G: {shown}; OK closes it")

    started = time.monotonic()
    reader.press(find(reader, "Button3"))
    try:
        code = process.wait(timeout=STEP_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program did not end within {STEP_TIMEOUT_S} s of EXIT")
    if code != 0:
        raise Failure(f"the program ended with code {code}, expected 0")
    print(f"EXIT: exit code 0 after {time.monotonic() - started:.2f} s")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, shots = sys.argv[1:]
    os.makedirs(shots, exist_ok=True)
    stack = Stack()
    try:
        session(stack, program, shots)
    except (Failure, subprocess.TimeoutExpired, OSError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    finally:
        stack.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
