# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Reads Quillon's window from outside the process, as assistive technology
(a screen reader, voice control) reads it: through AT-SPI, the accessibility
bus of the Linux desktop, which Qt's bridge serves.

It is longer than most files because starting and ending the two private
buses cleanly, and finding controls by place in a tree of another process,
are each a page of careful code; both serve every end-to-end case.

  AccessibilityBus  a private session bus (dbus-launch) with the
                    accessibility bus on it (at-spi-bus-launcher), for one X
                    display or for a Wayland session (no X display: found
                    through the session bus alone); environment() is what the
                    program needs to serve it (QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
  Reader            the tree of one running program: its controls found by
                    where they sit in the window, their roles, names, states
                    and labels; the names announced as they change; its
                    error boxes (title, text, button) and pressing their
                    buttons; which control has the keyboard focus

pyatspi (python3-pyatspi) is installed for Debian's own interpreter, which
tests/e2e/CMakeLists.txt picks to run the scripts that use this module. It is
imported only once the bus is up, since the library finds the bus at import.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_quillon import Failure  # noqa: E402

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
START_TIMEOUT_S = 20
POLL_S = 0.05
# The daemons behind the buses detach from whoever starts them: the session
# bus from dbus-launch, the accessibility bus and its registry from the
# launcher. They are taken back as this process's own children (see
# adopt_orphans) and ended by their ids.
BUS_PROCESSES = ("dbus-daemon", "at-spi-bus-laun", "at-spi2-registr")
PR_SET_CHILD_SUBREAPER = 36


def wait_until(condition, timeout, what, pump=None):
    """Polls condition() until it gives something true, pumping the reader's
    events between polls; fails with `what` at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        result = condition()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise Failure(f"{what} (not within {timeout} s)")
        time.sleep(POLL_S)


def with_display(env, display):
    """The environment with DISPLAY set to the X display, or without one."""
    if display is None:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
    return env


def adopt_orphans():
    """Makes this process the parent of the processes its children leave
    behind, so that they can be ended and reaped here, not left to an init
    that may never reap them."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
    except (OSError, AttributeError):
        pass  # then the system's init takes them, as without this call


def adopted_bus_processes():
    """(pid, state) of the bus daemons that are this process's children now."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.find("(") + 1:stat.rfind(")")]
        state, parent = stat[stat.rfind(")") + 2:].split()[:2]
        if int(parent) == me and name in BUS_PROCESSES:
            found.append((int(entry), state))
    return found


def end_and_reap(pid, grace=5):
    """Ends one process of ours by its id and reaps it."""
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + grace
    while True:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            return  # not ours to reap (no longer a child): it is gone or elsewhere
        if done:
            return
        if time.monotonic() >= deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return
        time.sleep(POLL_S)


class AccessibilityBus:
    """A session bus of its own and the accessibility bus on it, tied to one
    X display (or to none, display None, for a Wayland session), with their
    sockets in the test's runtime folder. Stopped in reverse order; every
    process it started is ended by its own id."""

    def __init__(self, display, runtime_dir):
        for tool in ("dbus-launch", BUS_LAUNCHER):
            if shutil.which(tool) is None:
                raise Failure(f"{tool} is not installed (scripts/bootstrap.sh installs dbus-x11 and at-spi2-core)")
        self.display = display
        adopt_orphans()
        env = with_display(dict(os.environ, XDG_RUNTIME_DIR=runtime_dir), display)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        launched = subprocess.run(["dbus-launch", "--sh-syntax"], env=env,
                                  capture_output=True, text=True, timeout=START_TIMEOUT_S)
        if launched.returncode != 0:
            raise Failure(f"dbus-launch failed: {launched.stderr.strip()}")
        values = {}
        for statement in launched.stdout.split(";"):
            name, equals, value = statement.strip().partition("=")
            if equals and not name.startswith("export"):
                values[name] = value.strip("'")
        try:
            self.address = values["DBUS_SESSION_BUS_ADDRESS"]
            self.bus_pid = int(values["DBUS_SESSION_BUS_PID"])
        except (KeyError, ValueError):
            raise Failure(f"dbus-launch said nothing usable: {launched.stdout!r}")
        self.launcher = None
        try:
            # The launcher starts the accessibility bus at once, its socket
            # named after the display, and publishes its address on the
            # session bus and on the X display's root.
            self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                             env=dict(env, DBUS_SESSION_BUS_ADDRESS=self.address),
                                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(self._published, START_TIMEOUT_S, "the accessibility bus did not come up")
        except BaseException:
            self.stop()
            raise

    def _published(self):
        if self.launcher.poll() is not None:
            raise Failure(f"at-spi-bus-launcher ended with code {self.launcher.returncode}")
        # Asked without activating: a call to org.a11y.Bus before the launcher
        # holds the name would have the session bus start a second launcher.
        asked = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
            env=with_display(dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address), self.display),
            capture_output=True, text=True, timeout=START_TIMEOUT_S)
        return asked.returncode == 0 and "boolean true" in asked.stdout

    def environment(self):
        """What a program started on the display needs to serve the bus."""
        return {"DBUS_SESSION_BUS_ADDRESS": self.address, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}

    def stop(self):
        if self.launcher is not None and self.launcher.poll() is None:
            self.launcher.terminate()  # it ends the accessibility bus it started
            try:
                self.launcher.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.launcher.kill()
                self.launcher.wait()
        end_and_reap(self.bus_pid)
        # What the buses left: the accessibility bus, its registry, and a
        # launcher the session bus may have started on a program's request.
        for pid, _ in adopted_bus_processes():
            end_and_reap(pid)


class Control:
    """One object of the tree as read at one moment."""

    def __init__(self, accessible, origin):
        self.accessible = accessible
        self.role = accessible.getRoleName()
        self.name = accessible.name
        box = accessible.queryComponent().getExtents(_pyatspi().DESKTOP_COORDS)
        self.place = (box.x - origin[0], box.y - origin[1], box.width, box.height)

    def __repr__(self):
        return f"{self.role} {self.name!r} at {self.place}"


_module = None


def _pyatspi():
    global _module
    if _module is None:
        import pyatspi  # noqa: E402 (needs the bus's address in the environment first)
        _module = pyatspi
    return _module


class Reader:
    """The accessibility tree of one program, found by its process id."""

    def __init__(self, bus, pid, title):
        with_display(os.environ, bus.display)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        self.at = _pyatspi()
        from gi.repository import GLib
        self._context = GLib.MainContext.default()
        self.pid = pid
        self.title = title
        self.names = []  # (name, role) of every name change announced, in order
        self._listening = False
        self.app = wait_until(self._find_application, START_TIMEOUT_S,
                              f"process {pid} did not appear on the accessibility bus")
        # Read every property anew each time: a cached name is what a screen
        # reader would have heard before, not what the program says now.
        self.app.setCacheMask(self.at.cache.NONE)

    def _find_application(self):
        desktop = self.at.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:  # an application that is going away
                continue
        return None

    # Events.

    def listen_for_names(self):
        """From now on, every name change the program announces is recorded
        in `names`, as a screen reader hears it when it happens."""
        if not self._listening:
            self.at.Registry.registerEventListener(self._name_changed, "object:property-change:accessible-name")
            self._listening = True

    def _name_changed(self, event):
        try:
            if event.source.get_process_id() == self.pid:
                self.names.append((event.source.name, event.source.getRoleName()))
        except Exception:  # the object went away before it could be read
            pass

    def pump(self):
        while self._context.iteration(False):
            pass

    def wait(self, condition, what, timeout=10):
        return wait_until(condition, timeout, what, pump=self.pump)

    def close(self):
        if self._listening:
            self.at.Registry.deregisterEventListener(self._name_changed, "object:property-change:accessible-name")
            self._listening = False

    # The tree.

    def top_levels(self):
        """The program's shown top-level windows: (role, name, accessible)."""
        found = []
        for i in range(self.app.childCount):
            window = self.app.getChildAtIndex(i)
            if window is not None and window.getState().contains(self.at.STATE_SHOWING):
                found.append((window.getRoleName(), window.name, window))
        return found

    def main_window(self):
        for role, name, window in self.top_levels():
            if role == "frame" and name == self.title:
                return window
        raise Failure(f"no frame titled {self.title!r}; top levels: {[(r, n) for r, n, _ in self.top_levels()]}")

    def _origin(self, window):
        box = window.queryComponent().getExtents(self.at.DESKTOP_COORDS)
        return (box.x, box.y)

    def _shown(self, node):
        """The shown objects under node, depth first."""
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None and child.getState().contains(self.at.STATE_SHOWING):
                yield child
                yield from self._shown(child)

    def controls(self):
        """Every shown object of the main window, placed relative to the
        window's client area, with the frame itself left out."""
        window = self.main_window()
        origin = self._origin(window)
        return [Control(child, origin) for child in self._shown(window)]

    def control_at(self, place, roles=None, controls=None):
        """The object that covers exactly `place` (left, top, width, height in
        the client area), of one of `roles` if given."""
        for control in controls if controls is not None else self.controls():
            if tuple(control.place) == tuple(place) and (roles is None or control.role in roles):
                return control
        return None

    def labels_of(self, accessible):
        """The names of the objects that label this one (its buddy label and
        its group), as a screen reader reads them beside the name."""
        names = []
        for relation in accessible.getRelationSet():
            if relation.getRelationType() == self.at.RELATION_LABELLED_BY:
                names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
        return names

    def states_of(self, accessible):
        return {self.at.stateToString(s) for s in accessible.getState().getStates()}

    def focused(self):
        """The shown object of the main window that has the keyboard focus, or
        None. A list's edit field holds the focus for its list."""
        window = self.main_window()
        for child in self._shown(window):
            if child.getState().contains(self.at.STATE_FOCUSED):
                parent = child.parent
                if parent is not None and parent.getRoleName() == "combo box":
                    child = parent
                return Control(child, self._origin(window))
        return None

    def window_scroll_bars(self):
        """The shown scroll bars of the main window's scroll box, which come
        when the window is smaller than its form. They sit three levels under
        the frame (frame, scroll box, the bar's container, the bar); the
        receive views' scroll bars lie deeper, inside the client area."""
        found = []

        def walk(node, depth):
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is None or not child.getState().contains(self.at.STATE_SHOWING):
                    continue
                if depth == 3 and child.getRoleName() == "scroll bar":
                    found.append(child)
                elif depth < 3:
                    walk(child, depth + 1)

        walk(self.main_window(), 1)
        return found

    def press(self, accessible):
        """Carries out the object's first action ("Press" for a button), as a
        screen reader's activate command does."""
        accessible.queryAction().doAction(0)

    # Error boxes.

    def boxes(self):
        """Every shown error box: its title, its text and its buttons' names."""
        found = []
        for role, name, window in self.top_levels():
            if role not in ("alert", "dialog"):
                continue
            texts, buttons = [], []

            def walk(node):
                for i in range(node.childCount):
                    child = node.getChildAtIndex(i)
                    if child is None:
                        continue
                    if child.getRoleName() == "label" and child.name:
                        texts.append(child.name)
                    elif child.getRoleName() == "push button":
                        buttons.append(child)
                    walk(child)

            walk(window)
            found.append(Box(role, name, texts, buttons))
        return found

    def wait_box(self, what, timeout=10):
        return self.wait(lambda: (self.boxes() or [None])[0], what, timeout)


class Box:
    def __init__(self, role, title, texts, buttons):
        self.role = role
        self.title = title
        self.text = "\n".join(texts)
        self.buttons = buttons
        self.button_names = [b.name for b in buttons]

    def __repr__(self):
        return f"{self.role} {self.title!r}: {self.text!r} {self.button_names}"
