#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""The real window at every common scale factor, as a desktop sets it.

  scale_factors.py PROGRAM X11_WINDOW SHOTS

One Xvfb with a screen of 2200 x 1800 pixels, room for the window at 3, with
openbox on it (a window manager keeps only whole resize steps of a window's
size, which is how a window at 1.5 lost a device pixel and got scroll bars)
and a private accessibility bus. The program is started for each factor of
1, 1.25, 1.5, 1.75, 2, 2.5 and 3, once through QT_SCALE_FACTOR and once
through the screen's density (Xft.dpi, 96 times the factor), which is how a
desktop's display settings reach Qt on X11. Each time:

  - no scroll bar of the window shows (the receive views' own are not the
    window's), as the accessibility bus tells;
  - the client area is at least the form (670 x 553 at 1) times the factor
    in device pixels;
  - every caption (static texts, labels, buttons) is drawn whole: its ink
    stays clear of its control's right edge and is as wide as at 1 times the
    factor;
  - the logo covers its whole box and is the picture times the factor in
    both directions, so not stretched;
  - the window's picture is kept as SHOTS/scale-<factor>-<how>.png.

Last, at 1.5, the window made smaller than the form by the window manager
shows both scroll bars, through which the rest is reached. Exit code 0 means
passed.
"""

import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from controls import PLACES  # noqa: E402
from pictures import Picture, background, bounds, ink, inset, near, scaled  # noqa: E402
from run_quillon import LOGO_AMBER, Failure  # noqa: E402
from user_session import STEP_TIMEOUT_S, run_case, wait_until  # noqa: E402

FACTORS = (1, 1.25, 1.5, 1.75, 2, 2.5, 3)
FORM = (670, 553)
SCREEN = "2200x1800"
# Environment that would set a scale of its own.
SCALE_VARIABLES = ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                   "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "QT_SCALE_FACTOR_ROUNDING_POLICY")
CAPTIONS = ["StaticText1", "StaticText2", "StaticText3", "StaticText4", "StaticText5", "Label1", "Label2",
            "Button1", "Button2", "Button3", "Button5", "Button6", "Button7", "Button8", "Button9", "Button10",
            "Button11", "Button12"]
# The maker's lines are captions too; the logo is measured on its own.
CAPTIONS += ["StaticText6", "StaticText7", "StaticText8"]
# A strip of the client area where nothing is drawn on the window.
WINDOW_GAP = (8, 162, 393, 5)
# A button's caption is measured inside its border.
BORDER = 3
# How far a caption's ink width may stray from the factor times its width at
# 1, in device pixels: glyphs are hinted to whole device pixels at each size.
WIDTH_SLACK = 0.08


def shoot(desk, app, factor, path):
    """The window's client area as the server holds it, once the window has
    been painted (the logo's amber shows in its box)."""
    shot = os.path.join(desk.scratch, "window.ppm")
    logo = scaled(PLACES["Image1"], factor)

    def painted():
        desk.tool_run("shot", app.window, shot)
        picture = Picture.read(shot)
        amber = sum(1 for _, _, rgb in picture.region(logo) if near(rgb, LOGO_AMBER, 24))
        return picture if amber >= 300 else None

    picture = wait_until(painted, STEP_TIMEOUT_S, "the window was not painted (no logo)")
    picture.write_png(path)
    return picture


def caption_ink(picture, name, factor):
    """The device-pixel box of the caption's control and the bounds of its
    ink there."""
    box = scaled(PLACES[name], factor)
    if name.startswith("Button"):
        box = inset(box, math.ceil(BORDER * factor))
    pixels = picture.region(box)
    return box, bounds(ink(pixels, background(pixels)))


def logo_measure(picture, factor, window_colour):
    """Whether the logo covers its box, and the size of its amber letter."""
    box = scaled(PLACES["Image1"], factor)
    inner = picture.region(inset(box, 1))
    uncovered = [p for p in inner if near(p[2], window_colour, 8)]
    amber = bounds([p for p in picture.region(box) if near(p[2], LOGO_AMBER, 40)])
    size = (amber[2] - amber[0] + 1, amber[3] - amber[1] + 1) if amber else (0, 0)
    return len(uncovered), size


def check_one(desk, factor, how, shots, at_one):
    env = desk.env
    for name in SCALE_VARIABLES:
        env.pop(name, None)
    dpi = 96
    if how == "QT_SCALE_FACTOR":
        env["QT_SCALE_FACTOR"] = str(factor)
    else:
        dpi = round(96 * factor)
    desk.tool_run("resources", f"Xft.dpi:\t{dpi}\n")
    app = desk.start()
    label = f"{factor} ({how})"
    name = f"scale-{factor}-{'env' if how == 'QT_SCALE_FACTOR' else 'dpi'}.png"
    picture = shoot(desk, app, factor, os.path.join(shots, name))
    problems = []

    bars = app.reader.window_scroll_bars()
    if bars:
        problems.append(f"{len(bars)} scroll bar(s) of the window show")
    need = (math.ceil(FORM[0] * factor), math.ceil(FORM[1] * factor))
    if picture.width < need[0] or picture.height < need[1]:
        problems.append(f"the client area is {picture.width} x {picture.height} device pixels, "
                        f"the form needs {need[0]} x {need[1]}")

    widths = {}
    for name in CAPTIONS:
        box, found = caption_ink(picture, name, factor)
        if found is None:
            problems.append(f"{name} shows no caption")
            continue
        right = box[0] + box[2] - 1
        if found[2] >= right:
            problems.append(f"{name}'s caption reaches the control's right edge (column {right}): clipped")
        widths[name] = found[2] - found[0] + 1
        if at_one is not None:
            expected = at_one["widths"][name] * factor
            if abs(widths[name] - expected) > max(2, WIDTH_SLACK * expected):
                problems.append(f"{name}'s caption is {widths[name]} device pixels wide, "
                                f"expected about {expected:.0f} ({at_one['widths'][name]} at 1)")

    # The window's own colour, in the gap between the send and the receive
    # groups.
    window_colour = background(picture.region(scaled(WINDOW_GAP, factor)))
    uncovered, letter = logo_measure(picture, factor, window_colour)
    if uncovered:
        problems.append(f"{uncovered} pixels of the logo's box show the window behind it")
    if at_one is not None:
        for what, got, base in (("wide", letter[0], at_one["letter"][0]), ("tall", letter[1], at_one["letter"][1])):
            if abs(got - base * factor) > 1 + factor:
                problems.append(f"the logo's letter is {got} device pixels {what}, expected about "
                                f"{base * factor:.0f} ({base} at 1): stretched or cut")

    print(f"{label}: client area {picture.width} x {picture.height} (form {need[0]} x {need[1]}), "
          f"{len(bars)} window scroll bars, logo letter {letter[0]} x {letter[1]}, "
          f"captions {min(widths.values(), default=0)}-{max(widths.values(), default=0)} px wide")
    desk.tool_run("close", app.window)
    app.wait_exit()
    if problems:
        raise Failure(f"at {label}:\n  " + "\n  ".join(problems))
    return {"widths": widths, "letter": letter}


def smaller_than_the_form(desk):
    """At 1.5 the user makes the window smaller: both scroll bars come."""
    for name in SCALE_VARIABLES:
        desk.env.pop(name, None)
    desk.env["QT_SCALE_FACTOR"] = "1.5"
    desk.tool_run("resources", "Xft.dpi:\t96\n")
    app = desk.start()
    desk.xdotool("windowsize", "--sync", app.window, "600", "450")
    app.reader.wait(lambda: len(app.reader.window_scroll_bars()) == 2,
                    "the window made smaller than the form shows no scroll bars", timeout=STEP_TIMEOUT_S)
    print("1.5, the window made 600 x 450 device pixels: both scroll bars show")
    desk.tool_run("close", app.window)
    app.wait_exit()


def every_factor(shots):
    def case(desk):
        started = time.monotonic()
        for how in ("QT_SCALE_FACTOR", "Xft.dpi"):
            at_one = None
            for factor in FACTORS:
                measured = check_one(desk, factor, how, shots, at_one)
                if factor == 1:
                    at_one = measured
        smaller_than_the_form(desk)
        print(f"every factor both ways in {time.monotonic() - started:.1f} s; screenshots in {shots}")
    return case


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, tool, shots = sys.argv[1:]
    os.makedirs(shots, exist_ok=True)
    return run_case(program, tool, every_factor(shots), window_manager=True, screen=SCREEN)


if __name__ == "__main__":
    sys.exit(main())
