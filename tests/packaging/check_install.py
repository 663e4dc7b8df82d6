#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Checks Quillon installed as a desktop program (check_deb.py checks its package).

  check_install.py tree BUILD STAGE FILE_LIST
      installs the build with prefix /usr into the empty folder STAGE (as
      `make install PREFIX=/usr DESTDIR=STAGE` does) and compares the files
      with FILE_LIST; every PNG icon has the size its folder names and the
      SVG icon is a square drawing.
  check_install.py desktop STAGE
      desktop-file-validate on the installed desktop entry, whose program and
      icon are installed files.
  check_install.py metainfo STAGE VERSION
      appstreamcli validate --no-net --strict on the installed metainfo, which
      launches the installed desktop entry and names VERSION as its newest
      release.
  check_install.py man STAGE VERSION
      the installed man page formats without a warning and names VERSION.

Exit code 0 means passed.
"""

import glob
import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

APP_ID = "org.example.Quillon"


class Failure(Exception):
    pass


def run(command, timeout=120, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} ended with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def expected_files(list_file):
    with open(list_file) as f:
        return sorted(line.strip() for line in f if line.strip())


def compare_files(found, expected, where):
    missing = sorted(set(expected) - set(found))
    extra = sorted(set(found) - set(expected))
    if missing or extra:
        raise Failure(f"{where}: missing {missing}, not expected {extra}")
    print(f"{where}: the {len(found)} expected files")


def installed_files(stage):
    files = []
    for root, _, names in os.walk(stage):
        files += [os.path.relpath(os.path.join(root, n), stage) for n in names]
    return sorted(files)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_icons(stage):
    icons = os.path.join(stage, "usr/share/icons/hicolor")
    for path in sorted(glob.glob(os.path.join(icons, "*x*/apps/*.png"))):
        folder = os.path.basename(os.path.dirname(os.path.dirname(path)))
        side = int(folder.split("x")[0])
        if png_size(path) != (side, side):
            raise Failure(f"{path} is {png_size(path)}, its folder says {folder}")
    svg = ET.parse(os.path.join(icons, f"scalable/apps/{APP_ID}.svg")).getroot()
    view = [float(v) for v in svg.get("viewBox", "").split()]
    if svg.tag != "{http://www.w3.org/2000/svg}svg" or len(view) != 4 or view[2] != view[3]:
        raise Failure(f"the SVG icon is not a square SVG drawing: {svg.tag} viewBox {view}")
    print("icons: every PNG has its folder's size; the SVG is square")


def tree(build, stage, list_file):
    fresh(stage)
    run(["cmake", "--install", build, "--prefix", "/usr", "--strip"], env=dict(os.environ, DESTDIR=stage))
    compare_files(installed_files(stage), expected_files(list_file), f"install into {stage}")
    check_icons(stage)


def desktop(stage):
    entry = os.path.join(stage, f"usr/share/applications/{APP_ID}.desktop")
    output = run(["desktop-file-validate", entry])
    if output.strip():
        raise Failure(f"desktop-file-validate has remarks:\n{output}")
    with open(entry) as f:
        keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    program = os.path.join(stage, "usr/bin", keys["Exec"].split()[0])
    if not os.access(program, os.X_OK):
        raise Failure(f"Exec={keys['Exec']} is not an installed program")
    if not glob.glob(os.path.join(stage, f"usr/share/icons/hicolor/*/apps/{keys['Icon']}.*")):
        raise Failure(f"Icon={keys['Icon']} is not an installed icon")
    print(f"desktop entry valid; Exec={keys['Exec']} and Icon={keys['Icon']} are installed")


def metainfo(stage, version):
    path = os.path.join(stage, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    print(run(["appstreamcli", "validate", "--no-net", "--strict", path]).strip())
    root = ET.parse(path).getroot()
    if root.findtext("id") != APP_ID:
        raise Failure(f"id {root.findtext('id')!r}, expected {APP_ID!r}")
    launchable = root.findtext("launchable[@type='desktop-id']")
    if not os.path.exists(os.path.join(stage, "usr/share/applications", launchable or "")):
        raise Failure(f"launchable {launchable!r} is not an installed desktop entry")
    newest = root.find("releases/release")
    if newest is None or newest.get("version") != version:
        raise Failure(f"newest release {None if newest is None else newest.get('version')}, expected {version}")
    print(f"metainfo launches {launchable}; newest release {version}")


def man(stage, version):
    page = os.path.join(stage, "usr/share/man/man1/quillon.1")
    result = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True, timeout=60)
    if result.returncode != 0 or result.stderr.strip():
        raise Failure(f"groff warns about the man page:\n{result.stderr}")
    with open(page) as f:
        title = next(line for line in f if line.startswith(".TH"))
    if f'"Quillon {version}"' not in title:
        raise Failure(f"the man page's title line names no version {version}: {title.strip()}")
    print(f"man page formats cleanly: {title.strip()}")


def main():
    commands = {"tree": (tree, 3), "desktop": (desktop, 1), "metainfo": (metainfo, 2), "man": (man, 2)}
    args = sys.argv[1:]
    try:
        if args and args[0] in commands and len(args) == commands[args[0]][1] + 1:
            commands[args[0]][0](*args[1:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (Failure, subprocess.TimeoutExpired, OSError, ET.ParseError, KeyError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
