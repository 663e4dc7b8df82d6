#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""End-to-end sessions on a serial port served over the network: the built
Quillon under a private Xvfb, worked with real key and mouse events, and a
real ser2net (Debian's package) on 127.0.0.1 serving one end of a socat
pseudo-terminal pair with Telnet and RFC 2217, from a configuration file the
test writes. The test plays the device on the pair's other end.

  network_port.py CASE PROGRAM X11_WINDOW

COM9 is a link to rfc2217://127.0.0.1:PORT. CASE is one of:

  settings-bytes  Open at 9600 with one stop bit: the pseudo-terminal's
                  termios shows them; "Open" again after choosing 19200 and
                  two stop bits: it shows those. Every byte value, 255, 13 0
                  and 13 10 among them, reaches the device from the Hex send
                  exactly, and the device's bytes show exactly in Receive Hex.
                  EXIT ends the program with exit code 0, and the server
                  takes a new client at once.
  server-killed   the device streams into the open port while hex is sent
                  every 100 ms; ser2net is killed. One box "Device COM9 is no
                  longer available - AfComPort1 " (and at most one write error
                  box from the next tick, as for an unplugged adapter); Timer
                  Stop and Close work; once ser2net runs again, Open works and
                  bytes pass both ways; EXIT, exit code 0.
  refused         nothing listens on the port: "Can't open device COM9.";
                  then EXIT, exit code 0.
  silent-server   a server that takes the connection and never answers: the
                  window answers (_NET_WM_PING) while Open waits, then "Can't
                  open device COM9." after the wait's bound; EXIT, exit code 0.
  exit-while-silent
                  the same server: EXIT while Open waits for it ends the
                  program (exit code 0) within a second, and so does the
                  window's close button, whatever the server does.
  exit-while-lookup-hangs
                  COM9 names a host whose name server never answers (the
                  program runs in a network namespace of its own, `unshare
                  -rnm`, whose resolver asks a socket that reads and never
                  answers): EXIT while Open waits for the look-up ends the
                  program within a second. Skipped (exit code 77) where user
                  namespaces are not to be had.

Exit code 0 means passed.
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controls import PLACES  # noqa: E402
from run_quillon import Failure  # noqa: E402
from user_session import (STEP_TIMEOUT_S, Pour, hex_line, run_case, view_of,  # noqa: E402
                          wait_until)

NETWORK_PORT = 9
# Open gives a server at most this long (line/network/network_line.h).
OPEN_WAIT_S = 5.0
LOSS_TEXT = f"Device COM{NETWORK_PORT} is no longer available - AfComPort1 "
WRITE_REFUSED = "Write data error [requested: 1, free: 0] - AfComPort1 "

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listening(port):
    """Whether something listens on 127.0.0.1:port (/proc/net/tcp, state 0A)."""
    local = f"0100007F:{port:04X}"
    with open("/proc/net/tcp") as table:
        return any(f[1] == local and f[3] == "0A" for f in (line.split() for line in table) if len(f) > 3)


class Ser2net:
    """ser2net serving `device` on 127.0.0.1, started and killed by the test."""

    def __init__(self, scratch, device):
        if shutil.which("ser2net") is None:
            raise Failure("ser2net is not installed (scripts/bootstrap.sh installs it)")
        self.device = os.path.realpath(device)
        self.config = os.path.join(scratch, "ser2net.yaml")
        self.log = os.path.join(scratch, "ser2net.log")
        self.process = None
        self.port = free_port()
        self.start()

    @property
    def target(self):
        return f"rfc2217://127.0.0.1:{self.port}"

    def start(self):
        with open(self.config, "w") as config:
            config.write("%YAML 1.1\n---\n"
                         "connection: &port\n"
                         f"  accepter: telnet(rfc2217),tcp,127.0.0.1,{self.port}\n"
                         f"  connector: serialdev,{self.device},9600n81,local\n")
        for _ in range(50):  # the port may still be held by the connection just dropped
            with open(self.log, "a") as log:
                self.process = subprocess.Popen(["ser2net", "-n", "-u", "-c", self.config],
                                                stdout=subprocess.DEVNULL, stderr=log)
            wait_until(lambda: self.process.poll() is not None or listening(self.port), STEP_TIMEOUT_S,
                       "ser2net did not listen")
            if self.process.poll() is None:
                return
            time.sleep(0.1)
        raise Failure(f"ser2net would not start on port {self.port}")

    def kill(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()

    def takes_a_client(self):
        """A new client gets the server's greeting, not "Port already in use"."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=STEP_TIMEOUT_S) as client:
            client.settimeout(0.5)
            heard = b""
            try:
                while len(heard) < 4096:
                    got = client.recv(4096)
                    if not got:
                        break
                    heard += got
            except socket.timeout:
                pass
        return b"in use" not in heard and heard.startswith(b"\xff")


class NetworkDesk:
    """The Desk of user_session.py with ser2net serving the program's end of
    the line pair and COM9 linked to it."""

    def __init__(self, desk):
        self.desk = desk
        self.server = Ser2net(desk.scratch, desk.line.program_end)
        desk.stack.push(self.server.kill)
        self.link(self.server.target)

    def link(self, text):
        path = os.path.join(self.desk.config, "quillon", "ports", f"COM{NETWORK_PORT}")
        if os.path.lexists(path):
            os.unlink(path)
        os.symlink(text, path)

    def line_settings(self):
        """Speed and two stop bits as the program's end of the pair has them."""
        fd = os.open(os.path.realpath(self.desk.line.program_end), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            attributes = termios.tcgetattr(fd)
        finally:
            os.close(fd)
        speeds = {termios.B9600: 9600, termios.B19200: 19200, termios.B115200: 115200}
        return speeds.get(attributes[5], attributes[5]), bool(attributes[2] & termios.CSTOPB)


def open_network_port(app):
    app.type_into("Edit1", str(NETWORK_PORT))
    app.click("Button1")


class Boxes:
    """The error boxes of one program, read and closed one at a time as a
    user answers them."""

    def __init__(self, app):
        self.app = app
        self.closed = []  # the texts, in order

    def open_windows(self):
        gone = {e[1] for e in self.app.desk.watcher.events if e[0] == "gone"}
        return [w for w in self.app.boxes() if w not in gone]

    def close(self, text, what):
        """Reads the box that is up, expecting `text`, and closes it as its
        frame's close button would."""
        self.app.expect_box(text, what)
        window = wait_until(lambda: self.open_windows(), STEP_TIMEOUT_S, f"{what}: no box window")[-1]
        self.app.desk.tool_run("close", window)
        self.app.desk.watcher.wait_event(lambda e: e[0] == "gone" and e[1] == window, STEP_TIMEOUT_S,
                                         f"{what}: the box stays")
        self.closed.append(text)

    def up(self):
        """The texts of the boxes up now."""
        return [box.text for box in self.app.reader.boxes()]


def exit_cleanly(app):
    app.click("Button3")
    app.window_gone(STEP_TIMEOUT_S)
    app.wait_exit()


def settings_bytes(desk):
    net = NetworkDesk(desk)
    app = desk.start()
    device = desk.device
    # The list shows One stop bit to start with (typing it, the list would
    # complete it to OneAndHalf).
    app.type_into("ComboBox1", "9600")
    open_network_port(app)
    wait_until(lambda: net.line_settings() == (9600, False), STEP_TIMEOUT_S,
               f"the line does not show 9600, one stop bit: {net.line_settings()}")
    app.expect_no_box("at Open")
    print("after Open: the device's line runs 9600 baud, one stop bit")

    app.type_into("ComboBox1", "19200")
    app.type_into("ComboBox3", "Two")
    app.click("Button1")
    wait_until(lambda: net.line_settings() == (19200, True), STEP_TIMEOUT_S,
               f"the line does not show 19200, two stop bits: {net.line_settings()}")
    app.expect_no_box("at the change while open")
    print("after Open again while open: 19200 baud, two stop bits")

    # Every byte value from the Hex send; 255, 13 0 and 13 10 among them.
    every = bytes(range(256)) + b"\xff\r\x00\r\n\xff"
    app.type_into("Memo4", every.hex().upper())
    app.click("Button9")
    got = device.wait_bytes(len(every), STEP_TIMEOUT_S, "the Hex send")
    if got != every:
        raise Failure(f"the device read {got.hex(' ')}, expected {every.hex(' ')}")
    print(f"Hex send: the device read all {len(every)} bytes exactly")

    # From the device: one chunk, shown exactly in Receive Hex.
    sent = b"\xff\r\x00\r\nA\xff\xfe\x00"
    device.write(sent)
    app.view_text("Memo2", view_of(hex_line(sent)), "Receive Hex does not show the device's bytes")
    print(f"receive: Receive Hex shows {hex_line(sent).strip()}")

    app.expect_no_box("during the session")
    exit_cleanly(app)
    app.expect_no_box("at EXIT")
    if not net.server.takes_a_client():
        raise Failure("after EXIT the server does not take a new client")
    print("EXIT: exit code 0, and the server takes a new client at once")


def server_killed(desk):
    net = NetworkDesk(desk)
    app = desk.start()
    device = desk.device
    open_network_port(app)
    app.type_into("Memo4", "48690D0A")
    app.type_into("Edit3", "100")
    pour = Pour(device)
    desk.stack.push(pour.stop)
    app.click("Button12")
    device.wait_bytes(4 * 4, STEP_TIMEOUT_S, "periodic Hex over the network")
    wait_until(lambda: pour.written >= 25600, STEP_TIMEOUT_S, "the device could not stream a second's data")
    app.expect_no_box("before the server went")

    net.server.kill()
    boxes = Boxes(app)
    boxes.close(LOSS_TEXT, "the server killed")
    # The ticks after it meet the closed port, as after an unplugged adapter:
    # their write error is shown once. Timer Stop, clicked until it takes
    # (a click while a box is up goes nowhere).
    def stopped():
        return app.reader.control_at(PLACES["Button12"]).name.startswith("Timer Run")

    for _ in range(10):
        for text in boxes.up():
            if text != WRITE_REFUSED:
                raise Failure(f"a box after the loss reads {text!r}")
            boxes.close(WRITE_REFUSED, "a tick after the loss")
        if stopped():
            break
        app.click("Button12")
        wait_until(lambda: stopped() or boxes.up(), STEP_TIMEOUT_S, "Timer Stop did nothing")
    if not stopped():
        raise Failure("hex sending could not be stopped")
    time.sleep(1.0)
    desk.watcher.sync()
    if len(app.boxes()) != len(boxes.closed) or boxes.closed.count(LOSS_TEXT) != 1 or len(boxes.closed) > 2:
        raise Failure(f"boxes after the server went: {boxes.closed}, {len(app.boxes())} shown in all")
    pour.stop()
    print(f"server killed: boxes {boxes.closed}; Timer Stop works, then quiet")

    app.click("Button2")  # Close: nothing to do, no box
    net.server.start()
    device.take()
    app.click("Button5")
    app.click("Button6")
    app.click("Button1")  # Open again
    app.type_into("Memo3", "back")
    app.click("Button7")
    got = device.wait_bytes(4, STEP_TIMEOUT_S, "Ascii after the server came back")
    if got != b"back":
        raise Failure(f"after the server came back the device read {got!r}")
    device.write(b"again")
    app.view_text("Memo1", view_of("again"), "Receive Ascii after the server came back")
    desk.watcher.sync()
    if len(app.boxes()) != len(boxes.closed):
        raise Failure(f"a box appeared after the server came back: {boxes.up()}")
    print("the server back: Open works, bytes pass both ways")
    exit_cleanly(app)


def refused(desk):
    net = NetworkDesk(desk)
    net.server.kill()
    net.link(f"rfc2217://127.0.0.1:{free_port()}")
    app = desk.start()
    open_network_port(app)
    Boxes(app).close(f"Can't open device COM{NETWORK_PORT}.", "a refused connection")
    print("a refused connection: \"Can't open device COM9.\"")
    exit_cleanly(app)


class SilentServer:
    """Takes connections and never says a word."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(4)
        self.port = self.socket.getsockname()[1]
        self.clients = []
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        try:
            while True:
                self.clients.append(self.socket.accept()[0])
        except OSError:
            return

    def stop(self):
        for client in self.clients:
            client.close()
        self.socket.close()


def silent_server(desk):
    net = NetworkDesk(desk)
    silent = SilentServer()
    desk.stack.push(silent.stop)
    net.link(f"rfc2217://127.0.0.1:{silent.port}")
    app = desk.start()
    app.type_into("Edit1", str(NETWORK_PORT))
    clicked = time.monotonic()
    app.click("Button1")
    # While Open waits, the window answers as a window manager asks it to.
    answers = []
    while time.monotonic() - clicked < OPEN_WAIT_S - 1.0:
        result = desk.tool_run("ping", app.window, "1000", check=False)
        if result.returncode == 0 and not app.reader.boxes():
            answers.append(float(result.stdout.decode().strip()))
        time.sleep(0.2)
    if len(answers) < 3:
        raise Failure(f"the window answered {len(answers)} pings while Open waited")
    Boxes(app).close(f"Can't open device COM{NETWORK_PORT}.", "a server that never answers")
    waited = time.monotonic() - clicked
    print(f"a silent server: the window answered {len(answers)} pings while Open waited "
          f"(slowest {max(answers):.1f} ms); \"Can't open device COM9.\" after {waited:.1f} s")
    if waited < OPEN_WAIT_S - 0.5:
        raise Failure(f"Open gave up after {waited:.1f} s, before its {OPEN_WAIT_S} s")
    exit_cleanly(app)


# EXIT and the window's close button end the program within 0.2 s (the bound
# here leaves room for a busy machine; the figure is printed).
EXIT_BOUND_S = 1.0


def ended_within(app, leave, what):
    """Leaves the program as `leave` does and returns how long it took to end."""
    started = time.monotonic()
    leave()
    try:
        code = app.process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what}: the program did not end within 10 s")
    took = time.monotonic() - started
    if code != 0:
        raise Failure(f"{what}: exit code {code}, expected 0")
    if took > EXIT_BOUND_S:
        raise Failure(f"{what}: the program took {took:.2f} s to end")
    return took


def exit_while_silent(desk):
    net = NetworkDesk(desk)
    silent = SilentServer()
    desk.stack.push(silent.stop)
    net.link(f"rfc2217://127.0.0.1:{silent.port}")
    for leave in ("EXIT", "the close button"):
        app = desk.start()
        open_network_port(app)
        time.sleep(0.5)  # Open waits for the server now
        if leave == "EXIT":
            took = ended_within(app, lambda: app.click("Button3"), leave)
        else:
            took = ended_within(app, lambda: desk.tool_run("close", app.window), leave)
        print(f"a silent server: {leave} while Open waited ended the program in {took * 1000:.0f} ms")


def exit_while_lookup_hangs(desk):
    if subprocess.run(["unshare", "-rnm", "true"], capture_output=True).returncode != 0:
        print("SKIPPED: no user and network namespaces here (unshare -rnm)")
        sys.exit(77)
    net = NetworkDesk(desk)
    net.link("rfc2217://serial-server.example:7001")
    # The program in a network namespace of its own whose name server reads
    # every question and answers none.
    resolv = os.path.join(desk.scratch, "resolv.conf")
    with open(resolv, "w") as out:
        out.write("nameserver 127.0.0.1\noptions timeout:30 attempts:1\n")
    wrapper = os.path.join(desk.scratch, "no-answers.sh")
    with open(wrapper, "w") as out:
        out.write("ip link set lo up\n"
                  f"mount --bind {resolv} /etc/resolv.conf\n"
                  "timeout 20 socat -u UDP-RECV:53,bind=127.0.0.1 /dev/null </dev/null >/dev/null 2>&1 &\n"
                  "exec \"$@\"\n")
    desk.launcher = ["unshare", "-rnm", "sh", wrapper]
    app = desk.start()
    open_network_port(app)
    time.sleep(1.0)  # the look-up waits for its answer now
    took = ended_within(app, lambda: app.click("Button3"), "EXIT")
    print(f"a name server that never answers: EXIT while Open waited ended the program in {took * 1000:.0f} ms")


CASES = {
    "settings-bytes": settings_bytes,
    "server-killed": server_killed,
    "refused": refused,
    "silent-server": silent_server,
    "exit-while-silent": exit_while_silent,
    "exit-while-lookup-hangs": exit_while_lookup_hangs,
}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, program, tool = sys.argv[1:]
    # A program in a network namespace of its own cannot reach the
    # accessibility bus (an abstract socket); that case reads no box.
    options = {"accessibility": False} if case == "exit-while-lookup-hangs" else {}
    return run_case(program, tool, CASES[case], **options)


if __name__ == "__main__":
    sys.exit(main())
