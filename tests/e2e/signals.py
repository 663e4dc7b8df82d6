#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Signals end the built Quillon as EXIT does, or as the system does, and
none leaves the line behind.

  signals.py CASE PROGRAM X11_WINDOW

Each case starts a private Xvfb, a socat pair of pseudo-terminals and a link
COM7 to one end (as user_session.py does), sets that end's line to settings
of its own, starts the program, types 7 into the port number and clicks
"Open", checks that the port is open (text sent with "Ascii" reaches the
device, and the line's settings are the program's), then sends a signal:

  term       SIGTERM (a desktop logging out)
  int        SIGINT (Ctrl+C in the terminal that started it)
  hup        SIGHUP (that terminal closed)
  term-box   SIGTERM while an error box is open (a bad hex pair sent), which
             nobody is there to answer

Then, in every case: the window goes and the process ends within 1 s (1.5 s
allowed, for a loaded machine and a sanitizer build) with exit code 0; no
other error box appeared; no lock file for the device is left in /var/lock,
/run/lock or /tmp; another opener can take the device exclusively (no lock
file, no flock(2) held, the line not left in exclusive mode); and the line's
settings (termios) are again what they were before the program opened it.

  fatal-core SIGQUIT (Ctrl+\ in the terminal that started it), SIGILL,
             SIGTRAP, SIGABRT (any fatal toolkit message), SIGBUS, SIGFPE,
             SIGSEGV, SIGXCPU, SIGXFSZ, SIGSYS: the signals that end a
             process with a core dump
  fatal-term SIGUSR1, SIGUSR2, SIGALRM, SIGSTKFLT, SIGVTALRM, SIGPROF,
             SIGIO, SIGPWR, SIGRTMIN, SIGRTMAX: those that end it without one

Each signal of the table in turn, to a program started anew with the port
open: the process ends within 1.5 s, ended by that signal (the exit status
the system gives it; the program may not turn it into another), and the
line is put back as above. Core dumps are not written here (RLIMIT_CORE 0).

  pipe       SIGPIPE, which the program ignores (a dead stderr must cost a
             warning, not the line): the window stays, the port still
             sends; then EXIT ends it with code 0 and the line is put back

Exit code 0 means passed.
"""

import fcntl
import os
import resource
import signal
import struct
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_quillon import Failure  # noqa: E402
from user_session import STEP_TIMEOUT_S, WINDOW_GONE_S, run_case  # noqa: E402

# The program promises 1 s from the signal to its end; the margin is for a
# loaded machine and a sanitizer build, as for EXIT.
PROCESS_GONE_S = 1.5
LOCK_FOLDERS = ("/var/lock", "/run/lock", "/tmp")
TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int): is the line in exclusive mode

SIGNALS = {"term": signal.SIGTERM, "int": signal.SIGINT, "hup": signal.SIGHUP, "term-box": signal.SIGTERM}
FATAL = {
    "fatal-core": ("SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGSEGV", "SIGXCPU",
                   "SIGXFSZ", "SIGSYS"),
    "fatal-term": ("SIGUSR1", "SIGUSR2", "SIGALRM", "SIGSTKFLT", "SIGVTALRM", "SIGPROF", "SIGIO", "SIGPWR",
                   "SIGRTMIN", "SIGRTMAX"),
}
CASES = (*SIGNALS, *FATAL, "pipe")


def open_line(path):
    return os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)


def line_settings(path):
    fd = open_line(path)
    try:
        return termios.tcgetattr(fd)
    finally:
        os.close(fd)


def set_line_of_its_own(path):
    """Gives the program's end of the line settings unlike any the program
    applies (9600 baud, 7 data bits, even parity, canonical input with echo,
    output processing), and returns them as the system then reports them."""
    fd = open_line(path)
    try:
        iflag, oflag, cflag, lflag, _, _, cc = termios.tcgetattr(fd)
        iflag |= termios.ICRNL | termios.IXON
        oflag |= termios.OPOST | termios.ONLCR
        cflag = (cflag & ~termios.CSIZE) | termios.CS7 | termios.PARENB | termios.CREAD
        lflag |= termios.ICANON | termios.ECHO | termios.ISIG
        termios.tcsetattr(fd, termios.TCSANOW,
                          [iflag, oflag, cflag, lflag, termios.B9600, termios.B9600, cc])
    finally:
        os.close(fd)
    return line_settings(path)


def lock_files(device):
    """Lock files that name the device: LCK.. followed by its name, its path
    or its last part, with / written as _ where a tool does so."""
    names = {device, device[len("/dev/"):], os.path.basename(device)}
    names |= {n.replace("/", "_") for n in names}
    found = set()
    for folder in {os.path.realpath(f) for f in LOCK_FOLDERS}:
        try:
            entries = os.listdir(folder)
        except OSError:
            continue
        found |= {os.path.join(folder, e) for e in entries if e.startswith("LCK..") and e[5:] in names}
    return sorted(found)


def held_by_someone(device):
    """What keeps another opener from taking the device exclusively: lock
    files, a flock(2), the line's exclusive mode. Takes it (and lets it go)
    when nothing does."""
    held = [f"lock file {f}" for f in lock_files(device)]
    fd = open_line(device)
    try:
        if struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]:
            held.append("the line left in exclusive mode (TIOCEXCL)")
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            held.append("a flock(2) still held")
        if not held:
            fcntl.ioctl(fd, termios.TIOCEXCL)
            fcntl.ioctl(fd, termios.TIOCNXCL)
            fcntl.flock(fd, fcntl.LOCK_UN)
    finally:
        os.close(fd)
    return held


def left_behind(device, before):
    """What the program left on the line once it ended: a hold on the device
    (see held_by_someone), or settings other than `before`."""
    problems = held_by_someone(device)
    if (after := line_settings(device)) != before:
        problems.append(f"the line was left as the program set it ({describe(after)}; "
                        f"before it opened: {describe(before)})")
    return problems


def exit_puts_line_back(app, device, before):
    """EXIT, as the user clicks it: the program ends with code 0 and leaves
    nothing on the line."""
    app.click("Button3")
    app.wait_exit()
    if problems := left_behind(device, before):
        raise Failure("after EXIT: " + "; ".join(problems))
    print("EXIT: code 0, the line put back")


def describe(settings):
    iflag, oflag, cflag, lflag, ispeed, ospeed, _ = settings
    return f"iflag {iflag:#o} oflag {oflag:#o} cflag {cflag:#o} lflag {lflag:#o} speed {ispeed}/{ospeed}"


def start_with_port_open(desk, settings_given=True, **popen):
    """Gives the program's end of the line settings of its own (unless it
    has them from before: `settings_given` false), starts the program
    (`popen` goes to subprocess.Popen) and opens COM7 from its window;
    checks that text sent with "Ascii" arrives and that the line now has the
    program's settings. Returns the program, the device's path and the
    line's settings before."""
    device = os.path.realpath(desk.line.program_end)
    before = set_line_of_its_own(device) if settings_given else line_settings(device)
    app = desk.start(**popen)
    app.open_port()
    app.type_into("Memo3", "ping")
    app.click("Button7")
    if (got := desk.device.wait_bytes(4, STEP_TIMEOUT_S, "the text sent once")) != b"ping":
        raise Failure(f"the device read {got!r}, expected b'ping'")
    if line_settings(device) == before:
        raise Failure("the line's settings did not change when the program opened it")
    return app, device, before


def signalled(desk, case):
    app, device, before = start_with_port_open(desk)
    held = lock_files(device)
    print(f"port COM7 ({device}) open: the device read b'ping'; the line is the program's "
          f"({describe(line_settings(device))}); lock files while open: {held or 'none'}")

    boxes_allowed = 0
    if case == "term-box":
        app.type_into("Memo4", "zz")
        app.click("Button9")
        box = desk.watcher.wait_event(lambda e: e[0] == "shown" and e[2] == app.process.pid
                                      and e[1] != app.window, STEP_TIMEOUT_S, "the bad pair showed no box")
        print(f"an error box is open ({box[1]})")
        boxes_allowed = 1
    else:
        app.expect_no_box("before the signal")

    sent = time.monotonic()
    os.kill(app.process.pid, SIGNALS[case])
    name = SIGNALS[case].name
    try:
        code = app.process.wait(timeout=PROCESS_GONE_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"the process did not end within {PROCESS_GONE_S} s of {name}")
    ended = time.monotonic() - sent
    gone = app.window_gone(STEP_TIMEOUT_S)[4] - sent
    print(f"{name}: window gone after {gone * 1000:.0f} ms, "
          f"process ended after {ended * 1000:.0f} ms with code {code}")

    # Every check, so that a failure tells the whole story.
    problems = []
    if code != 0:
        problems.append(f"the program ended with code {code}, expected 0")
    if gone > WINDOW_GONE_S:
        problems.append(f"the window went {gone:.2f} s after the signal, more than {WINDOW_GONE_S} s")
    desk.watcher.sync()
    if len(app.boxes()) > boxes_allowed:
        problems.append(f"{len(app.boxes())} error boxes appeared, expected {boxes_allowed}")
    problems += left_behind(device, before)
    if problems:
        raise Failure(f"after {name}: " + "; ".join(problems))
    print("nothing holds the device: another opener took it exclusively; "
          "the line's settings are as before the program opened it")


def no_core_dump():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def fatal(desk, names):
    """Each signal in turn to a program with the port open: ended by that
    signal, the line put back."""
    # A sanitizer build's runtime would take these signals itself; here they
    # are the program's.
    desk.env["ASAN_OPTIONS"] = (os.environ.get("ASAN_OPTIONS", "")
                                + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0")
    problems = []
    for row, name in enumerate(names):
        number = getattr(signal, name)
        # From the second on the line has its own settings back, or the row
        # before has failed.
        app, device, before = start_with_port_open(desk, row == 0, preexec_fn=no_core_dump)
        os.kill(app.process.pid, number)
        try:
            code = app.process.wait(timeout=PROCESS_GONE_S)
        except subprocess.TimeoutExpired:
            raise Failure(f"the process did not end within {PROCESS_GONE_S} s of {name}")
        left = left_behind(device, before)
        status = f"ended by {name}" if code == -number else f"ended with {code}, not by {name}"
        print(f"{name:10} exit status {code:4} ({status}); "
              f"{'line put back' if not left else 'left behind: ' + '; '.join(left)}")
        if code != -number:
            problems.append(f"{name}: {status}")
        problems += [f"{name}: {problem}" for problem in left]
    if problems:
        raise Failure("; ".join(problems))


def ignores_sigpipe(desk):
    app, device, before = start_with_port_open(desk)
    os.kill(app.process.pid, signal.SIGPIPE)
    app.type_into("Memo3", "still here")
    app.click("Button7")
    if (got := desk.device.wait_bytes(10, STEP_TIMEOUT_S, "a send after SIGPIPE")) != b"still here":
        raise Failure(f"after SIGPIPE the device read {got!r}")
    if app.process.poll() is not None:
        raise Failure(f"SIGPIPE ended the program (status {app.process.returncode})")
    app.expect_no_box("after SIGPIPE")
    print("SIGPIPE: ignored; the port still sends")
    exit_puts_line_back(app, device, before)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, program, tool = sys.argv[1:]
    if case in FATAL:
        return run_case(program, tool, lambda desk: fatal(desk, FATAL[case]), accessibility=False)
    if case == "pipe":
        return run_case(program, tool, ignores_sigpipe, accessibility=False)
    return run_case(program, tool, lambda desk: signalled(desk, case))


if __name__ == "__main__":
    sys.exit(main())
