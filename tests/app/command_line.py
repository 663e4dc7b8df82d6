#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Runs the built program with command lines and checks how it answers.

  command_line.py PROGRAM VERSION

Every case runs with no display at all: no DISPLAY, no WAYLAND_DISPLAY and no
QT_QPA_PLATFORM, as in a remote shell or a packaging script. The command line
is answered before anything needs a display, so a program that tried to make
its window here would end with Qt's abort (status 134), not the expected
status. Qt's own options are accepted here as they are where the window is
made (tests/e2e/run_quillon.py qt-options makes one with them). Exit code 0
means passed.
"""

import os
import subprocess
import sys
import tempfile

TIMEOUT_S = 20
USAGE_ERROR = 2
# What --version answers: the version, then the copyright and the licence.
VERSION_TEXT = ("Quillon {version}\n"
                "Copyright (C) 2026 The Quillon developers\n"
                "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n")

# name, arguments, status, what stdout holds, what stderr holds
CASES = [
    ("long version option", ["--version"], 0, VERSION_TEXT, None),
    ("short version option", ["-v"], 0, VERSION_TEXT, None),
    ("help lists both options", ["--help"], 0, ["Usage: ", "-h, --help", "-v, --version", "-platform"], None),
    ("short help option", ["-h"], 0, ["-v, --version"], None),
    ("Qt's -platform is Qt's, not an unknown option", ["-platform", "offscreen", "--version"], 0,
     VERSION_TEXT, None),
    ("Qt's -display and -geometry are Qt's too", ["-display", ":5", "-geometry", "10x10", "-v"], 0,
     VERSION_TEXT, None),
    ("Qt's -style, with its value apart or joined", ["-style", "fusion", "--style=fusion", "--version"], 0,
     VERSION_TEXT, None),
    ("Qt's -nograb is one option, not six letters", ["-nograb", "--version"], 0, VERSION_TEXT, None),
    ("Qt's -title takes its value", ["-title", "x", "--version"], 0, VERSION_TEXT, None),
    ("Qt's options of the X11 platform", ["-name", "q", "-visual", "33", "-dograb", "-testability", "-v"], 0,
     VERSION_TEXT, None),
    ("Qt's option with no value after it", ["-v", "-platform"], USAGE_ERROR, "",
     ["Missing value after '-platform'", "--help"]),
    ("Qt's option given a value it does not take", ["-reverse=1", "-v"], USAGE_ERROR, "",
     ["Unexpected value after '-reverse'"]),
    ("unknown long option", ["--port=3"], USAGE_ERROR, "", ["Unknown option 'port'", "--help"]),
    ("unknown short option", ["-x"], USAGE_ERROR, "", ["Unknown option 'x'"]),
    ("an unknown option wins over --version", ["--version", "--bogus"], USAGE_ERROR, "",
     ["Unknown option 'bogus'"]),
    ("a stray argument", ["COM3"], USAGE_ERROR, "", ["unexpected argument 'COM3'", "takes no arguments"]),
    ("an argument after --", ["--", "--version"], USAGE_ERROR, "", ["unexpected argument '--version'"]),
    ("Qt's option after -- is an argument too", ["--", "-platform", "offscreen"], USAGE_ERROR, "",
     ["unexpected argument '-platform'"]),
]


def environment(runtime_dir):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["XDG_RUNTIME_DIR"] = runtime_dir
    return env


def check(expected, text, version, stream):
    if expected is None:
        return []
    if isinstance(expected, str):
        wanted = expected.format(version=version)
        return [] if text == wanted else [f"{stream} is {text!r}, expected {wanted!r}"]
    return [f"{stream} lacks {part!r}: {text!r}" for part in expected if part not in text]


def run_case(program, version, runtime_dir, case):
    name, arguments, status, out, err = case
    try:
        result = subprocess.run([program, *arguments], env=environment(runtime_dir),
                                capture_output=True, text=True, timeout=TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return [f"still running after {TIMEOUT_S} s"]
    problems = []
    if result.returncode != status:
        problems.append(f"exit status {result.returncode}, expected {status}; stderr {result.stderr!r}")
    problems += check(out, result.stdout, version, "stdout")
    problems += check(err, result.stderr, version, "stderr")
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, version = sys.argv[1], sys.argv[2]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="quillon-cli-") as runtime_dir:
        os.chmod(runtime_dir, 0o700)
        for case in CASES:
            problems = run_case(program, version, runtime_dir, case)
            print(f"{'FAILED' if problems else 'ok'}: {case[0]}: quillon {' '.join(case[1])}")
            for problem in problems:
                print(f"    {problem}")
            failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
