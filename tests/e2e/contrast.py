#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Contrast of the real window's text and outlines, measured on screenshots
in a light and a dark palette.

  contrast.py PROGRAM X11_WINDOW SHOTS

One Xvfb with openbox on it (which gives the window the keyboard focus) and
a socat pair of pseudo-terminals behind the link COM7. The program is started
once in each palette:

  light  Qt's own palette, as without a desktop theme
  dark   GNOME's dark theme through Qt's GTK platform theme
         (QT_QPA_PLATFORMTHEME=gtk3, GTK_THEME=Adwaita:dark)

Every field is filled from the keyboard (the port number typed and the port
opened, text and hex pairs in the send fields) and by the device (what it
writes shows in both receive views), and the window is read as the eye
reads it (pictures.py), from the screen alone. By WCAG 2.1
AA each of these must have a contrast of at least 4.5:1 against what is
behind it:

  captions     static texts, labels, group titles and button captions
  field text   the port number, the lists' values, the periods and the try
               limit, the two send fields
  view text    both receive views
  focus        the outline that shows where the keyboard focus is, on a
               field, a list, a button, a send field and a receive view,
               against what the same pixels show without the focus
  memo outline the outer edge of each of the four memos against the window
               around it

The lowest ratio of each kind is printed with where it was found, and the
window's picture in each palette is kept as SHOTS/contrast-<palette>.png.
Exit code 0 means passed.
"""

import os
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controls import PLACES, TAB_ORDER  # noqa: E402
from pictures import Picture, background, contrast, inset, near, text_contrast  # noqa: E402
from run_quillon import LOGO_AMBER, Failure  # noqa: E402
from user_session import STEP_TIMEOUT_S, run_case, wait_until  # noqa: E402

MINIMUM = 4.5
PALETTES = {
    "light": {},
    "dark": {"QT_QPA_PLATFORMTHEME": "gtk3", "GTK_THEME": "Adwaita:dark"},
}
THEME_VARIABLES = ("QT_QPA_PLATFORMTHEME", "GTK_THEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR")
LABELS = ["StaticText1", "StaticText2", "StaticText3", "StaticText4", "StaticText5", "StaticText6",
          "StaticText7", "StaticText8", "Label1", "Label2"]
GROUPS = ["GroupBox1", "GroupBox2", "GroupBox3", "GroupBox4", "GroupBox5", "GroupBox6", "GroupBox7"]
BUTTONS = ["Button1", "Button2", "Button3", "Button5", "Button6", "Button7", "Button8", "Button9", "Button10",
           "Button11", "Button12"]
FIELDS = ["Edit1", "Edit2", "Edit3", "Edit4", "ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "Memo3",
          "Memo4"]
VIEWS = ["Memo1", "Memo2"]
MEMOS = ["Memo1", "Memo2", "Memo3", "Memo4"]
# Where the focus is shown: a field, a list, a button, a receive view, a send
# field. The keyboard moves it, as the focus of a button shows only when the
# keyboard brought it. The first stop only takes the focus away from the
# port number, and the last gives the one before it its picture without the
# focus.
FOCUS_STOPS = ["Edit4", "Edit1", "ComboBox1", "Button1", "Memo1", "Memo3", "Button7", "Edit2"]
# Pixels that change on a control's edge and around it when it gets the
# focus: a one-pixel outline round the smallest stop (33 x 21) is over 100.
FOCUS_PIXELS = 40
# A group's title stands in the top strip of its box.
TITLE_HEIGHT = 13
# A list's value, left of its arrow button.
ARROW_WIDTH = 22
# A receive view's text, left of its scroll bar.
SCROLL_BAR_WIDTH = 18


def text_box(name):
    x, y, w, h = PLACES[name]
    if name in GROUPS:
        return (x, y, w, TITLE_HEIGHT)
    if name.startswith("ComboBox"):
        return (x + 2, y + 2, w - 2 - ARROW_WIDTH, h - 4)
    if name in VIEWS:
        return (x + 3, y + 3, w - 3 - SCROLL_BAR_WIDTH, h - 6)
    if name.startswith("Button"):
        return inset((x, y, w, h), 3)
    if name.startswith(("Edit", "Memo")):
        return inset((x, y, w, h), 2)
    return (x, y, w, h)


def ring(box, out):
    """The one-pixel ring `out` pixels outside the box (0: its own edge)."""
    x, y, w, h = box
    x, y, w, h = x - out, y - out, w + 2 * out, h + 2 * out
    return ([(x + i, y) for i in range(w)] + [(x + i, y + h - 1) for i in range(w)]
            + [(x, y + j) for j in range(1, h - 1)] + [(x + w - 1, y + j) for j in range(1, h - 1)])


def commonest(picture, points):
    return Counter(picture.at(x, y) for x, y in points).most_common(1)[0][0]


def shoot(desk, app, path):
    desk.tool_run("shot", app.window, path)
    return Picture.read(path)


def focus_ring(name):
    """The control's outer edge and the three rings of pixels around it,
    where a focus outline is drawn."""
    points = []
    for out in range(0, 4):
        points += ring(PLACES[name], out)
    return points


def changed(before, after, points):
    return [p for p in points if before.at(*p) != after.at(*p)]


def focus_outline(before, after, name):
    """The colour that appears on or around the control when it gets the
    focus (the commonest of the pixels that change), and what those pixels
    show without the focus."""
    differ = changed(before, after, focus_ring(name))
    outline = commonest(after, differ)
    return outline, commonest(before, [p for p in differ if after.at(*p) == outline])


def keys_to(desk, here, there):
    """Moves the keyboard focus from one stop to another along the Tab
    order, the shorter way round."""
    forward = (TAB_ORDER.index(there) - TAB_ORDER.index(here)) % len(TAB_ORDER)
    if forward <= len(TAB_ORDER) // 2:
        keys = ["Tab"] * forward
    else:
        keys = ["shift+Tab"] * (len(TAB_ORDER) - forward)
    if keys:
        desk.xdotool("key", "--clearmodifiers", *keys)


def has_ink(picture, name, least=5):
    pixels = picture.region(text_box(name))
    behind = background(pixels)
    return sum(1 for _, _, rgb in pixels if not near(rgb, behind, 60)) >= least


def one_palette(desk, palette, shots, results):
    for name in THEME_VARIABLES:
        desk.env.pop(name, None)
    desk.env.update(PALETTES[palette])
    if "ASAN_OPTIONS" in os.environ:
        # GTK's libraries keep a few strings for the life of the process
        # (scripts/lsan.supp); a sanitizer build can tell them apart only by
        # their whole stack, which the fast unwinder loses inside GTK.
        slow = ":fast_unwind_on_malloc=0" if "GTK_THEME" in PALETTES[palette] else ""
        desk.env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + slow
    app = desk.start()
    scratch = os.path.join(desk.scratch, "screen.ppm")
    logo = PLACES["Image1"]
    wait_until(lambda: sum(1 for _, _, rgb in shoot(desk, app, scratch).region(logo)
                           if near(rgb, LOGO_AMBER, 24)) >= 300, STEP_TIMEOUT_S, "the window was not painted")
    # The window manager gives the window the focus, on the port number.
    # Everything is typed as a user types it.
    desk.xdotool("type", "--clearmodifiers", "--delay", "10", "7")
    keys_to(desk, "Edit1", "Button1")
    desk.xdotool("key", "--clearmodifiers", "space")
    keys_to(desk, "Button1", "Memo3")
    desk.xdotool("type", "--clearmodifiers", "--delay", "10", "Hello, contrast")
    keys_to(desk, "Memo3", "Memo4")
    desk.xdotool("type", "--clearmodifiers", "--delay", "10", "48656C6C6F")
    desk.device.write(b"Hi from the device")
    wait_until(lambda: all(has_ink(shoot(desk, app, scratch), name) for name in VIEWS + ["Memo3", "Memo4", "Edit1"]),
               STEP_TIMEOUT_S, "the port number, the send fields and both receive views are not all filled")

    shots_taken = [shoot(desk, app, scratch)]
    here = "Memo4"
    for stop in FOCUS_STOPS:
        keys_to(desk, here, stop)
        here = stop
        # The picture is taken once the stop shows the focus.
        shown = []

        def painted():
            shown[:] = [shoot(desk, app, scratch)]
            return len(changed(shots_taken[-1], shown[0], focus_ring(stop))) >= FOCUS_PIXELS

        wait_until(painted, STEP_TIMEOUT_S, f"the focus does not show on {stop}")
        shots_taken.append(shown[0])
    shots_taken = shots_taken[1:]
    picture = shots_taken[-1]
    picture.write_png(os.path.join(shots, f"contrast-{palette}.png"))

    def record(kind, where, ratio, fore, back):
        results.append((palette, kind, where, ratio, fore, back))

    for name in LABELS + GROUPS + BUTTONS:
        record("captions", name, *text_contrast(picture, text_box(name)))
    for name in FIELDS:
        record("field text", name, *text_contrast(picture, text_box(name)))
    for name in VIEWS:
        record("view text", name, *text_contrast(picture, text_box(name)))
    for i in range(1, len(FOCUS_STOPS) - 1):
        found = focus_outline(shots_taken[i + 1], shots_taken[i], FOCUS_STOPS[i])
        record("focus", FOCUS_STOPS[i], contrast(*found), *found)
    for name in MEMOS:
        edge = commonest(picture, ring(PLACES[name], 0))
        around = commonest(picture, ring(PLACES[name], 2))
        record("memo outline", name, contrast(edge, around), edge, around)

    desk.tool_run("close", app.window)
    app.wait_exit()


def hex_colour(rgb):
    return "#%02x%02x%02x" % rgb if rgb else "none"


def every_palette(shots):
    def case(desk):
        results = []
        for palette in PALETTES:
            one_palette(desk, palette, shots, results)
        failed = [r for r in results if r[3] < MINIMUM]
        for palette in PALETTES:
            print(f"{palette} palette, lowest contrast of each kind:")
            for kind in ("captions", "field text", "view text", "focus", "memo outline"):
                rows = [r for r in results if r[0] == palette and r[1] == kind]
                low = min(rows, key=lambda r: r[3])
                print(f"  {kind:<13} {low[3]:5.2f}:1  {low[2]:<12} {hex_colour(low[4])} on {hex_colour(low[5])}"
                      f"  ({len(rows)} measured)")
        if failed:
            raise Failure("below 4.5:1:\n  " + "\n  ".join(
                f"{p} {k} {w}: {r:.2f}:1, {hex_colour(f)} on {hex_colour(b)}" for p, k, w, r, f, b in failed))
    return case


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, tool, shots = sys.argv[1:]
    os.makedirs(shots, exist_ok=True)
    return run_case(program, tool, every_palette(shots), window_manager=True, accessibility=False)


if __name__ == "__main__":
    sys.exit(main())
