#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""End-to-end runs of the built Quillon on a private X server (Xvfb).

  run_quillon.py close PROGRAM X11_WINDOW
      starts the program, waits for its window "Quillon Ver1.0" to be shown,
      asks it to close with WM_DELETE_WINDOW as a window manager's close
      button does, and expects the process to end with exit code 0.

  run_quillon.py logo PROGRAM X11_WINDOW
      starts the program and expects the shown window to contain the logo's
      amber letter, read back from the X server's own pixels; then closes it
      the same way.

  run_quillon.py qt-options PROGRAM X11_WINDOW
      starts the program with no DISPLAY in its environment and Qt's own
      options on its command line (-platform xcb -display :N -style fusion)
      and expects its window on that display; then closes it the same way.

X11_WINDOW is the helper built beside this script. Exit code 0 means passed.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TITLE = "Quillon Ver1.0"
SHOW_TIMEOUT_S = 30
EXIT_TIMEOUT_S = 20
PAINT_TIMEOUT_S = 10
LOGO_AMBER = (0xF4, 0xB9, 0x42)


class Failure(Exception):
    pass


class XServer:
    """An Xvfb on the first free display number, which it picks itself.

    -noreset: by default the server resets itself whenever its last client
    leaves, and refuses connections while it does; a case whose helpers come
    and go (dbus-launch, the bus launcher, xdotool) would meet a refused
    connection now and then."""

    def __init__(self, screen="1280x1024"):
        if shutil.which("Xvfb") is None:
            raise Failure("Xvfb is not installed (scripts/bootstrap.sh installs it)")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
             "-screen", "0", screen + "x24"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.stop()
            raise Failure("Xvfb did not report a display number")
        self.display = ":" + number.decode().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def program_environment(display, runtime_dir):
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)  # the real X11 platform, not offscreen
    env.pop("WAYLAND_DISPLAY", None)
    env["DISPLAY"] = display
    env["XDG_RUNTIME_DIR"] = runtime_dir
    # A private X server has no desktop session bus. Saying so keeps libdbus
    # from trying to autolaunch one for this display (which, where
    # dbus-launch exists, leaves a bus daemon behind, and where it does not,
    # leaks the failed attempt's buffer into a sanitizer build's report).
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(runtime_dir, "no-session-bus")
    return env


def x11_window(tool, display, *args, timeout):
    env = dict(os.environ, DISPLAY=display)
    result = subprocess.run([tool, *args], env=env, capture_output=True, text=True, timeout=timeout)
    if result.returncode != 0:
        raise Failure(f"x11_window {' '.join(args)}: {result.stderr.strip()}")
    return result.stdout.strip()


def wait_exit(process):
    try:
        return process.wait(timeout=EXIT_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program did not end within {EXIT_TIMEOUT_S} s of the close request")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    parts = data.split(maxsplit=4)
    if parts[0] != b"P6":
        raise Failure("screenshot is not a P6 picture")
    width, height = int(parts[1]), int(parts[2])
    return width, height, parts[4]


def count_near(pixels, colour, tolerance):
    count = 0
    for i in range(0, len(pixels) - 2, 3):
        if (abs(pixels[i] - colour[0]) <= tolerance and abs(pixels[i + 1] - colour[1]) <= tolerance
                and abs(pixels[i + 2] - colour[2]) <= tolerance):
            count += 1
    return count


def expect_logo(tool, display, window, scratch):
    # The window is mapped before Qt paints it, so look again until the
    # letter appears or the deadline passes.
    shot = os.path.join(scratch, "window.ppm")
    deadline = time.monotonic() + PAINT_TIMEOUT_S
    amber = 0
    while time.monotonic() < deadline:
        x11_window(tool, display, "shot", window, shot, timeout=10)
        width, height, pixels = read_ppm(shot)
        amber = count_near(pixels, LOGO_AMBER, 24)
        # The ring and tail of the Q cover several hundred pixels of the box.
        if amber >= 300:
            print(f"logo: {amber} amber pixels in a {width} x {height} window")
            return
        time.sleep(0.1)
    raise Failure(f"the window shows no logo ({amber} amber pixels)")


def run(case, program, tool):
    server = XServer()
    scratch = tempfile.mkdtemp(prefix="quillon-e2e-")
    os.chmod(scratch, 0o700)
    process = None
    try:
        env = program_environment(server.display, scratch)
        arguments = []
        if case == "qt-options":
            del env["DISPLAY"]
            arguments = ["-platform", "xcb", "-display", server.display, "-style", "fusion"]
        process = subprocess.Popen([program, *arguments], env=env)
        window = x11_window(tool, server.display, "wait-shown", TITLE, str(SHOW_TIMEOUT_S * 1000),
                            timeout=SHOW_TIMEOUT_S + 10).splitlines()[-1].split()[0]
        if process.poll() is not None:
            raise Failure(f"the program ended by itself with code {process.returncode}")
        print(f"window {window} titled {TITLE!r} is shown")
        if case == "logo":
            expect_logo(tool, server.display, window, scratch)
        x11_window(tool, server.display, "close", window, timeout=10)
        code = wait_exit(process)
        if code != 0:
            raise Failure(f"the program ended with code {code}, expected 0")
        print("closed by WM_DELETE_WINDOW, exit code 0")
    finally:
        if process is not None and process.poll() is None:
            process.send_signal(signal.SIGKILL)
            process.wait()
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("close", "logo", "qt-options"):
        print(__doc__, file=sys.stderr)
        return 2
    try:
        run(sys.argv[1], sys.argv[2], sys.argv[3])
    except (Failure, subprocess.TimeoutExpired) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
