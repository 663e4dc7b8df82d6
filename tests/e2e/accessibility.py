#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""The built Quillon as assistive technology and a keyboard-only user meet it.

It is long because it holds the whole keyboard-only bench session, step by
step; the table of every control (place, role, caption, name) is
tests/support/controls.txt, read through controls.py.

  accessibility.py CASE PROGRAM X11_WINDOW

Each case starts a private Xvfb, a socat pair of pseudo-terminals behind the
link COM7 and a private accessibility bus (see user_session.py and
atspi_reader.py), and reads the program's window from outside the process
through AT-SPI, as a screen reader does. CASE is one of:

  names     every control's role and name as AT-SPI gives them, against the
            caption the eye reads (a label's field is named by the label; a
            list carries its label as a relation, as the toolkit does on
            Linux); labels take no focus; the Timer buttons' names before,
            during and after periodic sending, each change announced as it
            happens, including the stop by the try limit; an error box's
            title, text and button ("Invalid port number (COM9)" after Open
            on a number whose link names no device), and its OK pressed
            through the bus
  keyboard  the bench session with the keyboard alone, under a window
            manager (openbox) that gives the window the keyboard focus:
            every Tab stop in its order is announced by name and shows its
            focus on the screen; an error box is read and closed with Return
            and the focus comes back; the port number is typed, the port
            opened, text and hex pairs typed and sent, periodic sending
            started and stopped, what the device writes read back from the
            receive view, the port closed and the program left with EXIT.
            Only real key presses (xdotool key/type, through the X server's
            test extension) reach the program; the device's bytes are checked

Exit code 0 means passed.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controls import CONTROLS, LABELLED_BY, NAMED_ANYHOW, TAB_ORDER  # noqa: E402
from run_quillon import TITLE, Failure, read_ppm  # noqa: E402
from user_session import PORT_NUMBER, STEP_TIMEOUT_S, run_case  # noqa: E402

# A focus that shows changes at least this many pixels of the control: a
# one-pixel outline around the smallest control (33 x 21) is over 100.
FOCUS_PIXELS = 60


def name_of(control):
    return CONTROLS[control][3]


def find(app, control, controls=None):
    place, role = CONTROLS[control][0], CONTROLS[control][1]
    found = app.reader.control_at(place, (role,), controls)
    if found is None:
        raise Failure(f"{control}: no {role} at {place}")
    return found


# --- names ------------------------------------------------------------------

def check_every_control(app):
    reader = app.reader
    window = reader.main_window()
    if (window.getRoleName(), window.name) != ("frame", TITLE):
        raise Failure(f"the window reads as {window.getRoleName()} {window.name!r}")
    controls = reader.controls()
    problems = []
    checked = []
    for control, (place, role, caption, name) in CONTROLS.items():
        found = reader.control_at(place, None, controls)
        if found is None:
            problems.append(f"{control}: nothing at {place}")
            continue
        found = reader.control_at(place, (role,), controls) or found
        labels = reader.labels_of(found.accessible)
        states = reader.states_of(found.accessible)
        checked.append(found.accessible)
        if found.role != role:
            problems.append(f"{control}: role {found.role!r}, expected {role!r}")
        if found.name != name:
            problems.append(f"{control}: name {found.name!r}, expected {name!r}")
        # Label in name: what the eye reads is in the name, or for a list
        # in the label that AT-SPI gives beside it.
        said = [found.name] + (labels if role == "combo box" else [])
        if not any(caption in text for text in said):
            problems.append(f"{control}: {caption!r} is neither in its name {found.name!r} nor its labels {labels}")
        if [label.strip() for label in labels] != LABELLED_BY.get(control, []):
            problems.append(f"{control}: labelled by {labels}, expected {LABELLED_BY.get(control, [])}")
        if role == "label" and "focusable" in states:
            problems.append(f"{control}: a label takes the focus")
        if role in ("text", "combo box", "push button") and "focusable" not in states:
            problems.append(f"{control}: cannot take the focus")
        print(f"  {control:<12} {found.role:<12} {found.name!r}" + (f"  labelled by {labels}" if labels else ""))
    for control, place in NAMED_ANYHOW.items():
        found = reader.control_at(place, None, controls)
        if found is None or not found.name:
            problems.append(f"{control}: no name at {place} ({found})")
        else:
            checked.append(found.accessible)
            print(f"  {control:<12} {found.role:<12} {found.name!r}")
    # Every other object the keyboard can reach is a part of a list (its
    # edit field) or of a memo: no stop without a name.
    for other in controls:
        if (any(other.accessible == c for c in checked) or "focusable" not in reader.states_of(other.accessible)
                or other.accessible.parent.getRoleName() == "combo box"):
            continue
        problems.append(f"a focusable {other} that the table does not know")
    if problems:
        raise Failure("the tree does not read as the window shows:\n  " + "\n  ".join(problems))
    print(f"every control of the window reads as it shows ({len(CONTROLS) + len(NAMED_ANYHOW)} controls)")


def type_text(app, control, text):
    """Puts the text into a field through the bus, as a screen reader's or
    a voice-control user's dictation does."""
    found = find(app, control)
    found.accessible.queryEditableText().setTextContents(text)
    app.reader.wait(lambda: find(app, control).accessible.queryText().getText(0, -1) == text,
                    f"{control} does not take {text!r}")


def press(app, control):
    app.reader.press(find(app, control).accessible)


def expect_names(app, expected, what):
    """Waits until the controls carry these names."""
    last = {}

    def matches():
        last.clear()
        controls = app.reader.controls()
        last.update({c: find(app, c, controls).name for c in expected})
        return last == expected

    try:
        app.reader.wait(matches, what)
    except Failure:
        raise Failure(f"{what}: the buttons read {last}, expected {expected}")


def expect_heard(app, name, what):
    """The name change was announced as an event, once, as a screen reader
    hears it when it happens; events heard so far are consumed up to it."""
    names = app.reader.names

    def heard():
        return next((i for i, (said, role) in enumerate(names) if said == name and role == "push button"), None)

    try:
        at = app.reader.wait(lambda: heard() is not None, what) and heard()
    except Failure:
        raise Failure(f"{what}: no announcement of {name!r}; heard {names}")
    # A change heard twice is spoken twice.
    time.sleep(0.2)
    app.reader.pump()
    again = [said for said, _ in names[at + 1:] if said == name]
    if again:
        raise Failure(f"{what}: {name!r} was announced {len(again) + 1} times")
    del names[:at + 1]


def sensitive(app, control):
    return "sensitive" in app.reader.states_of(find(app, control).accessible)


def check_timer_buttons(app):
    reader = app.reader
    reader.listen_for_names()
    idle = {"Button11": "Timer Run Period Ascii", "Button12": "Timer Run Period Hex"}
    expect_names(app, idle, "before periodic sending")
    print(f"  before: {idle}")

    # Periodic text: the fields are empty, so the ticks send nothing and
    # raise nothing; the names are what is under test.
    type_text(app, "Edit2", "100")
    press(app, "Button11")
    running = {"Button11": "Timer Stop Period Ascii", "Button12": "Timer Run Period Hex"}
    expect_names(app, running, "while periodic Ascii sending runs")
    expect_heard(app, "Timer Stop Period Ascii", "starting periodic Ascii sending")
    locked = [c for c in ("Button2", "Button7", "Button9", "Button12") if sensitive(app, c)]
    if locked:
        raise Failure(f"while periodic Ascii sending runs, {locked} are still usable")
    print(f"  during Ascii: {running}, announced; Close, Ascii, Hex and the other Timer unavailable")
    press(app, "Button11")
    expect_names(app, idle, "after periodic Ascii sending")
    expect_heard(app, "Timer Run Period Ascii", "stopping periodic Ascii sending")
    print(f"  after Ascii: {idle}, announced")

    # Periodic hex with a try limit of 3 every 50 ms: it stops by itself, and
    # that stop is announced as well as a stop by hand.
    type_text(app, "Edit3", "50")
    type_text(app, "Edit4", "3")
    press(app, "Button12")
    expect_heard(app, "Timer Stop Period Hex", "starting periodic Hex sending")
    expect_heard(app, "Timer Run Period Hex", "the stop of periodic Hex sending by the try limit")
    expect_names(app, idle, "after periodic Hex sending stopped by the try limit")
    if not all(sensitive(app, c) for c in ("Button2", "Button7", "Button9", "Button11")):
        raise Failure("after the try limit stopped hex sending, the other buttons are still unavailable")
    print("  Hex with a try limit of 3: 'Timer Stop Period Hex', then 'Timer Run Period Hex' "
          "by itself, both announced")
    type_text(app, "Edit4", "0")
    press(app, "Button12")
    expect_heard(app, "Timer Stop Period Hex", "starting periodic Hex sending with no limit")
    press(app, "Button12")
    expect_heard(app, "Timer Run Period Hex", "stopping periodic Hex sending by hand")
    expect_names(app, idle, "after periodic Hex sending")
    print(f"  Hex by hand: started and stopped, announced; after: {idle}")


def check_error_box(app, desk):
    # The link COM9 names a device that is not there.
    os.symlink(os.path.join(desk.scratch, "no-such-device"),
               os.path.join(desk.config, "quillon", "ports", "COM9"))
    type_text(app, "Edit1", "9")
    press(app, "Button1")
    # A text that ends in a closing parenthesis gets no period.
    box = app.expect_box("Invalid port number (COM9)", "Open on COM9")
    print(f"  Open on COM9: {box}")
    # OK, pressed as a screen reader user presses it.
    app.reader.press(box.buttons[0])
    app.reader.wait(lambda: not app.reader.boxes(), "the box did not close on OK")
    if len(app.boxes()) != 1:
        raise Failure(f"{len(app.boxes())} boxes were shown, expected one")
    # The window goes on: the port stays closed, the Timer still answers.
    press(app, "Button11")
    expect_heard(app, "Timer Stop Period Ascii", "periodic sending after the box")
    press(app, "Button11")
    expect_heard(app, "Timer Run Period Ascii", "stopping periodic sending after the box")
    print("  OK pressed through the bus closes the box; the window goes on")


def names(desk):
    app = desk.start()
    started = time.monotonic()
    check_every_control(app)
    print("the Timer buttons:")
    check_timer_buttons(app)
    print("the error box:")
    check_error_box(app, desk)
    app.reader.close()
    print(f"read in {time.monotonic() - started:.1f} s")
    desk.tool_run("close", app.window)
    app.wait_exit()


# --- keyboard -----------------------------------------------------------------

class Keyboard:
    """Real key presses to whatever window has the focus, and the screen
    as the user sees it."""

    def __init__(self, desk, app):
        self.desk = desk
        self.app = app
        self.shot_path = os.path.join(desk.scratch, "screen.ppm")

    def key(self, *keys):
        self.desk.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.desk.xdotool("type", "--clearmodifiers", "--delay", "10", "--", text)

    def focused(self):
        return self.app.reader.focused()

    def expect_focus(self, control, what):
        """Waits until the control has the focus and returns it; the name
        checked is the one a screen reader announces for the focus."""
        place = CONTROLS[control][0]
        last = [None]

        def arrived():
            last[0] = self.focused()
            return last[0] is not None and last[0].place == place and last[0].name == name_of(control)

        try:
            self.app.reader.wait(arrived, what)
        except Failure:
            raise Failure(f"{what}: the focus is on {last[0]}, expected {control} {name_of(control)!r}")
        return last[0]

    def tab_to(self, control, backwards=False):
        """Tabs until the control has the focus, checking each stop on the
        way against the Tab order."""
        step = -1 if backwards else 1
        here = TAB_ORDER.index(self.current)
        while TAB_ORDER[here] != control:
            here = (here + step) % len(TAB_ORDER)
            self.key("shift+Tab" if backwards else "Tab")
            self.expect_focus(TAB_ORDER[here], f"{'Shift+' if backwards else ''}Tab toward {control}")
            self.current = TAB_ORDER[here]

    def screen(self):
        self.desk.tool_run("shot", "root", self.shot_path)
        return read_ppm(self.shot_path)


def changed_pixels(before, after, box):
    """Pixels that differ between two screens inside the box (x, y, w, h in
    screen coordinates), grown by one pixel for an outline drawn around it."""
    width, _, old = before
    _, _, new = after
    x, y, w, h = box
    count = 0
    for row in range(y - 1, y + h + 1):
        start = (row * width + x - 1) * 3
        end = start + (w + 2) * 3
        a, b = old[start:end], new[start:end]
        if a != b:
            count += sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3])
    return count


def walk_the_tab_order(keys):
    """Once round every stop: each is announced by its name, and the screen
    shows where the focus is (the stop changes when it gets the focus and
    again when it loses it)."""
    window = keys.app.reader.main_window().queryComponent().getExtents(keys.app.reader.at.DESKTOP_COORDS)
    origin = (window.x, window.y)

    def on_screen(control):
        x, y, w, h = CONTROLS[control][0]
        return (origin[0] + x, origin[1] + y, w, h)

    previous = keys.screen()
    weak = []
    for i in range(1, len(TAB_ORDER) + 1):
        before, control = TAB_ORDER[i - 1], TAB_ORDER[i % len(TAB_ORDER)]
        keys.key("Tab")
        keys.expect_focus(control, "Tab")
        # The screen is read once the toolkit has painted the new focus.
        now = previous
        deadline = time.monotonic() + STEP_TIMEOUT_S
        while time.monotonic() < deadline:
            now = keys.screen()
            if changed_pixels(previous, now, on_screen(control)) >= FOCUS_PIXELS:
                break
            time.sleep(0.05)
        gained = changed_pixels(previous, now, on_screen(control))
        lost = changed_pixels(previous, now, on_screen(before))
        if gained < FOCUS_PIXELS or lost < FOCUS_PIXELS:
            weak.append(f"{before} -> {control}: {lost} pixels changed on losing, {gained} on gaining")
        previous = now
    keys.current = TAB_ORDER[0]
    if weak:
        raise Failure("the focus does not show on the screen:\n  " + "\n  ".join(weak))
    print(f"Tab walks all {len(TAB_ORDER)} stops in order; each is announced by name and shows its focus")


def keyboard(desk):
    device = desk.device
    app = desk.start()
    keys = Keyboard(desk, app)
    started = time.monotonic()
    # The window manager gives the new window the focus; the keyboard starts
    # at the port number.
    keys.expect_focus("Edit1", "the window's first focus")
    keys.current = "Edit1"
    walk_the_tab_order(keys)

    # Open with no port number: the box is read, Return closes it, and the
    # focus is back on Open.
    keys.tab_to("Button1")
    keys.key("space")
    box = app.expect_box("'' is not a valid integer value.", "Open with no port number")
    app.reader.wait(lambda: "focused" in app.reader.states_of(box.buttons[0]),
                    "the box's OK button does not have the focus")
    keys.key("Return")
    app.reader.wait(lambda: not app.reader.boxes(), "Return did not close the box")
    keys.expect_focus("Button1", "after the box")
    print(f"Open with no number: {box}; Return closes it and the focus is back on Open")

    # The port number, then Open.
    keys.tab_to("Edit1", backwards=True)
    keys.type(str(PORT_NUMBER))
    keys.tab_to("Button1")
    keys.key("space")
    reply = b"ping"
    device.write(reply)
    memo1 = find(app, "Memo1").accessible.queryText()
    app.reader.wait(lambda: memo1.getText(0, -1) == "ping\n",
                    "Receive Ascii does not read what the device wrote")
    app.expect_no_box("after Open")
    print(f"COM{PORT_NUMBER} typed and opened; Receive Ascii reads {memo1.getText(0, -1)!r}")

    # Text and hex pairs typed and sent once. Enter in the text field is a
    # line break; Tab leaves it.
    keys.tab_to("Memo3")
    keys.type("Hello, keyboard")
    keys.key("Return")
    keys.type("line 2")
    keys.tab_to("Memo4")
    keys.type("4869")
    keys.tab_to("Button7")
    keys.key("space")
    text = b"Hello, keyboard\r\nline 2"
    if (got := device.wait_bytes(len(text), STEP_TIMEOUT_S, "Ascii by Space")) != text:
        raise Failure(f"Ascii by Space sent {got!r}, expected {text!r}")
    keys.tab_to("Button9")
    keys.key("space")
    if (got := device.wait_bytes(2, STEP_TIMEOUT_S, "Hex by Space")) != b"Hi":
        raise Failure(f"Hex by Space sent {got!r}, expected b'Hi'")
    print(f"typed and sent: {text!r} by Ascii, 4869 by Hex")

    # Periodic text every 100 ms, started and stopped on the focused button,
    # which announces what it now does.
    keys.tab_to("Edit2")
    keys.key("ctrl+a")
    keys.type("100")
    keys.tab_to("Button11")
    keys.key("space")
    app.reader.wait(lambda: keys.focused().name == "Timer Stop Period Ascii",
                    "the focused Timer button does not read Timer Stop")
    device.wait_bytes(3 * len(text), STEP_TIMEOUT_S, "periodic Ascii", take=False)
    keys.key("space")
    app.reader.wait(lambda: keys.focused().name == "Timer Run Period Ascii",
                    "the focused Timer button does not read Timer Run")
    device.wait_quiet(quiet=0.6, timeout=STEP_TIMEOUT_S)
    sent = device.take()
    copies = len(sent) // len(text)
    if copies < 3 or sent != text * copies:
        raise Failure(f"periodic Ascii sent other than three or more whole copies: {sent!r}")
    print(f"periodic Ascii: Space on 'Timer Run Period Ascii' started it ({copies} copies), "
          "Space on 'Timer Stop Period Ascii' stopped it")

    # Close: what the device writes afterwards is not shown.
    keys.tab_to("Button2")
    keys.key("space")
    app.reader.wait(lambda: keys.focused() is not None, "the focus went away")
    time.sleep(0.2)  # let a late chunk of the open port land first
    shown = memo1.getText(0, -1)
    device.write(b"pong")
    time.sleep(0.5)
    if memo1.getText(0, -1) != shown:
        raise Failure(f"after Close the view still receives: {memo1.getText(0, -1)!r}")
    app.expect_no_box("during the keyboard session")
    print("Close: the device's later bytes are not shown")

    keys.tab_to("Button3")
    keys.key("space")
    app.wait_exit()
    print(f"EXIT by Space: exit code 0; the session took {time.monotonic() - started:.1f} s")


CASES = {"names": (names, False), "keyboard": (keyboard, True)}


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, program, tool = sys.argv[1:]
    run, window_manager = CASES[case]
    return run_case(program, tool, run, window_manager=window_manager)


if __name__ == "__main__":
    sys.exit(main())
