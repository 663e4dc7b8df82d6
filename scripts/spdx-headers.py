#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Every source, script and build file of ours starts with its licence:

    <comment> SPDX-License-Identifier: GPL-3.0-or-later
    <comment> SPDX-FileCopyrightText: 2026 The Quillon developers

in the file's own comment syntax, right after its #! line or XML declaration
where it has one (the metainfo names CC0-1.0, its metadata_license).

  scripts/spdx-headers.py [ROOT]         lists every file without its header
                                         (exit 1), and any file of a kind
                                         that has no rule below
  scripts/spdx-headers.py --add [ROOT]   puts the header on the files that
                                         lack it, then checks as above

The files are those git knows of in ROOT (committed or not, and new files
that .gitignore does not exclude); outside a git checkout, as in an unpacked
source package, every file that .gitignore does not exclude. Formats with
no comments and files that are not code (documentation, pictures, fuzzer
inputs) are listed below with the reason; debian/copyright covers them.
"""

import datetime
import fnmatch
import os
import re
import subprocess
import sys

LICENCE = "GPL-3.0-or-later"
HOLDER = "The Quillon developers"

# Comment styles: (before, after, blank line after the header).
HASH = ("# ", "", True)
SLASHES = ("// ", "", True)
XML = ("<!-- ", " -->", True)
ROFF = ('.\\" ', "", False)  # a blank line is markup in a man page

# (patterns, style or the reason a file has no header, licence); the first
# rule that matches wins. A pattern without "/" matches the file's name, one
# with "/" its path from ROOT.
RULES = [
    (["LICENSE", "*.md"], "documentation, not code", None),
    (["*.png", "*.jpg", "*.svg"], "pictures", None),
    (["debian/changelog", "debian/copyright", "debian/source/format"], "a format without comments", None),
    (["tests/fuzz/regressions/*"], "fuzzer inputs, byte for byte", None),
    (["tests/packaging/installed_files.txt"], "a list read line by line", None),
    (["*.cpp", "*.h"], SLASHES, LICENCE),
    (["*.1"], ROFF, LICENCE),
    (["*.metainfo.xml"], XML, "CC0-1.0"),
    (["*.py", "*.sh", "CMakeLists.txt", "Makefile", ".clang-format", ".gitignore", "*.supp", "*.dict",
      "*.desktop", ".ci/run", "debian/control", "debian/rules", "debian/*lintian-overrides",
      "tests/support/controls.txt"], HASH, LICENCE),
]

COPYRIGHT = re.compile(r"SPDX-FileCopyrightText: \d{4}(-\d{4})? " + re.escape(HOLDER))


def rule_for(path):
    name = os.path.basename(path)
    for patterns, style, licence in RULES:
        for pattern in patterns:
            if fnmatch.fnmatchcase(path if "/" in pattern else name, pattern):
                return style, licence
    return None, None


def ignored_by(patterns, path, is_folder):
    # .gitignore as our own file uses it: "/x" anchored at the root, "x/" for
    # folders only, shell patterns otherwise.
    for pattern in patterns:
        folder_only = pattern.endswith("/")
        pattern = pattern.rstrip("/")
        if folder_only and not is_folder:
            continue
        if pattern.startswith("/"):
            if fnmatch.fnmatchcase(path, pattern[1:]):
                return True
        elif fnmatch.fnmatchcase(os.path.basename(path), pattern):
            return True
    return False


def git_top(root):
    try:
        top = subprocess.run(["git", "-C", root, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    except OSError:  # no git at all, as in a package build's chroot
        return None
    return os.path.realpath(top.stdout.strip()) if top.returncode == 0 else None


def files_of(root):
    # A copy of the tree inside another checkout (as make deb builds in
    # build/) is not that checkout's: only a checkout of ROOT itself counts.
    if git_top(root) == os.path.realpath(root):
        listed = subprocess.run(["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=True)
        names = sorted(set(listed.stdout.decode().split("\0")) - {""})
        return [n for n in names if os.path.isfile(os.path.join(root, n))]
    with open(os.path.join(root, ".gitignore")) as f:
        patterns = [line.strip() for line in f if line.strip() and not line.startswith("#")]
    found = []
    for folder, folders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        prefix = "" if relative == "." else relative + "/"
        folders[:] = sorted(d for d in folders if d != ".git" and not ignored_by(patterns, prefix + d, True))
        found += [prefix + n for n in sorted(names) if not ignored_by(patterns, prefix + n, False)]
    return found


def header_lines(style, licence, year):
    before, after, _ = style
    return [f"{before}SPDX-License-Identifier: {licence}{after}".encode(),
            f"{before}SPDX-FileCopyrightText: {year} {HOLDER}{after}".encode()]


def header_at(lines):
    # The header follows a #! line or an XML declaration.
    return 1 if lines and (lines[0].startswith(b"#!") or lines[0].startswith(b"<?xml")) else 0


def has_header(lines, style, licence):
    at = header_at(lines)
    expected = header_lines(style, licence, 0)
    return (len(lines) > at + 1 and lines[at] == expected[0]
            and COPYRIGHT.fullmatch(lines[at + 1].decode(errors="replace").removeprefix(style[0])
                                    .removesuffix(style[1])) is not None)


def add_header(path, lines, style, licence):
    at = header_at(lines)
    new = header_lines(style, licence, datetime.date.today().year)
    if style[2] and at < len(lines) and lines[at] != b"":
        new.append(b"")
    with open(path, "wb") as f:
        f.write(b"\n".join(lines[:at] + new + lines[at:]))


def main():
    args = sys.argv[1:]
    add = bool(args) and args[0] == "--add"
    args = args[1:] if add else args
    if len(args) > 1 or (args and args[0].startswith("-")):
        print(__doc__, file=sys.stderr)
        return 2
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

    missing, unknown, added, checked = [], [], [], 0
    for name in files_of(root):
        style, licence = rule_for(name)
        if style is None:
            unknown.append(name)
            continue
        if isinstance(style, str):
            continue
        checked += 1
        path = os.path.join(root, name)
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        if has_header(lines, style, licence):
            continue
        # A header there but not as it should be is left for a person to mend.
        at = header_at(lines)
        if add and not any(line.startswith(style[0].encode() + b"SPDX-") for line in lines[at:at + 2]):
            add_header(path, lines, style, licence)
            added.append(name)
        else:
            missing.append(name)

    for name in added:
        print(f"{name}: header added")
    for name in missing:
        print(f"{name}: no SPDX header (SPDX-License-Identifier, then SPDX-FileCopyrightText)",
              file=sys.stderr)
    for name in unknown:
        print(f"{name}: no rule for this kind of file in scripts/spdx-headers.py", file=sys.stderr)
    if checked == 0:
        print(f"spdx-headers: no source file found in {root}", file=sys.stderr)
        return 1
    if missing or unknown:
        return 1
    print(f"spdx-headers: all {checked} source, script and build files carry their licence")
    return 0


if __name__ == "__main__":
    sys.exit(main())
