#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""End-to-end sessions with the built Quillon: a user at the keyboard and the
mouse on one side, a device on a pseudo-terminal on the other.

It is long because it holds the pieces every end-to-end case shares (the X
server and its watcher, the line pair, the device, the program and its
controls) beside the sessions themselves.

  user_session.py CASE PROGRAM X11_WINDOW

Each case starts a private Xvfb, a socat pair of pseudo-terminals and a link
COM7 to one end in a temporary XDG_CONFIG_HOME, then starts the program and
works its window with real key and mouse events (xdotool). The test plays the
device on the other end. CASE is one of:

  session-exit   types the port number and opens it; sends text (with a line
                 break) and hex pairs once; sends text periodically and stops
                 it; sends hex periodically with a try limit of 3; writes from
                 the device and reads both receive views back through the
                 clipboard; closes with EXIT, expects exit code 0
  session-frame  opens, sends once, receives, and closes by the frame
                 (WM_DELETE_WINDOW) with the port open, expects exit code 0
  exit-under-load
                 periodic hex sending every 50 ms while the device pours data
                 in; EXIT makes the window go within 1.5 s and the process end
                 with code 0, and no error box appears at any time
  started-twice  a second instance opens the port number that the first holds:
                 an error box appears in the second only, the device sees
                 nothing from it, and the first still sends and receives;
                 once the first closes the port, the second opens it

In every case an error box is a second top-level window titled
"Quillon Ver1.0"; the watcher (x11_window watch) sees every one that is shown,
even for a moment. Each program serves a private accessibility bus
(atspi_reader.py), through which a box's title, text and button are read as a
screen reader reads them. Exit code 0 means passed.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_reader import AccessibilityBus, Reader  # noqa: E402
from controls import PLACES  # noqa: E402
from run_quillon import TITLE, Failure, XServer, program_environment  # noqa: E402

PORT_NUMBER = 7
SHOW_TIMEOUT_S = 30
EXIT_TIMEOUT_S = 20
STEP_TIMEOUT_S = 10
# The user sees the window go at once; 1 s is what the program promises, the
# margin is for a loaded machine and a sanitizer build.
WINDOW_GONE_S = 1.5

def wait_until(condition, timeout, what):
    """Polls until condition() is true; fails with `what` at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"{what} (not within {timeout} s)")
        time.sleep(0.05)


class Stack:
    """Everything a case starts, stopped in reverse order even on failure."""

    def __init__(self):
        self._stops = []

    def push(self, stop):
        self._stops.append(stop)

    def close(self):
        while self._stops:
            try:
                self._stops.pop()()
            except Exception as error:  # keep cleaning up; report it
                print(f"cleanup: {error}", file=sys.stderr)


def stop_process(process, grace=5):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class LinePair:
    """Two pseudo-terminals joined by socat: the program's end behind the link
    COM7, the device's end for the test."""

    def __init__(self, scratch):
        if shutil.which("socat") is None:
            raise Failure("socat is not installed (scripts/bootstrap.sh installs it)")
        self.program_end = os.path.join(scratch, "program-end")
        self.device_end = os.path.join(scratch, "device-end")
        self.process = subprocess.Popen(
            ["socat", f"pty,raw,echo=0,link={self.program_end}",
             f"pty,raw,echo=0,link={self.device_end}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: self.process.poll() is not None
                   or (os.path.exists(self.program_end) and os.path.exists(self.device_end)),
                   STEP_TIMEOUT_S, "socat made no pseudo-terminals")
        if self.process.poll() is not None:
            raise Failure(f"socat ended with code {self.process.returncode}")

    def stop(self):
        stop_process(self.process)


class Device:
    """The device's end of the line: keeps everything the program sends, and
    writes what the test gives it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(self.fd)
        self._received = bytearray()
        self._changed = threading.Condition()
        self._stopping = False
        self.error = None
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        while not self._stopping:
            readable, _, _ = select.select([self.fd], [], [], 0.1)
            if not readable:
                continue
            try:
                data = os.read(self.fd, 65536)
            except BlockingIOError:
                continue
            except OSError as error:  # the line went away (socat ended)
                self.error = error
                return
            with self._changed:
                self._received += data
                self._changed.notify_all()

    def take(self):
        """What arrived since the last take."""
        with self._changed:
            data = bytes(self._received)
            self._received.clear()
            return data

    def wait_bytes(self, count, timeout, what, take=True):
        """Waits until at least `count` bytes have arrived since the last
        take, and takes them unless told not to."""
        with self._changed:
            if not self._changed.wait_for(lambda: len(self._received) >= count, timeout):
                raise Failure(f"{what}: {len(self._received)} of {count} bytes arrived within "
                              f"{timeout} s: {bytes(self._received)!r}")
        return self.take() if take else None

    def wait_quiet(self, quiet, timeout):
        """Waits until nothing has arrived for `quiet` seconds; returns what
        arrived meanwhile (without taking it)."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                size = len(self._received)
                if not self._changed.wait_for(lambda: len(self._received) != size, quiet):
                    return bytes(self._received)
                if time.monotonic() >= deadline:
                    raise Failure(f"the line never went quiet: {len(self._received)} bytes arrived")

    def write(self, data, timeout=STEP_TIMEOUT_S):
        deadline = time.monotonic() + timeout
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.fd, view):]
            except BlockingIOError:
                if time.monotonic() >= deadline:
                    raise Failure("the device could not write: the program reads nothing")
                select.select([], [self.fd], [], 0.05)

    def close(self):
        self._stopping = True
        self._reader.join(timeout=5)
        os.close(self.fd)


class Pour:
    """The device streaming: 256 bytes every 10 ms (25,600 bytes a second)
    until stopped. Bytes the line cannot take at once are dropped."""

    def __init__(self, device):
        self.device = device
        self.written = 0
        self.refused = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        block = bytes(range(256))
        next_time = time.monotonic()
        while not self._stop.is_set():
            try:
                self.written += os.write(self.device.fd, block)
            except BlockingIOError:
                self.refused += len(block)
            except OSError:
                return  # the program's end is closed; the line is gone
            next_time += 0.01
            self._stop.wait(max(0.0, next_time - time.monotonic()))

    def stop(self):
        self._stop.set()
        self._thread.join(timeout=5)


class Watcher:
    """Every top-level window titled "Quillon Ver1.0" that is shown or goes,
    in order, as the X server reports it (x11_window watch)."""

    def __init__(self, tool, display):
        self.process = subprocess.Popen([tool, "watch", TITLE], env=dict(os.environ, DISPLAY=display),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.events = []  # (what, window, pid, size, time)
        self._changed = threading.Condition()
        self._listening = False
        self._synced = 0
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def wait_listening(self):
        with self._changed:
            if not self._changed.wait_for(lambda: self._listening, STEP_TIMEOUT_S):
                raise Failure("the window watcher did not start")

    def _read(self):
        for line in self.process.stdout:
            words = line.split()
            with self._changed:
                if words == ["listening"]:
                    self._listening = True
                elif words == ["synced"]:
                    self._synced += 1
                elif len(words) == 5:
                    self.events.append((words[0], words[1], int(words[2]), words[3], float(words[4])))
                self._changed.notify_all()

    def wait_event(self, predicate, timeout, what):
        with self._changed:
            found = []

            def seen():
                found[:] = [e for e in self.events if predicate(e)]
                return bool(found)

            if not self._changed.wait_for(seen, timeout):
                raise Failure(f"{what} (not within {timeout} s); windows seen: {self.events}")
            return found[0]

    def sync(self):
        """Returns once every event the server had so far is in `events`."""
        with self._changed:
            target = self._synced + 1
            self.process.stdin.write("sync\n")
            self.process.stdin.flush()
            if not self._changed.wait_for(lambda: self._synced >= target, STEP_TIMEOUT_S):
                raise Failure("the window watcher does not answer")

    def shown(self, pid):
        """Windows of the process that were shown at any time, in order."""
        with self._changed:
            return [e[1] for e in self.events if e[0] == "shown" and e[2] == pid]

    def stop(self):
        if self.process.stdin:
            self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self._thread.join(timeout=5)


class WindowManager:
    """openbox on the display: it frames each window, gives the keyboard focus
    to a window when it is shown and moves it with the active window, as on a
    desktop."""

    def __init__(self, display, scratch):
        if shutil.which("openbox") is None:
            raise Failure("openbox is not installed (scripts/bootstrap.sh installs it)")
        ready = os.path.join(scratch, "window-manager-ready")
        self.process = subprocess.Popen(
            ["openbox", "--sm-disable", "--startup", f"touch {ready}"],
            env=dict(os.environ, DISPLAY=display, HOME=scratch), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        wait_until(lambda: self.process.poll() is not None or os.path.exists(ready), STEP_TIMEOUT_S,
                   "openbox did not start")
        if self.process.poll() is not None:
            raise Failure(f"openbox ended with code {self.process.returncode}")

    def stop(self):
        stop_process(self.process)


class Desk:
    """One X server with a watcher, the line pair and the device, the
    accessibility bus, and the scratch folder that holds the link folder.
    With a window manager the program's windows are framed, and the watcher,
    which sees only unframed windows, is not used."""

    def __init__(self, stack, program, tool, window_manager=False, accessibility=True, screen="1280x1024"):
        self.program = program
        self.launcher = []  # what the program is started through, if anything
        self.tool = tool
        self.server = XServer(screen)
        stack.push(self.server.stop)
        self.display = self.server.display
        self.scratch = tempfile.mkdtemp(prefix="quillon-e2e-")
        os.chmod(self.scratch, 0o700)
        stack.push(lambda: shutil.rmtree(self.scratch, ignore_errors=True))
        self.window_manager = None
        if window_manager:
            self.window_manager = WindowManager(self.display, self.scratch)
            stack.push(self.window_manager.stop)
        self.line = LinePair(self.scratch)
        stack.push(self.line.stop)
        config = os.path.join(self.scratch, "config")
        os.makedirs(os.path.join(config, "quillon", "ports"))
        os.symlink(self.line.program_end, os.path.join(config, "quillon", "ports", f"COM{PORT_NUMBER}"))
        self.config = config
        self.env = program_environment(self.display, self.scratch)
        self.env["XDG_CONFIG_HOME"] = config
        # Without it (as for most users, and for measuring) the program runs
        # with no accessibility bridge and boxes are seen but not read.
        self.bus = None
        if accessibility:
            self.bus = AccessibilityBus(self.display, self.scratch)
            stack.push(self.bus.stop)
            self.env.update(self.bus.environment())
        self.device = Device(self.line.device_end)
        stack.push(self.device.close)
        self.watcher = None
        if not window_manager:
            self.watcher = Watcher(tool, self.display)
            stack.push(self.watcher.stop)
            self.watcher.wait_listening()
        self.stack = stack

    def xdotool(self, *args, timeout=STEP_TIMEOUT_S):
        result = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def tool_run(self, *args, check=True):
        result = subprocess.run([self.tool, *args], env=dict(os.environ, DISPLAY=self.display),
                                capture_output=True, timeout=STEP_TIMEOUT_S)
        if check and result.returncode != 0:
            raise Failure(f"x11_window {' '.join(args)}: {result.stderr.decode().strip()}")
        return result

    def start(self, **popen):
        """Starts the program; `popen` goes to subprocess.Popen (stderr,
        preexec_fn)."""
        return Quillon(self, **popen)


class Quillon:
    """One running instance of the program and its main window."""

    def __init__(self, desk, **popen):
        self.desk = desk
        self.process = subprocess.Popen([*desk.launcher, desk.program], env=desk.env, **popen)
        desk.stack.push(lambda: stop_process(self.process, grace=2))
        pid = self.process.pid
        if desk.watcher:
            event = desk.watcher.wait_event(lambda e: e[0] == "shown" and e[2] == pid, SHOW_TIMEOUT_S,
                                            f"the window of process {pid} was not shown")
            self.window = event[1]
        else:
            self.window = desk.xdotool("search", "--sync", "--onlyvisible", "--pid", str(pid), "--name",
                                       f"^{TITLE}$", timeout=SHOW_TIMEOUT_S).split()[0]
        if self.process.poll() is not None:
            raise Failure(f"the program ended by itself with code {self.process.returncode}")
        self.reader = Reader(desk.bus, pid, TITLE) if desk.bus else None

    def boxes(self):
        """Every window of this process titled like the main window that is
        not the main window: its error boxes, shown at any time so far."""
        return [w for w in self.desk.watcher.shown(self.process.pid) if w != self.window]

    def expect_no_box(self, when):
        if not self.desk.watcher:
            if self.reader.boxes():
                raise Failure(f"an error box appeared {when}: {self.reader.boxes()}")
            return
        self.desk.watcher.sync()
        if self.boxes():
            # What it said, if it is still there to be read.
            said = [box.text for box in self.reader.boxes()] if self.process.poll() is None else []
            raise Failure(f"an error box appeared {when}: {said or 'gone before it could be read'}")

    def expect_box(self, text, what):
        """The box that is shown now, read through the accessibility bus: the
        application's title, exactly `text`, and one OK button."""
        box = self.reader.wait_box(what)
        if (box.title, box.text, box.button_names) != (TITLE, text, ["OK"]):
            raise Failure(f"{what}: the box reads {box}, expected {TITLE!r}: {text!r} ['OK']")
        return box

    def move(self, x, y):
        self.desk.xdotool("windowmove", "--sync", self.window, str(x), str(y))

    def click(self, control):
        # With no window manager the client area starts at the window's origin.
        left, top, width, height = PLACES[control]
        self.desk.xdotool("mousemove", "--window", self.window, str(left + width // 2), str(top + height // 2),
                          "click", "1")

    def type_into(self, control, *pieces):
        """Clicks into the field, selects what it holds and types over it.
        A piece that is a tuple is a key name (e.g. ("Return",))."""
        self.desk.xdotool("windowfocus", "--sync", self.window)
        self.click(control)
        self.desk.xdotool("key", "--clearmodifiers", "ctrl+a")
        for piece in pieces:
            if isinstance(piece, tuple):
                self.desk.xdotool("key", "--clearmodifiers", *piece)
            else:
                self.desk.xdotool("type", "--clearmodifiers", "--delay", "5", "--", piece)

    def view_text(self, control, expected, what):
        """Copies a receive view's whole text as a user would (click, Ctrl+A,
        Ctrl+C) and reads the clipboard until it is `expected`."""
        last = [None]

        def copied():
            self.desk.xdotool("windowfocus", "--sync", self.window)
            self.click(control)
            self.desk.xdotool("key", "--clearmodifiers", "ctrl+a", "ctrl+c")
            result = self.desk.tool_run("clipboard", "2000", check=False)
            if result.returncode != 0:
                return False
            last[0] = result.stdout.decode("utf-8")
            return last[0] == expected

        try:
            wait_until(copied, STEP_TIMEOUT_S, what)
        except Failure as failure:
            raise Failure(f"{failure}; the view holds {last[0]!r}, expected {expected!r}")

    def open_port(self):
        self.type_into("Edit1", str(PORT_NUMBER))
        self.click("Button1")

    def wait_exit(self):
        try:
            code = self.process.wait(timeout=EXIT_TIMEOUT_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {EXIT_TIMEOUT_S} s of the close")
        if code != 0:
            raise Failure(f"the program ended with code {code}, expected 0")

    def window_gone(self, timeout):
        return self.desk.watcher.wait_event(lambda e: e[0] == "gone" and e[1] == self.window, timeout,
                                            "the main window did not go")


def hex_line(data):
    """A chunk's line in Receive Hex: two digits and a blank per byte."""
    return "".join(f"{b:02X} " for b in data)


def view_of(*lines):
    """A receive view's text: each chunk's line ends in a line break."""
    return "".join(line + "\n" for line in lines)


def send_once_and_receive(app, device):
    text_typed = ("Hello, Quillon!", ("Return",), "line 2")
    text_bytes = b"Hello, Quillon!\r\nline 2"
    app.type_into("Memo3", *text_typed)
    app.click("Button7")
    got = device.wait_bytes(len(text_bytes), STEP_TIMEOUT_S, "Ascii sent")
    if got != text_bytes:
        raise Failure(f"Ascii sent {got!r}, expected {text_bytes!r}")
    print(f"Ascii: the device read {got!r}")

    reply = b"Hi from the device"
    device.write(reply)
    app.view_text("Memo1", view_of(reply.decode()), "Receive Ascii does not show the device's text")
    app.view_text("Memo2", view_of(hex_line(reply)), "Receive Hex does not show the device's bytes")
    print(f"receive: both views show the device's {len(reply)} bytes")
    return text_bytes


def session(desk, close_by):
    app = desk.start()
    device = desk.device
    app.open_port()
    text_bytes = send_once_and_receive(app, device)

    if close_by == "exit":
        pairs = "48656C6C6F000DFF0A7F"
        hex_bytes = bytes.fromhex(pairs)
        app.type_into("Memo4", pairs)
        app.click("Button9")
        got = device.wait_bytes(len(hex_bytes), STEP_TIMEOUT_S, "Hex sent")
        if got != hex_bytes:
            raise Failure(f"Hex sent {got.hex(' ')}, expected {hex_bytes.hex(' ')}")
        print(f"Hex: the device read {got.hex(' ')}")

        # Periodic text every 100 ms: several whole copies, then none after
        # the stop.
        app.type_into("Edit2", "100")
        app.click("Button11")
        device.wait_bytes(3 * len(text_bytes), STEP_TIMEOUT_S, "periodic Ascii", take=False)
        app.click("Button11")
        device.wait_quiet(quiet=0.6, timeout=STEP_TIMEOUT_S)
        sent = device.take()
        copies = len(sent) // len(text_bytes)
        if copies < 3 or sent != text_bytes * copies:
            raise Failure(f"periodic Ascii sent other than three or more whole copies of the text: {sent!r}")
        print(f"periodic Ascii: {copies} copies, then quiet after Timer Stop")

        # Periodic hex every 50 ms with a try limit of 3: three copies, then
        # it stops by itself; 12 periods of quiet show it stopped.
        app.type_into("Edit3", "50")
        app.type_into("Edit4", "3")
        app.click("Button12")
        device.wait_bytes(3 * len(hex_bytes), STEP_TIMEOUT_S, "periodic Hex", take=False)
        device.wait_quiet(quiet=0.6, timeout=STEP_TIMEOUT_S)
        if (sent := device.take()) != hex_bytes * 3:
            raise Failure(f"periodic Hex with a try limit of 3 sent {len(sent)} bytes, "
                          f"expected three copies of {len(hex_bytes)}: {sent.hex(' ')}")
        print("periodic Hex with try limit 3: exactly three copies")

        # The stop by the try limit gave the one-shot buttons back.
        app.click("Button7")
        got = device.wait_bytes(len(text_bytes), STEP_TIMEOUT_S, "Ascii after the try limit")
        if got != text_bytes:
            raise Failure(f"Ascii after the try limit sent {got!r}")
        print("Ascii works again after the try limit stopped hex sending")

        app.expect_no_box("during the session")
        app.click("Button3")
        how = "EXIT"
    else:
        desk.tool_run("close", app.window)
        how = "the frame (WM_DELETE_WINDOW)"
    app.window_gone(STEP_TIMEOUT_S)
    app.wait_exit()
    app.expect_no_box("while closing")
    print(f"closed by {how} with the port open: exit code 0, no error box")


def exit_under_load(desk):
    app = desk.start()
    device = desk.device
    app.open_port()
    pairs = "A55A0102"
    app.type_into("Memo4", pairs)
    app.type_into("Edit3", "50")
    pour = Pour(device)
    desk.stack.push(pour.stop)
    app.click("Button12")
    # Hex sending runs (copies keep coming) while the device streams.
    device.wait_bytes(10 * len(pairs) // 2, STEP_TIMEOUT_S, "periodic Hex under load")
    wait_until(lambda: pour.written >= 25600, STEP_TIMEOUT_S, "the device could not stream a second's data")
    streamed = pour.written
    app.expect_no_box("before EXIT")

    clicked = time.monotonic()
    app.click("Button3")
    try:
        gone = app.window_gone(STEP_TIMEOUT_S)[4] - clicked
    except Failure:
        app.expect_no_box("at EXIT under load")
        raise
    app.wait_exit()
    ended = time.monotonic() - clicked
    pour.stop()
    print(f"EXIT under load (hex every 50 ms, {streamed} bytes streamed in before the click, "
          f"{pour.refused} refused by a full line): "
          f"window gone after {gone * 1000:.0f} ms, process ended after {ended * 1000:.0f} ms, exit code 0")
    if gone > WINDOW_GONE_S:
        raise Failure(f"the window went {gone:.2f} s after EXIT, more than {WINDOW_GONE_S} s")
    app.expect_no_box("at EXIT under load")


def started_twice(desk):
    device = desk.device
    first = desk.start()
    first.move(0, 0)
    first.open_port()
    first.type_into("Memo3", "first")
    first.click("Button7")
    if (got := device.wait_bytes(5, STEP_TIMEOUT_S, "the first instance's send")) != b"first":
        raise Failure(f"the first instance sent {got!r}")

    # The second's window in the free corner of the screen, overlapping only
    # a strip of the first's where no control is used.
    second = desk.start()
    second.move(610, 471)
    second.open_port()
    box = desk.watcher.wait_event(lambda e: e[0] == "shown" and e[2] == second.process.pid
                                  and e[1] != second.window, STEP_TIMEOUT_S,
                                  "the second instance's Open showed no error box")
    said = second.expect_box(f"Can't open device COM{PORT_NUMBER}.", "the second instance's box")
    print(f"the second instance's Open shows an error box ({box[3]}): {said}")
    if first.reader.boxes():
        raise Failure(f"the first instance shows a box too: {first.reader.boxes()}")
    if (got := device.take()):
        raise Failure(f"the device received {got!r} after the second instance's Open")

    # The first goes on as before.
    first.type_into("Memo3", "still here")
    first.click("Button7")
    if (got := device.wait_bytes(10, STEP_TIMEOUT_S, "the first instance's send")) != b"still here":
        raise Failure(f"the first instance sent {got!r}")
    reply = b"reply to the first"
    device.write(reply)
    first.view_text("Memo1", view_of(reply.decode()), "the first instance does not show what the device wrote")
    first.expect_no_box("in the first instance")
    print("the first instance still sends and receives")

    # OK on the box. Once the first lets the port go, the second's Open takes
    # it: the box was about the port being held, not about the number.
    desk.tool_run("close", box[1])
    desk.watcher.wait_event(lambda e: e[0] == "gone" and e[1] == box[1], STEP_TIMEOUT_S, "the box did not close")
    first.click("Button2")
    second.click("Button1")
    second.type_into("Memo3", "second")
    second.click("Button7")
    if (got := device.wait_bytes(6, STEP_TIMEOUT_S, "the second instance's send")) != b"second":
        raise Failure(f"the second instance sent {got!r}")
    print("after the first closed the port, the second opened it and sent")

    desk.tool_run("close", second.window)
    second.wait_exit()
    first.click("Button3")
    first.wait_exit()
    if len(second.boxes()) != 1:
        raise Failure(f"the second instance showed {len(second.boxes())} boxes, expected 1")
    first.expect_no_box("in the first instance")
    print("both instances closed with exit code 0")


CASES = {
    "session-exit": lambda desk: session(desk, "exit"),
    "session-frame": lambda desk: session(desk, "frame"),
    "exit-under-load": exit_under_load,
    "started-twice": started_twice,
}


def run_case(program, tool, case, **desk_options):
    """Runs one case on a Desk of its own and stops whatever it started;
    prints why it failed. The exit code: 0 passed, 1 failed."""
    if shutil.which("xdotool") is None:
        print("FAILED: xdotool is not installed (scripts/bootstrap.sh installs it)", file=sys.stderr)
        return 1
    stack = Stack()
    try:
        case(Desk(stack, program, tool, **desk_options))
    except (Failure, subprocess.TimeoutExpired, OSError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    finally:
        stack.close()
    return 0


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, program, tool = sys.argv[1:]
    return run_case(program, tool, CASES[case])


if __name__ == "__main__":
    sys.exit(main())
